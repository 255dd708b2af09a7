"""Files opened and read as the program opens and reads them, and the
program's walk: digest_file, read_file, probe and walk against the program
itself, over trees that hold what a careless reader would trip on."""
import errno
import os
import subprocess
import threading

import pytest

import quenvar


def program_lines(*arguments):
    result = subprocess.run([os.environ["QUENVAR_PROGRAM"], *arguments], capture_output=True)
    return result.stdout.decode("utf-8", "surrogateescape").splitlines(), result.stderr.decode(), result.returncode


def nobody_reads(fifo):
    """True when no reader holds the FIFO open: a writer finds none."""
    try:
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
    except OSError as error:
        return error.errno == errno.ENXIO
    return False


@pytest.fixture
def tree(tmp_path):
    """root/a/inside.txt, root/b.txt, root/c/sub/deep.txt, root/fifo, a
    dangling link, a link to a folder outside, and outside/secret.txt."""
    root = tmp_path / "root"
    (root / "a").mkdir(parents=True)
    (root / "c" / "sub").mkdir(parents=True)
    (tmp_path / "outside").mkdir()
    (root / "a" / "inside.txt").write_bytes(b"inside")
    (root / "b.txt").write_bytes(b"b" * 10000)
    (root / "c" / "sub" / "deep.txt").write_bytes(b"deep")
    (tmp_path / "outside" / "secret.txt").write_bytes(b"secret")
    os.mkfifo(root / "fifo")
    os.symlink("nowhere", root / "dangling")
    os.symlink(tmp_path / "outside", root / "out")
    return root


def test_digests_equal_the_programs(tree):
    lines, _, status = program_lines("--recursive", str(tree))
    assert status == 0
    expected = {name: digest for digest, name in (line.split("  ", 1) for line in lines)}
    assert len(expected) == 3
    for name, digest in expected.items():
        assert quenvar.digest_file(name).hex().upper() == digest
        assert quenvar.read_file(name) == (bytes.fromhex(digest), os.path.getsize(name))


def test_the_walk_is_the_programs(tree):
    lines, messages, _ = program_lines("--recursive", str(tree))
    found = list(quenvar.walk(str(tree)))
    files = [path for path, _, kind, _ in found if kind == "file"]
    assert files == [line.split("  ", 1)[1] for line in lines]
    kinds = {below: (kind, number) for _, below, kind, number in found}
    assert kinds == {"a/inside.txt": ("file", 6), "b.txt": ("file", 10000), "c/sub/deep.txt": ("file", 4),
                     "fifo": ("special", 0), "dangling": ("link-to-nothing", 0)}
    assert messages.count("is not a regular file") == 1 and messages.count("link to nothing") == 1
    assert nobody_reads(tree / "fifo")
    # A bytes root gives bytes, and what is below it opens below it.
    for path, below, kind, _ in quenvar.walk(os.fsencode(tree)):
        assert isinstance(path, bytes) and isinstance(below, bytes)
        if kind == "file":
            assert quenvar.digest_file(below, root=os.fsencode(tree)) == quenvar.digest_file(path)
    unreadable = list(quenvar.walk(tree / "missing"))
    assert [(kind, number) for _, _, kind, number in unreadable] == [("unreadable", errno.ENOENT)]


@pytest.mark.parametrize("name, error", [
    ("missing", errno.ENOENT), ("a", errno.EISDIR), ("fifo", errno.EINVAL), ("dangling", errno.ENOENT),
    ("b.txt/below", errno.ENOTDIR),
])
def test_what_is_no_readable_file_raises_its_errno(tree, name, error):
    with pytest.raises(OSError) as raised:
        quenvar.digest_file(tree / name)
    assert raised.value.errno == error
    assert raised.value.filename == tree / name
    assert nobody_reads(tree / "fifo")


def test_below_a_root_no_link_to_a_folder_is_followed(tree):
    assert quenvar.digest_file("c/sub/deep.txt", root=tree) == quenvar.digest_file(tree / "c" / "sub" / "deep.txt")
    # The tree's root itself may be a link: the user named it.
    os.symlink(tree, tree.parent / "root-link")
    assert quenvar.digest_file("a/inside.txt", root=tree.parent / "root-link") == \
        quenvar.digest_file(tree / "a" / "inside.txt")
    # A folder swapped for a link to one outside leads nowhere.
    os.rename(tree / "c", tree.parent / "c-moved")
    os.symlink(tree.parent / "outside", tree / "c")
    (tree.parent / "outside" / "sub").mkdir()
    (tree.parent / "outside" / "sub" / "deep.txt").write_bytes(b"outside")
    for below in ("c/sub/deep.txt", "out/secret.txt"):
        with pytest.raises(OSError) as raised:
            quenvar.digest_file(below, root=tree)
        assert raised.value.errno in (errno.ELOOP, errno.ENOTDIR)
    for below in ("../outside/secret.txt", "a/../b.txt", "", "a//inside.txt"):
        with pytest.raises(OSError) as raised:
            quenvar.read_file(below, root=tree)
        assert raised.value.errno == errno.EINVAL


