"""The 384-bit Quenvar digest with the interface of hashlib's hash objects.

    import hashlib, quenvar

    quenvar.new(b"abc").hexdigest()
    with open("file.iso", "rb") as f:
        print(hashlib.file_digest(f, quenvar.new).hexdigest().upper())

The program prints digests in upper-case hexadecimal; hexdigest() is lower
case, as hashlib's are. b64digest() and b85digest() give the program's
Base64 and Base85 forms.
"""

import hashlib
from collections.abc import Iterable, Iterator
from typing import Any, final

from _typeshed import ReadableBuffer, StrOrBytesPath

__version__: str

# hashlib's own hash type, as typeshed names it, is the base: where a type
# checker wants a hash object of hashlib (hashlib.file_digest(f, quenvar.new),
# hmac.new(key, digestmod=quenvar.new)), this one is taken. Typeshed called it
# _Hash before its protocol of hash objects came, and keeps that name.
@final
class Hash(hashlib._Hash):
    """A Quenvar computation; made by new() or quenvar384(), not directly.

    Safe to share between threads: calls on one object take turns. update()
    lets other threads run while it digests inputs of 4 KiB and more, so
    threads digesting files of their own run in parallel.
    """

    @property
    def name(self) -> str:
        """"quenvar384"."""
    @property
    def digest_size(self) -> int:
        """48: bytes in a digest."""
    @property
    def block_size(self) -> int:
        """64. The engine takes its input byte by byte and has no block;
        updates in multiples of 64 bytes take its fastest path, and HMAC pads
        keys to this length."""
    def update(self, data: ReadableBuffer, /) -> None:
        """Feed the bytes of data: any C-contiguous object with the buffer
        protocol (bytes, bytearray, memoryview, array.array, mmap, a NumPy
        array). A str raises TypeError (encode it first); a buffer that is not
        C-contiguous raises BufferError."""
    def digest(self, /) -> bytes:
        """The 48-byte digest of the input so far. The object stays open:
        update() may follow."""
    def hexdigest(self, /) -> str:
        """digest() as 96 lower-case hexadecimal digits."""
    def b64digest(self, /) -> str:
        """digest() in Base64, 64 characters, as the program's --base64."""
    def b85digest(self, /) -> str:
        """digest() in Base85 as the program's --base85: 60 characters, fewer
        where four zero bytes in a row make one "z"."""
    def copy(self, /) -> Hash:
        """A separate object with the same input so far."""

def new(data: ReadableBuffer = b"", *, usedforsecurity: bool = True, string: ReadableBuffer | None = None) -> Hash:
    """A new hash object, fed with data when it is given. As hashlib's
    constructors: usedforsecurity is accepted and changes nothing, and
    string is the older name of data (giving both raises TypeError)."""

def quenvar384(
    data: ReadableBuffer = b"", *, usedforsecurity: bool = True, string: ReadableBuffer | None = None
) -> Hash:
    """The same as new(): the constructor under the algorithm's name."""

def digest_many(buffers: Iterable[ReadableBuffer], /) -> list[bytes]:
    """The 48-byte digests of many separate inputs, in their order, each what
    new(buffer).digest() gives, faster than a loop of those for many small
    inputs. Each buffer as update() takes it; a wrong one raises as update()
    does, and nothing is returned. Other threads run while the digests are
    computed."""

def decode(text: str | ReadableBuffer, /) -> bytes:
    """The 48 bytes of a digest text, as the program reads them in a list: 96
    hexadecimal digits of either case, 64 Base64 characters, or 12 to 60
    Base85 characters. A str, or the ASCII bytes of one (bytes, bytearray,
    any buffer). Anything else, blanks or a line end around a digest
    included, raises ValueError."""

def parse_list_line(line: ReadableBuffer, /, *, one_blank: bool = False) -> tuple[bytes, bytes] | None:
    """The (digest, name) of one list line, without its line end, as the
    program reads it: the 48 digest bytes and the name's bytes, unescaped;
    None when the line is no digest line, a comment included. With
    one_blank, the line is read as a line of a list whose first digest
    line had one blank before its name: a blank or `*` after that one is
    the name's. Any buffer but a str."""

