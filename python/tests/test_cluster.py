"""quenvar.cluster against the program: a real scheduler and two workers
(Debian's dask-scheduler and dask-worker on loopback) digest and check a
tree of a few thousand files, and what they print is compared with what
`quenvar --recursive` and `quenvar --check` print, byte for byte. Every
process a test starts is ended by it."""
import io
import os
import signal
import socket
import subprocess
import sys
import time

import pytest

distributed = pytest.importorskip("distributed")
from quenvar import cluster  # noqa: E402

PROGRAM = os.environ["QUENVAR_PROGRAM"]
COMMAND = [sys.executable, "-m", "quenvar.cluster"]
# A hang guard only: each run takes seconds.
TIMEOUT = 240


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop(process):
    """Ends a process and everything it started (its own session)."""
    if process.poll() is None:
        with _ignore_gone():
            os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            pass
    with _ignore_gone():
        os.killpg(process.pid, signal.SIGKILL)
    process.wait()


class _ignore_gone:
    """A process group that has already ended is fine."""
    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        return kind is ProcessLookupError


@pytest.fixture(scope="module")
def scheduler(tmp_path_factory):
    """The address of a scheduler with two workers of two threads each."""
    folder = tmp_path_factory.mktemp("dask")
    port = free_port()
    address = f"tcp://127.0.0.1:{port}"
    quiet = dict(cwd=folder, start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    processes = [subprocess.Popen(["dask-scheduler", "--host", "127.0.0.1", "--port", str(port),
                                   "--no-dashboard", "--dashboard-address", "127.0.0.1:0"], **quiet)]
    try:
        for _ in range(2):
            processes.append(subprocess.Popen(
                ["dask-worker", address, "--host", "127.0.0.1", "--nworkers", "1", "--nthreads", "2",
                 "--no-dashboard", "--dashboard-address", "127.0.0.1:0", "--local-directory", str(folder), "--death-timeout", "60"], **quiet))
        with distributed.Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
        yield address
    finally:
        for process in reversed(processes):
            stop(process)


def make_tree(root):
    """A few thousand files in nested folders, and beside them what the
    walk and the reading treat apart."""
    for d in range(30):
        folder = root / f"d{d:02}" / ("deep" if d % 3 else "")
        folder.mkdir(parents=True, exist_ok=True)
        for f in range(100):
            (folder / f"f{f:03}").write_bytes(os.urandom((d * 131 + f * 37) % 3000))
    special = root / "special"
    special.mkdir()
    (special / "empty").write_bytes(b"")
    (special / "two  blanks").write_bytes(b"a")
    (special / "line\nbreak").write_bytes(b"b")
    (special / os.fsdecode(b"caf\xe9")).write_bytes(b"not UTF-8")
    (special / "folder-empty").mkdir()
    os.mkfifo(special / "fifo")
    os.symlink("/nonexistent", special / "dangling")
    os.symlink("loop", special / "loop")
    os.symlink("../d00", special / "link-to-folder")
    os.symlink("empty", special / "link-to-file")
    # Opens, and its first read fails (EIO), for every reader.
    os.symlink("/proc/self/mem", special / "read-error")
    unreadable = special / "unreadable-folder"
    unreadable.mkdir()
    (unreadable / "hidden").write_bytes(b"c")
    unreadable.chmod(0)


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    root = tmp_path_factory.mktemp("tree")
    make_tree(root / "t")
    # Beside the lists: an entry "-" reads standard input, not this.
    (root / "-").write_bytes(b"a file named -")
    yield root
    (root / "t" / "special" / "unreadable-folder").chmod(0o755)


def run(command, cwd, stdin=b""):
    result = subprocess.run(command, cwd=cwd, input=stdin, capture_output=True, timeout=TIMEOUT)
    return result.returncode, result.stdout, result.stderr


@pytest.mark.parametrize("options", [
    ["--keep-going"],
    ["--keep-going", "--lower-case", "--zero"],
    ["--KEEP-GOING", "--base64", "--tag"],
    ["--keep-going", "--base85", "--short"],
    [],   # stops at the first failure
])
def test_a_tree_is_digested_as_the_program_digests_it(scheduler, tree, options):
    expected = run([PROGRAM, "--recursive", *options, "t"], tree)
    # With --keep-going the failures are passed over, else the first ends the run.
    assert expected[0] == (0 if "--keep-going" in map(str.lower, options) else 1) and expected[1]
    assert run([*COMMAND, "--scheduler", scheduler, "--recursive", *options, "t"], tree) == expected


def test_named_files_and_standard_input(scheduler, tree):
    names = ["t/d01/f000", "t/special", "missing", "t/special/two  blanks", "--", "-", "t/d00/deep/../f001",
             "t/special/dangling", "t/special/link-to-folder"]
    for arguments in (["--keep-going", "--", *names], []):
        expected = run([PROGRAM, *arguments], tree, stdin=b"abc")
        assert run([*COMMAND, f"--scheduler={scheduler}", *arguments], tree, stdin=b"abc") == expected


def test_without_a_scheduler_a_local_cluster_does_the_work(tree):
    expected = run([PROGRAM, "--recursive", "t/d05"], tree)
    assert expected[0] == 0
    assert run([*COMMAND, "--jobs=2", "--recursive", "t/d05"], tree) == expected


@pytest.fixture(scope="module")
def digest_list(tree):
    """The program's list of the tree, in all its forms and with what check
    mode counts apart: a changed digest, missing files, comments, lines
    that are no digest lines, and the list's other line forms."""
    lines = run([PROGRAM, "--recursive", "--keep-going", "t"], tree)[1].splitlines(keepends=True)
    lines[5] = b"0" + lines[5][1:]
    lines += run([PROGRAM, "--base85", "t/d02/f001", "t/special/caf\xe9"], tree)[1].splitlines(keepends=True)
    tagged = run([PROGRAM, "--tag", "--lower-case", "t/d03/f002", "t/special/line\nbreak"], tree)[1]
    extra = [
        b"# a comment\n", b"  \t# another\n", b"\n", b"not a digest line\n",
        tagged,
        lines[7].replace(b"  ", b" *"), lines[8].replace(b"  ", b"\t"), lines[9].rstrip(b"\n") + b"\r\n",
        lines[10][:96] + b"  missing-file\n",
        lines[11][:96] + b"  t/special\n",
        lines[12][:96] + b"  -\n",
        b"\\" + lines[13][:96] + b"  bad\\escape\n",
        b"x" * 200000 + b"\n",
        lines[14].replace(b"  ", b"\0 "),
        lines[15].rstrip(b"\n"),
    ]
    (tree / "sums").write_bytes(b"".join(lines + extra))
    zero_lines = run([PROGRAM, "--recursive", "--keep-going", "--zero", "t"], tree)[1]
    (tree / "sums0").write_bytes(zero_lines.replace(b"\0", b"\0\0not a digest line\0", 1) + b"x" * 96 + b"  y")
    (tree / "empty-list").write_bytes(b"# nothing\n")
    return "sums"


@pytest.mark.parametrize("options", [
    [], ["--quiet"], ["--status"], ["--warn", "--strict"], ["--ignore-missing"], ["--zero"],
])
def test_lists_are_checked_as_the_program_checks_them(scheduler, tree, digest_list, options):
    lists = ["sums0" if "--zero" in options else digest_list, "empty-list", "no-such-list", "-"]
    stdin = b"".join(run([PROGRAM, "t/d04/f004"], tree)[1:2]) + b"bad\n"
    expected = run([PROGRAM, "--check", *options, *lists], tree, stdin=stdin)
    assert expected[0] == 1 and (expected[1] or "--status" in options)
    assert run([*COMMAND, "--scheduler", scheduler, "--check", *options, *lists], tree, stdin=stdin) == expected


def test_a_list_on_standard_input(scheduler, tree):
    stdin = run([PROGRAM, "t/d06/f000", "t/d06/f001"], tree)[1] + b"0" * 96 + b"  -\n"
    expected = run([PROGRAM, "--check"], tree, stdin=stdin)
    assert run([*COMMAND, "--scheduler", scheduler, "--check"], tree, stdin=stdin) == expected


@pytest.mark.parametrize("options", [
    ["--base64", "--base85"], ["--lower-case", "--BASE85"], ["--quiet"], ["--check", "--recursive"],
    ["--tag", "--short"], ["--check", "--tag"], ["--jobs=0"], ["--jobs=257"], ["--frob"], ["--short=1"],
])
def test_option_errors_are_the_program_s(tree, options):
    status, out, err = run([PROGRAM, *options, "x"], tree)
    # The program's banner comes first, three lines; then its messages.
    program_messages = err.split(b"\n", 3)[3]
    assert (status, out) == (1, b"")
    assert run([*COMMAND, *options, "x"], tree) == (
        1, b"", program_messages.replace(PROGRAM.encode(), b"python3 -m quenvar.cluster"))


def test_the_api_gives_the_lines_and_the_status(scheduler, tree, monkeypatch):
    monkeypatch.chdir(tree)
    status, expected, expected_messages = run([PROGRAM, "--keep-going", "--recursive", "t/special", "t/d07"], tree)
    messages = io.BytesIO()
    with distributed.Client(scheduler) as client:
        results = cluster.digest_files(["t/special", b"t/d07"], client, recursive=True, keep_going=True,
                                       messages=messages)
        assert results.status is None
        assert b"".join(results) == expected
    assert (results.status, messages.getvalue()) == (status, expected_messages)


def test_a_worker_killed_in_the_middle_of_a_run_loses_nothing(scheduler, tree, monkeypatch):
    monkeypatch.chdir(tree)
    expected = run([PROGRAM, "--recursive", "--keep-going", "t"], tree)
    messages = io.BytesIO()
    with distributed.Client(scheduler) as client:
        # Small batches: many of them are on the workers when the first is done.
        results = cluster.digest_files(["t"], client, recursive=True, keep_going=True, messages=messages,
                                       batch_files=8)
        lines = [next(results)]
        busy = {worker: len(keys) for worker, keys in client.processing().items()}
        for worker, keys in client.has_what().items():
            busy[worker] = busy.get(worker, 0) + len(keys)
        victim = max(busy, key=busy.get)
        assert busy[victim] > 0
        os.kill(client.run(os.getpid, workers=[victim])[victim], signal.SIGKILL)
        lines += results
        # The nanny starts it anew, so the next test has both workers.
        client.wait_for_workers(2, timeout=60)
    assert (results.status, b"".join(lines), messages.getvalue()) == expected


def test_files_whose_workers_all_died_are_named(tree, monkeypatch):
    """With no failure allowed, the tasks a killed worker was running are
    given up: their files are the failures, in their turn."""
    monkeypatch.chdir(tree)
    big = tree / "big"
    big.mkdir(exist_ok=True)
    for i in range(24):
        (big / f"b{i:02}").write_bytes(os.urandom(3 << 20))
    import dask
    messages = io.BytesIO()
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}), \
            cluster.run.local_cluster(n_workers=2, threads_per_worker=1) as local, \
            distributed.Client(local) as client:
        results = cluster.digest_files(sorted(str(p.relative_to(tree)) for p in big.iterdir()), client,
                                       messages=messages, batch_bytes=1)
        lines = [next(results)]
        running = [w for w, keys in client.processing().items() if keys]
        assert running
        os.kill(client.run(os.getpid, workers=running[:1])[running[0]], signal.SIGKILL)
        lines += results
    program_lines = run([PROGRAM, *sorted(str(p.relative_to(tree)) for p in big.iterdir())], tree)[1]
    assert results.status == 1
    lost = messages.getvalue()
    assert lost.startswith(b'Error: File "big/b') and lost.endswith(b'" could not be digested on the cluster! '
                                                                   b'[KilledWorker]\n')
    assert program_lines.startswith(b"".join(lines))
    assert lost[len(b'Error: File "'):].split(b'"')[0] == program_lines.splitlines()[len(lines)].split(b"  ")[1]


