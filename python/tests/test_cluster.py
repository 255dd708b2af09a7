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
import threading
import time

import pytest

distributed = pytest.importorskip("distributed")
import quenvar  # noqa: E402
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


def start_cluster(folder, workers=2, worker_prefix=()):
    """A scheduler on loopback and its workers of two threads each, each
    worker's command line after `worker_prefix`; the processes, the
    scheduler's first."""
    port = free_port()
    address = f"tcp://127.0.0.1:{port}"
    quiet = dict(cwd=folder, start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    processes = [subprocess.Popen(["dask-scheduler", "--host", "127.0.0.1", "--port", str(port),
                                   "--no-dashboard", "--dashboard-address", "127.0.0.1:0"], **quiet)]
    try:
        for _ in range(workers):
            processes.append(subprocess.Popen(
                [*worker_prefix, "dask-worker", address, "--host", "127.0.0.1", "--nworkers", "1", "--nthreads", "2",
                 "--no-dashboard", "--dashboard-address", "127.0.0.1:0", "--local-directory", str(folder),
                 "--death-timeout", "60"], **quiet))
        with distributed.Client(address, timeout=60) as client:
            client.wait_for_workers(workers, timeout=60)
    except BaseException:
        stop_all(processes)
        raise
    return address, processes


def stop_all(processes):
    for process in reversed(processes):
        stop(process)


@pytest.fixture(scope="module")
def scheduler(tmp_path_factory):
    """The address of a scheduler with two workers of two threads each."""
    address, processes = start_cluster(tmp_path_factory.mktemp("dask"))
    yield address
    stop_all(processes)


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


def run(command, cwd, stdin=b"", timeout=TIMEOUT, env=None):
    result = subprocess.run(command, cwd=cwd, input=stdin, capture_output=True, timeout=timeout, env=env)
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


def test_a_folder_swapped_for_a_link_never_leads_out_of_the_tree(scheduler, tmp_path, monkeypatch):
    """While the tree is walked and read, a folder in it is swapped again
    and again for a link to a folder outside, whose files have the same
    names: no run ever digests one of those."""
    monkeypatch.chdir(tmp_path)
    inside, outside = tmp_path / "tree" / "folder", tmp_path / "outside"
    inside.mkdir(parents=True)
    outside.mkdir()
    for i in range(200):
        (inside / f"f{i:03}").write_bytes(b"inside %d" % i)
        (outside / f"f{i:03}").write_bytes(b"outside %d" % i)
    outside_digests = {quenvar.new(b"outside %d" % i).hexdigest().upper().encode() for i in range(200)}
    held, link = tmp_path / "tree" / "held", tmp_path / "tree" / "link"
    link.symlink_to(outside)
    stopped = threading.Event()

    def swap():
        # Each state holds for a moment, so that a walk meets both: the
        # folder, and the link in its place.
        while not stopped.is_set():
            os.rename(inside, held)
            os.rename(link, inside)
            time.sleep(0.001)
            os.rename(inside, link)
            os.rename(held, inside)
            time.sleep(0.001)

    swapper = threading.Thread(target=swap)
    lines = []
    with distributed.Client(scheduler) as client:
        swapper.start()
        try:
            for _ in range(40):
                lines += cluster.digest_files(["tree"], client, recursive=True, keep_going=True,
                                              messages=io.BytesIO(), batch_files=16)
        finally:
            stopped.set()
            swapper.join()
    assert lines and not [line for line in lines if line.split(b"  ")[0] in outside_digests]


def with_writer(fifo, data, command, cwd):
    """run(command) while a writer waits at the FIFO to write `data`; a
    writer nobody let write is let go of after the run."""
    def write():
        try:
            with open(fifo, "wb") as writer:
                writer.write(data)
        except BrokenPipeError:
            pass

    writer = threading.Thread(target=write)
    writer.start()
    try:
        return run(command, cwd, timeout=60)
    finally:
        if writer.is_alive():
            os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
        writer.join()


def test_a_fifo_named_is_read_in_its_turn_on_the_client(scheduler, tmp_path):
    (tmp_path / "before").write_bytes(b"before")
    os.mkfifo(tmp_path / "fifo")
    names = ["before", "fifo", "before"]
    expected = with_writer(tmp_path / "fifo", b"the writer's bytes", [PROGRAM, *names], tmp_path)
    assert expected[0] == 0
    assert quenvar.new(b"the writer's bytes").hexdigest().upper().encode() + b"  fifo\n" in expected[1]
    assert with_writer(tmp_path / "fifo", b"the writer's bytes", [*COMMAND, "--scheduler", scheduler, *names],
                       tmp_path) == expected


def closing(descriptor, command):
    """command, started with the standard descriptor closed."""
    return ["sh", "-c", f'exec "$@" {descriptor}>&-', "sh", *command]


@pytest.mark.parametrize("descriptor, arguments", [
    (1, ["t/d09/f000"]),
    (2, ["--recursive", "t/d09"]),
    # A message that cannot be written leaves the status 1.
    (2, ["--recursive", "--keep-going", "t/special"]),
])
def test_a_closed_standard_stream_ends_the_run_as_it_ends_the_program(scheduler, tree, descriptor, arguments):
    expected = run(closing(descriptor, [PROGRAM, *arguments]), tree)
    assert expected[0] == 1 or descriptor == 2 and expected[1]
    assert run(closing(descriptor, [*COMMAND, "--scheduler", scheduler, *arguments]), tree) == expected


@pytest.mark.parametrize("configured", [False, True])
def test_an_unreachable_scheduler_is_named_within_the_timeout(tmp_path, configured):
    """Nothing listens at the address, given with --scheduler or by Dask's
    configuration."""
    (tmp_path / "a").write_bytes(b"a")
    address = f"tcp://127.0.0.1:{free_port()}"
    env = dict(os.environ, DASK_SCHEDULER_ADDRESS=address) if configured else None
    given = [] if configured else ["--scheduler", address]
    start = time.monotonic()
    result = run([*COMMAND, *given, "--TIMEOUT", "2", "a"], tmp_path, env=env)
    assert result == (1, b"", b'Error: No scheduler answered at "%s" within 2 second(s)!\n' % address.encode())
    # The interpreter's start and Dask's import besides.
    assert time.monotonic() - start < 2 + 20


def test_no_names_no_lines(scheduler, tmp_path, monkeypatch):
    """An empty glob in a script checks nothing; the command without names
    reads standard input (test_named_files_and_standard_input)."""
    monkeypatch.chdir(tmp_path)
    with distributed.Client(scheduler) as client:
        for results in (cluster.digest_files([], client), cluster.check_lists([], client)):
            assert (list(results), results.status) == ([], 0)


@pytest.fixture(scope="module")
def other_view(tmp_path_factory):
    """A scheduler whose one worker sees the tree otherwise: in its own mount
    namespace a folder of the tree is shadowed by one in which a file has
    another size and another is missing. (address, the folder of the tree,
    the processes, the scheduler's first.)"""
    folder = tmp_path_factory.mktemp("view")
    if subprocess.run(["unshare", "--mount", "mount", "--bind", folder, folder], capture_output=True).returncode:
        pytest.skip("needs mount namespaces (unshare --mount) and bind mounts")
    for part in ("same", "shadowed"):
        (folder / "t" / part).mkdir(parents=True)
        for i in range(3):
            (folder / "t" / part / f"f{i}").write_bytes(b"%s %d" % (part.encode(), i))
    (folder / "shadow").mkdir()
    (folder / "shadow" / "f0").write_bytes(b"shadowed 0")
    (folder / "shadow" / "f1").write_bytes(b"another size")
    prefix = ["unshare", "--mount", "sh", "-ec", 'mount --bind "$1" "$2"; shift 2; exec "$@"', "sh",
              str(folder / "shadow"), str(folder / "t" / "shadowed")]
    address, processes = start_cluster(folder, workers=1, worker_prefix=prefix)
    yield address, folder
    stop_all(processes)


def test_a_worker_that_sees_a_file_otherwise_fails_it_named(other_view):
    address, folder = other_view
    with distributed.Client(address) as client:
        worker, = client.scheduler_info()["workers"]
    expected = run([PROGRAM, "--recursive", "--keep-going", "t"], folder)
    missing = b"  t/shadowed/f2\n"
    assert expected[0] == 0 and missing in expected[1]
    other_size = b'Error: File "t/shadowed/f1" has another size on worker %s! [here: 10 bytes, read: 12 bytes]\n' \
        % worker.encode()
    missing_there = b'Error: File "t/shadowed/f2" could not be opened for reading on worker %s! [errno: 2]\n' \
        % worker.encode()
    lines = expected[1].splitlines(keepends=True)
    # As the program's --keep-going: a run with some files read succeeds.
    assert run([*COMMAND, "--scheduler", address, "--recursive", "--keep-going", "t"], folder) == (
        0, b"".join(line for line in lines if b"/shadowed/f1" not in line and b"/shadowed/f2" not in line),
        other_size + missing_there)
    assert run([*COMMAND, "--scheduler", address, "--recursive", "t"], folder) == (1, b"".join(lines[:4]), other_size)
    assert run([*COMMAND, "--scheduler", address, "t/same/f0", "t/shadowed/f2", "t/same/f1"], folder) == (
        1, lines[0], missing_there)


def test_a_scheduler_lost_in_the_middle_of_a_run_is_named(tmp_path):
    """The run waits at a FIFO while its scheduler is killed: once it has
    read the FIFO, what the workers read is out of reach."""
    address, processes = start_cluster(tmp_path, workers=1)
    os.mkfifo(tmp_path / "fifo")
    (tmp_path / "a").write_bytes(b"a")
    command = subprocess.Popen([*COMMAND, "--scheduler", address, "--timeout=5", "fifo", "a"], cwd=tmp_path,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        # The open succeeds once the command opens the FIFO to read it.
        deadline = time.monotonic() + TIMEOUT
        while True:
            try:
                writer = os.open(tmp_path / "fifo", os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:
                assert command.poll() is None and time.monotonic() < deadline
                time.sleep(0.05)
        os.killpg(processes[0].pid, signal.SIGKILL)
        processes[0].wait()
        os.write(writer, b"fifo")
        os.close(writer)
        start = time.monotonic()
        out, err = command.communicate(timeout=TIMEOUT)
    finally:
        if command.poll() is None:
            command.kill()
            command.communicate()
        stop_all(processes)
    assert (command.returncode, out, err) == (
        1, quenvar.new(b"fifo").hexdigest().upper().encode() + b"  fifo\n",
        b'Error: The connection to the scheduler at "%s" was lost!\n' % address.encode())
    assert time.monotonic() - start < 5 + 10
