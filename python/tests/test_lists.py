"""Digest lists through the module: parse_list_line and ListReader read what
the program's check mode reads, line for line; the program says what that
is."""
import inspect
import os
import subprocess

import pytest

import quenvar

PROGRAM = os.environ["QUENVAR_PROGRAM"]

# Names that need the list's rules: blanks and a `*` at the start, a
# backslash, a character beyond the Basic Multilingual Plane.
NAMES = ["plain.txt", " lead", "*star", "back\\slash", "gr\u00fc\u00df-\U0001F335.txt", "two  blanks"]


def program(arguments, cwd, stdin=b""):
    result = subprocess.run([PROGRAM, *arguments], cwd=cwd, input=stdin, capture_output=True)
    return result.returncode, result.stdout, result.stderr


@pytest.fixture
def files(tmp_path):
    for i, name in enumerate(NAMES):
        (tmp_path / name).write_bytes(f"content {i}\n".encode())
    return tmp_path


def digests_by_program(folder, names):
    status, output, _ = program(["--short", "--", *names], folder)
    assert status == 0
    return [bytes.fromhex(line.decode()) for line in output.splitlines()]


def mixed_list(folder):
    """A list in every form, as the program and other tools write them, with
    comments, empty and improperly formatted lines, CR LF line ends."""
    tagged = program(["--tag", "--base85", "--", NAMES[0], NAMES[3]], folder)[1]
    plain = program(["--base64", "--", NAMES[4]], folder)[1]
    digest = digests_by_program(folder, [NAMES[5]])[0].hex()
    return (b"# made by hand\r\n" + tagged + b"\r\njunk\r\n" + plain.replace(b"\n", b"\r\n") +
            b"  \\" + digest.encode() + b" *two  blanks\n" + b"#~" + b"!" * 58 + b"  x\n")


def one_blank_list(folder):
    """A list whose first line has one blank before its name: the names that
    begin with a blank or `*` keep it."""
    digests = digests_by_program(folder, NAMES)
    return b"".join(d.hex().encode() + b" " + n.encode() + b"\n" for d, n in zip(digests, NAMES))


def program_reading(folder, list_bytes, zero=False):
    """What check mode made of each line: [(name, verdict)] in order, and the
    numbers of the lines it found improperly formatted."""
    (folder / "the.list").write_bytes(list_bytes)
    _, output, error = program(["--check", "--warn", *(["--zero"] if zero else []), "the.list"], folder)
    results = [line.rsplit(b": ", 1) for line in output.split(b"\0" if zero else b"\n") if line]
    malformed = [int(line.split(b", line ")[1].split(b":")[0]) for line in error.splitlines()
                 if line.startswith(b'WARNING: "the.list", line ')]
    return [(name, verdict) for name, verdict in results], malformed


def read(list_bytes, pieces, **options):
    reader = quenvar.ListReader(**options)
    items = []
    for at in range(0, len(list_bytes), pieces):
        items += reader.feed(list_bytes[at:at + pieces])
    return items + reader.end()


def utf16(list_bytes, byte_order):
    """The list in UTF-16 of that byte order, with its byte-order mark."""
    text = list_bytes.decode("utf-8")
    return b"\xff\xfe" + text.encode("utf-16-le") if byte_order == "le" else b"\xfe\xff" + text.encode("utf-16-be")


@pytest.mark.parametrize("make", [mixed_list, one_blank_list])
@pytest.mark.parametrize("encoding", ["utf-8", "utf-8 mark", "utf-16 le", "utf-16 be"])
def test_the_reader_reads_what_check_mode_reads(files, make, encoding):
    list_bytes = make(files)
    if encoding == "utf-8 mark":
        list_bytes = b"\xef\xbb\xbf" + list_bytes
    elif encoding.startswith("utf-16"):
        list_bytes = utf16(list_bytes, encoding[-2:])
    results, malformed = program_reading(files, list_bytes)
    assert all(verdict == b"OK" for _, verdict in results), results
    for pieces in [1, 3, 7, len(list_bytes) + 1]:
        items = read(list_bytes, pieces)
        assert [name for _, digest, name in items if digest is not None] == [name for name, _ in results]
        assert [number for number, digest, _ in items if digest is None] == malformed
    names = [name.decode() for _, digest, name in items if digest is not None]
    assert [digest for _, digest, _ in items if digest is not None] == digests_by_program(files, names)


def test_the_reader_reads_zero_lists_as_check_mode_does(files):
    list_bytes = program(["--zero", "--tag", "--", *NAMES], files)[1] + b"junk\0"
    results, malformed = program_reading(files, list_bytes, zero=True)
    items = read(list_bytes, 5, zero=True)
    assert [name for _, digest, name in items if digest is not None] == [name for name, _ in results]
    assert [number for number, digest, _ in items if digest is None] == malformed == [len(NAMES) + 1]


def test_parse_list_line_reads_the_program_s_lines(files):
    digests = digests_by_program(files, NAMES)
    for arguments in [[], ["--tag"], ["--base85"], ["--tag", "--base64"]]:
        lines = program([*arguments, "--", *NAMES], files)[1].splitlines()
        assert [quenvar.parse_list_line(line) for line in lines] == list(zip(digests, (n.encode() for n in NAMES)))
    line = digests[1].hex().encode() + b" " + NAMES[1].encode()
    assert quenvar.parse_list_line(line) == (digests[1], b"lead")
    assert quenvar.parse_list_line(bytearray(line), one_blank=True) == (digests[1], b" lead")
    assert quenvar.parse_list_line(memoryview(b"\\" + line + b"\\n")) == (digests[1], b"lead\n")
    for not_a_line in [b"", b"# comment", b"junk", digests[0].hex().encode(), b"#~" + b"!" * 58 + b"  x"]:
        assert quenvar.parse_list_line(not_a_line) is None


@pytest.mark.parametrize("call, error, message", [
    (lambda: quenvar.parse_list_line("text"), TypeError, "parse_list_line() argument 'line': a bytes-like object"),
    (lambda: quenvar.parse_list_line(None), TypeError, "parse_list_line() argument 'line': a bytes-like object"),
    (lambda: quenvar.parse_list_line(b"", True), TypeError, "parse_list_line() takes"),
    (lambda: quenvar.ListReader().feed("text"), TypeError, "feed() argument 'data': a bytes-like object"),
    (lambda: quenvar.ListReader(max_line=0), ValueError, "ListReader() argument 'max_line' must be at least 1"),
    (lambda: quenvar.ListReader(False, 10), TypeError, "ListReader() takes at most 1 positional argument"),
])
def test_wrong_arguments(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value).startswith(message)


def test_a_list_ends_once_and_a_failure_drops_the_line_cut_short():
    line = b"A" * 96 + b"  name"
    reader = quenvar.ListReader()
    assert reader.feed(line + b"\n" + line[:50]) == [(1, bytes([0xAA]) * 48, b"name")]
    reader.fail()
    assert reader.end() == []
    with pytest.raises(ValueError, match=r"ListReader.feed\(\): the list has ended"):
        reader.feed(b"\n")
    reader = quenvar.ListReader(max_line=len(line) - 1)
    assert reader.feed(line + b"\n") == [(1, None, None)]
    assert reader.end() == reader.end() == []


def test_signatures_for_inspect():
    assert str(inspect.signature(quenvar.parse_list_line)) == "(line, /, *, one_blank=False)"
    assert str(inspect.signature(quenvar.ListReader)) == "(zero=False, *, max_line=131072)"
    assert str(inspect.signature(quenvar.ListReader().feed)) == "(data, /)"