def on_terminal(command, cwd):
    """What a command writes to a terminal, standard output and standard
    error together, and its status."""
    import pty
    controller, terminal = pty.openpty()
    with subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=terminal, stderr=terminal) as process:
        os.close(terminal)
        written = b""
        while True:
            try:
                chunk = os.read(controller, 65536)
            except OSError:   # EIO: the terminal's other side is closed
                break
            if not chunk:
                break
            written += chunk
        os.close(controller)
        return process.wait(timeout=TIMEOUT), written


def test_names_reach_a_terminal_escaped_as_the_program_writes_them(scheduler, tmp_path):
    names = [b"hidden\x1b[8m", b"tab\tand\x85c1", b"caf\xe9\x9b", b"line\nbreak"]
    for name in names:
        (tmp_path / os.fsdecode(name)).write_bytes(name)
    arguments = ["--keep-going", *map(os.fsdecode, names), "gone\x1b]0;title\x07"]
    expected = on_terminal([PROGRAM, *arguments], tmp_path)
    assert b"\\e[8m" in expected[1] and b"\x1b" not in expected[1]
    assert on_terminal([*COMMAND, "--scheduler", scheduler, *arguments], tmp_path) == expected


def test_without_dask_the_module_works_and_the_cluster_says_what_to_install():
    script = ("import sys; sys.modules['distributed'] = None\n"
              "import quenvar; print(quenvar.new(b'').digest_size)\n"
              "try:\n    import quenvar.cluster\nexcept ImportError as error:\n    print(error)\n")
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=TIMEOUT)
    assert result.stdout.splitlines() == [
        "48", "quenvar.cluster needs Dask's distributed: install python3-distributed (Debian), "
              "or the distributed package"]


def test_a_reader_gone_ends_the_run_as_it_ends_the_program(scheduler, tree):
    """A closed pipe ends the program by SIGPIPE; a full disk (/dev/full)
    with its message and status 1."""
    def to_closed_pipe(command):
        reader, writer = os.pipe()
        os.close(reader)
        with open(os.devnull, "rb") as nothing:
            result = subprocess.run(command, cwd=tree, stdin=nothing, stdout=writer,
                                    stderr=subprocess.PIPE, timeout=TIMEOUT)
        os.close(writer)
        return result.returncode, result.stderr

    def to_full_disk(command):
        with open("/dev/full", "wb") as full:
            result = subprocess.run(command, cwd=tree, stdout=full, stderr=subprocess.PIPE, timeout=TIMEOUT)
        return result.returncode, result.stderr

    arguments = ["--recursive", "--keep-going", "t/d08"]
    for outcome in (to_closed_pipe, to_full_disk):
        expected = outcome([PROGRAM, *arguments])
        assert expected[0] in (-signal.SIGPIPE, 1)
        assert outcome([*COMMAND, "--scheduler", scheduler, *arguments]) == expected
