"""Digest lists as the program reads and writes them: the forms of a digest
line, the lines of a list (read_list, the one place a list is read), and
the digest lines written. A digest text is read by quenvar.decode.

The forms of a line, each with any digest text (hex of either case, Base64,
Base85), and each may start with blanks or tabs:

    DIGEST  NAME              the program's own lines
    DIGEST *NAME              a `*` before the name
    DIGEST NAME               a single blank, or a tab, between the two
    QUENVAR384 (NAME) = DIGEST

A line that starts with a backslash has an escaped name (`\\\\`, `\\n`,
`\\r`); a line whose first character after the blanks is `#` and that is no
digest line is a comment. Names are bytes, as the file system has them."""
from __future__ import annotations

import base64
import errno
from typing import BinaryIO, Callable, Iterator, NamedTuple, Optional

import quenvar

TAG = b"QUENVAR384"
BLANKS = b" \t"

# A longer line is no digest line of a name any system opens; it is refused
# unread, so that memory stays bounded whatever a list holds.
MAX_LIST_LINE = 128 * 1024

FORMS = ("hex", "lower", "base64", "base85")


def digest_text(digest: bytes, form: str = "hex") -> bytes:
    """The text of a digest in one of FORMS, as the program prints it."""
    if form == "hex":
        return digest.hex().upper().encode("ascii")
    if form == "lower":
        return digest.hex().encode("ascii")
    if form == "base64":
        return base64.b64encode(digest)
    if form == "base85":
        # Ascii85 without framing, "z" for four zero bytes: the program's form.
        return base64.a85encode(digest)
    raise ValueError(f"form must be one of {', '.join(FORMS)}, not {form!r}")


class ListEntry(NamedTuple):
    digest: bytes
    name: bytes


def _without_leading_blanks(line: bytes) -> bytes:
    return line.lstrip(BLANKS)


def _parts(body: bytes) -> Optional[tuple[bytes, bytes]]:
    """(digest text, name) of a tagged or an untagged line."""
    opening = TAG + b" ("
    if body.startswith(opening):
        rest = body[len(opening):]
        # No digest text holds a blank: the last ") = " ends the name.
        closing = rest.rfind(b") = ")
        if closing >= 0:
            return rest[closing + 4:], rest[:closing]
    separator = min((i for i in (body.find(b" "), body.find(b"\t")) if i >= 0), default=-1)
    if separator < 0:
        return None
    name = body[separator + 1:]
    if name[:1] in (b" ", b"*"):
        name = name[1:]
    return body[:separator], name


def _unescaped(name: bytes) -> Optional[bytes]:
    out = bytearray()
    i = 0
    while i < len(name):
        c = name[i:i + 1]
        if c != b"\\":
            out += c
            i += 1
            continue
        escaped = {b"\\": b"\\", b"n": b"\n", b"r": b"\r"}.get(name[i + 1:i + 2])
        if escaped is None:
            return None
        out += escaped
        i += 2
    return bytes(out)


def _parse_form(line: bytes, escaped: bool) -> Optional[ListEntry]:
    parts = _parts(_without_leading_blanks(line))
    if parts is None or not parts[1]:
        return None
    try:
        digest = quenvar.decode(parts[0])
    except ValueError:
        return None
    name = _unescaped(parts[1]) if escaped else parts[1]
    return None if name is None else ListEntry(digest, name)


def parse_list_line(line: bytes) -> Optional[ListEntry]:
    """The entry of one list line (without its line end), or None when the
    line is no digest line in any of the forms."""
    # A Base85 text may start with a backslash; it is read as such first. No
    # digest text is one character longer than another, so a line is never
    # both.
    entry = _parse_form(line, False)
    if entry is None and line.startswith(b"\\"):
        entry = _parse_form(line[1:], True)
    return entry


def _starts_as_comment(line: bytes) -> bool:
    return _without_leading_blanks(line)[:1] == b"#"


class ListLine(NamedTuple):
    number: int                  # 1 for the first line of the list
    entry: Optional[ListEntry]   # None: improperly formatted