@final
class ListReader:
    """The reader of one digest list, fed its bytes in pieces of any size,
    as they are read, with feed(); end() when the list has ended. Each
    gives the lines completed so far as (line_number, digest, name), the
    digest and name None for a line improperly formatted; empty lines and
    comments are passed over. Lines end at a line feed (a CR before it
    dropped), or with zero entries at a NUL. A UTF-8 byte-order mark at
    the start is skipped, a list that starts with a UTF-16 one is read as
    its UTF-8 would be. A line longer than max_line bytes is improperly
    formatted. The one-blank rule is the list's: its first digest line
    decides.
    """

    def __init__(self, zero: bool = False, *, max_line: int = 131072) -> None: ...
    def feed(self, data: ReadableBuffer, /) -> list[tuple[int, bytes, bytes] | tuple[int, None, None]]:
        """Takes the next piece of the list (any buffer but a str) and returns
        the lines it completed. ValueError once the list has ended."""
    def end(self, /) -> list[tuple[int, bytes, bytes] | tuple[int, None, None]]:
        """The list has ended: returns its last line, if one is left (nothing
        after a failure, or a second time). Nothing is read after it."""
    def fail(self, /) -> None:
        """The reading of the list failed: the line being read is dropped, since
        a name cut short may name another file, and nothing is read after it."""

def digest_file(path: StrOrBytesPath, /, *, root: StrOrBytesPath | None = None) -> bytes:
    """The 48-byte digest of the file at path, opened and read as the program
    opens a listed file: a regular file (or a link to one) only; a FIFO, a
    device or a socket is never opened. A failure raises OSError with the
    errno and the name: FileNotFoundError, IsADirectoryError, PermissionError
    and so on; EINVAL for what is no regular file, EIO for a read error.
    With root, path is below that directory and is opened as the program's
    walk of root opens what it finds: through no link to a directory."""

def read_file(path: StrOrBytesPath | int, /, *, root: StrOrBytesPath | None = None, special: bool = False) -> tuple[bytes, int]:
    """(digest, bytes read) of the file at path, as digest_file() opens it. With
    special, a FIFO, device or socket is read too, as the program reads one
    named on its command line (the open of a FIFO waits for its writer). path
    may be an open file descriptor, which is read to its end and left open."""

def read_files(paths: Iterable[StrOrBytesPath], /, *, root: StrOrBytesPath | None = None) -> list[tuple[bytes, int] | int]:
    """What read_file() gives for each of many paths, in their order, the files
    read side by side where the engine runs several messages faster together
    (as the program's --jobs workers read them): (digest, bytes read), or the
    errno of a failure (as read_file() would raise it). With root, the paths are
    below that directory, as for read_file(); the folders they share are opened
    once."""

def files_side_by_side() -> int:
    """How many files read_files() reads side by side on this machine, as each of
    the program's --jobs workers does: 4 where the processor has AVX2 or
    AVX-512, 3 on 32-bit x86 with SSE2 alone, else 1."""

def probe(path: StrOrBytesPath, /) -> tuple[str, int]:
    """(kind, number): what path names, as the program tells it with one status
    call through links. kind is "regular" (number: its size), "directory",
    "special" (a FIFO, device or socket), "link-to-nothing" or "failed"
    (number: the errno)."""

def walk(root: StrOrBytesPath, /) -> Iterator[tuple[Any, Any, str, int]]:
    """The program's walk of the directory root: an iterator of (path, below,
    kind, number) in the program's order (depth first, each directory's
    names by their bytes). path is root and the names below it, as the
    program prints it; below is the part under root, which read_file() and
    digest_file() take with root=. kind is "file" (number: its size, or -1),
    "special" or "link-to-nothing" (passed over, as the program warns of
    them), or "unreadable" (a directory that could not be read, number: the
    errno; root itself too). No link to a directory is followed, nor a
    directory that became a link while it was walked. Paths are str when root
    is, else bytes."""

def read_list(path: StrOrBytesPath | None, /, *, zero: bool = False) -> Iterator[tuple[int, bytes, bytes] | tuple[int, None, None]]:
    """The lines of the digest list at path (None: standard input), opened and
    read as the program's check mode opens and reads a list (a FIFO too, its
    open waiting for its writer): an iterator of (line_number, digest, name),
    digest and name None for a line improperly formatted; empty lines and
    comments are passed over. With zero, entries end with NUL. A list that
    cannot be opened raises OSError with its errno (IsADirectoryError for a
    directory); a read error raises OSError EIO, the entry being read dropped."""

def encode(digest: ReadableBuffer, /, form: str = "hex") -> bytes:
    """The text of a digest (any bytes) as the program prints it, as bytes: form
    "hex" (upper case, the program's default), "lower", "base64" or "base85"."""

def tagged_name(name: bytes, /) -> tuple[bytes, bool]:
    """(text, escaped): the name as a tagged line holds it, and whether that line
    starts with the backslash that marks an escaped name (a name with a line
    feed or a carriage return, its backslashes doubled)."""

def shown_on_terminal(name: bytes, /) -> bytes:
    r"""The bytes of a name as the program writes it to a terminal: its control
    characters (C0, DEL, C1, and the bytes 0x80..0x9F of a name that is no
    UTF-8) escaped as \t, \n, \r, \e or \xNN, so that no name moves the cursor
    or hides text."""