def test_a_special_file_is_read_only_when_asked(tree):
    fifo = tree / "fifo"

    def write_late():
        with open(fifo, "wb") as stream:
            stream.write(b"written late")

    writer = threading.Thread(target=write_late)
    writer.start()
    # The open waits for the writer, so that its bytes are read.
    digest, size = quenvar.read_file(fifo, special=True)
    writer.join()
    assert (digest, size) == (quenvar.new(b"written late").digest(), 12)
    read_end, write_end = os.pipe()
    os.write(write_end, b"piped")
    os.close(write_end)
    assert quenvar.read_file(read_end) == (quenvar.new(b"piped").digest(), 5)
    os.fstat(read_end)   # left open
    os.close(read_end)


def test_probe_tells_what_a_name_is(tree):
    assert quenvar.probe(tree / "b.txt") == ("regular", 10000)
    assert quenvar.probe(tree / "a") == ("directory", 0)
    assert quenvar.probe(tree / "fifo") == ("special", 0)
    assert quenvar.probe(tree / "dangling") == ("link-to-nothing", errno.ENOENT)
    assert quenvar.probe(tree / "missing") == ("failed", errno.ENOENT)
    assert nobody_reads(tree / "fifo")


def test_a_list_is_read_as_check_mode_reads_it(tmp_path):
    digest = quenvar.new(b"x").digest()
    text = quenvar.encode(digest)
    lines = [b"\xef\xbb\xbf" + text + b"  x", b"# a comment", b"", b"not a digest line",
             b"QUENVAR384 (tagged name) = " + quenvar.encode(digest, "base85")]
    (tmp_path / "l.sums").write_bytes(b"\r\n".join(lines) + b"\r\n")
    assert list(quenvar.read_list(tmp_path / "l.sums")) == [(1, digest, b"x"), (4, None, None),
                                                              (5, digest, b"tagged name")]
    utf16 = ("\ufeff" + text.decode() + "  n\u00e4me\r\n").encode("utf-16-le")
    (tmp_path / "u.sums").write_bytes(utf16)
    assert list(quenvar.read_list(tmp_path / "u.sums")) == [(1, digest, "n\u00e4me".encode())]
    (tmp_path / "z.sums").write_bytes(text + b"  a\nb\0")
    assert list(quenvar.read_list(tmp_path / "z.sums", zero=True)) == [(1, digest, b"a\nb")]
    with pytest.raises(IsADirectoryError):
        quenvar.read_list(tmp_path)
    with pytest.raises(FileNotFoundError):
        quenvar.read_list(tmp_path / "missing")


def test_the_texts_of_the_programs_lines(tmp_path):
    (tmp_path / "f").write_bytes(b"abc")
    for form, options in [("hex", []), ("lower", ["--lower-case"]), ("base64", ["--base64"]),
                          ("base85", ["--base85"])]:
        lines, _, _ = program_lines("--short", *options, str(tmp_path / "f"))
        assert quenvar.encode(quenvar.new(b"abc").digest(), form).decode() == lines[0]
    with pytest.raises(ValueError):
        quenvar.encode(bytes(48), "octal")
    assert quenvar.tagged_name(b"plain\\name") == (b"plain\\name", False)
    assert quenvar.tagged_name(b"two\nlines\\") == (b"two\\nlines\\\\", True)
    assert quenvar.shown_on_terminal(b"a\x1b[8mb\tc\xff\x85") == b"a\\e[8mb\\tc\xff\\x85"


def test_many_files_read_side_by_side_as_one_at_a_time(tree, tmp_path, rng):
    sizes = [0, 1, 255, 256, 257, 8191, 8192, 8193, 100_000, 3, 70_000, 5]
    paths = []
    for i, size in enumerate(sizes):
        path = tmp_path / f"f{i}"
        path.write_bytes(rng.randbytes(size))
        paths.append(path)
    paths.insert(4, tmp_path / "missing")
    expected = []
    for path in paths:
        try:
            expected.append(quenvar.read_file(path))
        except OSError as error:
            expected.append(error.errno)
    assert quenvar.read_files(paths) == expected
    belows = ["a/inside.txt", "b.txt", "c/sub/deep.txt", "fifo", "dangling", "../b.txt", "out/secret.txt"]
    assert quenvar.read_files(belows, root=tree) == [
        quenvar.read_file("a/inside.txt", root=tree), quenvar.read_file("b.txt", root=tree),
        quenvar.read_file("c/sub/deep.txt", root=tree), errno.EINVAL, errno.ENOENT, errno.EINVAL, errno.ENOTDIR]
    assert nobody_reads(tree / "fifo")