def list_lines(stream: BinaryIO, zero: bool = False, max_line: int = MAX_LIST_LINE) -> Iterator[ListLine]:
    """The entries of a list, as check mode reads them: lines ended by a line
    feed (a CR right before it dropped), or with `zero` entries ended by a
    NUL. Empty lines and comments are passed over; a line that holds a NUL,
    or is longer than max_line, is improperly formatted. A read error raises
    OSError and drops the line being read: a name cut short may name
    another file."""
    terminator = b"\0" if zero else b"\n"
    number = 0
    text = bytearray()
    refused = False
    started = False

    def finished(ended_by_terminator: bool) -> Optional[ListLine]:
        nonlocal number
        number += 1
        line = bytes(text)
        if ended_by_terminator and not zero and line.endswith(b"\r"):
            line = line[:-1]
        if not line and not refused:
            return None
        entry = None if refused else parse_list_line(line)
        if entry is None and not refused and _starts_as_comment(line):
            return None
        return ListLine(number, entry)

    while chunk := stream.read(65536):
        start = 0
        while start < len(chunk):
            end = chunk.find(terminator, start)
            piece = chunk[start:end if end >= 0 else len(chunk)]
            started = True
            if not refused:
                if b"\0" in piece or len(text) + len(piece) > max_line:
                    refused = True
                    text.clear()
                else:
                    text += piece
            if end < 0:
                break
            line = finished(True)
            if line is not None:
                yield line
            text.clear()
            refused = started = False
            start = end + 1
    if started:
        line = finished(False)
        if line is not None:
            yield line


def read_list(name: Optional[bytes], zero: bool = False) -> Iterator[ListLine]:
    """The lines of the digest list `name` (None: standard input), as check
    mode reads them: the one place a list is opened and read. Raises OSError
    as quenvar.read_file does: with the errno of the open that failed
    (EISDIR: a directory) before the first line, EIO for a read error."""
    stream = open(0, "rb", closefd=False) if name is None else open(name, "rb")
    with stream:
        try:
            yield from list_lines(stream, zero)
        except OSError as error:
            raise OSError(errno.EIO, "I/O error while reading", name) from error


def _unchanged(name: bytes) -> bytes:
    return name


def digest_line(text: bytes, name: Optional[bytes], *, short: bool = False, zero: bool = False,
                tag: bool = False, show: Callable[[bytes], bytes] = _unchanged) -> bytes:
    """The program's result line for a digest text and the name as typed
    (None: standard input, shown as "-"). `show` gives the name as it is
    written (shown_on_terminal for a terminal)."""
    shown = b"-" if name is None else name
    if tag:
        if zero:
            return TAG + b" (" + show(shown) + b") = " + text + b"\0"
        # A line break in the name would split the line: the name is then
        # escaped, and the line marked so.
        if b"\n" in shown or b"\r" in shown:
            escaped = shown.replace(b"\\", b"\\\\").replace(b"\n", b"\\n").replace(b"\r", b"\\r")
            return b"\\" + TAG + b" (" + show(escaped) + b") = " + text + b"\n"
        return TAG + b" (" + show(shown) + b") = " + text + b"\n"
    end = b"\0" if zero else b"\n"
    return text + end if short else text + b"  " + show(shown) + end


# Escaped forms of the control characters that have a name of their own.
_NAMED_ESCAPES = {0x09: b"\\t", 0x0A: b"\\n", 0x0D: b"\\r", 0x1B: b"\\e"}


def shown_on_terminal(name: bytes) -> bytes:
    """A name as the program writes it to a terminal: its control
    characters (C0, DEL, C1, and the bytes 0x80..0x9F of a name that is no
    UTF-8) escaped, as \\t, \\n, \\r, \\e or \\xNN, so that no name moves the
    cursor or hides text; everything else as it is."""
    out = bytearray()
    for character in name.decode("utf-8", "surrogateescape"):
        code = ord(character)
        raw = 0xDC80 <= code <= 0xDCFF
        if raw:
            code -= 0xDC00
        if code < 0x20 or 0x7F <= code <= 0x9F:
            out += _NAMED_ESCAPES.get(code, b"\\x%02x" % code)
        else:
            out += character.encode("utf-8", "surrogateescape")
    return bytes(out)
