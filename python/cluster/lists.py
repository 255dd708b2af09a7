"""Digest lists and result lines as the program reads and writes them, all
through the module: a list's lines by quenvar.read_list (the program's
own opening and its list format: every form of a digest line, byte-order
marks and UTF-16, comments, the one-blank rule), digest texts by
quenvar.encode, tagged names by quenvar.tagged_name, and names shown on a
terminal by quenvar.shown_on_terminal. Names are bytes, as the file system
has them."""
from __future__ import annotations

from typing import Callable, Iterator, NamedTuple, Optional

import quenvar

TAG = b"QUENVAR384"

FORMS = ("hex", "lower", "base64", "base85")


class ListEntry(NamedTuple):
    digest: bytes
    name: bytes


def digest_text(digest: bytes, form: str = "hex") -> bytes:
    """The text of a digest in one of FORMS, as the program prints it."""
    return quenvar.encode(digest, form)


def read_list(name: Optional[bytes], zero: bool = False) -> Iterator[tuple[int, Optional[ListEntry]]]:
    """(line number, entry or None for a line improperly formatted) of the
    digest list `name` (None: standard input), as check mode reads it: the
    one place a list is opened and read. Raises OSError as quenvar.read_file
    does: with the errno of the open that failed (EISDIR: a directory)
    before the first line, EIO for a read error."""
    for number, digest, listed in quenvar.read_list(name, zero=zero):
        yield number, None if digest is None else ListEntry(digest, listed)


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
        tagged, escaped = quenvar.tagged_name(shown)
        return (b"\\" if escaped else b"") + TAG + b" (" + show(tagged) + b") = " + text + b"\n"
    end = b"\0" if zero else b"\n"
    return text + end if short else text + b"  " + show(shown) + end


def shown_on_terminal(name: bytes) -> bytes:
    """A name as the program writes it to a terminal: its control
    characters escaped, so that no name moves the cursor or hides text."""
    return quenvar.shown_on_terminal(name)
