"""What runs on the workers: reading files with the module, listing
directories, and the sizes that batches are made by. Only names, sizes,
digests and error numbers go back. A relative name is taken from the
client's working folder, `cwd`, so that every worker reads what the client
names: the file system must hold the same names on every machine.

Each function takes and returns plain values (bytes, ints, tuples), so that
they pickle small; they never raise for a file that cannot be read."""
from __future__ import annotations

import os
import stat
from typing import Optional

import quenvar

# What reading one file came to: (DIGESTED, digest), (NOT_OPENED, errno),
# (DIRECTORY,), (READ_ERROR,), or (SPECIAL,) for a file that is no regular
# file and is read only in its turn, by the client.
DIGESTED, NOT_OPENED, DIRECTORY, READ_ERROR, SPECIAL = range(5)

# What a listing finds, as the program's walk tells them: a link is told by
# what it leads to.
FILE, SUBDIRECTORY, LINK_TO_DIRECTORY, SPECIAL_FILE = range(4)

READ_SIZE = 1 << 20


def path_on_worker(cwd: bytes, name: bytes) -> bytes:
    # An empty name stays empty, so that it fails to open as it does for the
    # program instead of naming the folder.
    if not name or name.startswith(b"/"):
        return name
    return cwd.rstrip(b"/") + b"/" + name


def read_file(path: Optional[bytes], in_turn: bool = False, buffer: Optional[bytearray] = None) -> tuple:
    """Digests one file (None: standard input). Unless it is read in its
    turn, a file that is no regular file is not read: opening does not wait
    for a FIFO's writer, and the result says SPECIAL. `buffer` is the read
    buffer to use, made anew without it."""
    if path is None:
        fd = 0
    else:
        flags = os.O_RDONLY | os.O_CLOEXEC | (0 if in_turn else os.O_NONBLOCK)
        try:
            fd = os.open(path, flags)
        except OSError as error:
            return (NOT_OPENED, error.errno)
    try:
        mode = os.fstat(fd).st_mode
        if stat.S_ISDIR(mode):
            return (DIRECTORY,)
        if not in_turn and not stat.S_ISREG(mode):
            return (SPECIAL,)
        return _digest_descriptor(fd, buffer if buffer is not None else bytearray(READ_SIZE))
    finally:
        if path is not None:
            os.close(fd)


def _digest_descriptor(fd: int, buffer: bytearray) -> tuple:
    digest = quenvar.new()
    view = memoryview(buffer)
    with open(fd, "rb", buffering=0, closefd=False) as stream:
        try:
            while count := stream.readinto(buffer):
                digest.update(view[:count])
        except OSError:
            return (READ_ERROR,)
    return (DIGESTED, digest.digest())


def digest_batch(cwd: bytes, names: list[bytes]) -> list[tuple]:
    """read_file's result for each name, in order."""
    # One buffer for the batch: making one per file would cost more than
    # reading a small file.
    buffer = bytearray(READ_SIZE)
    return [read_file(path_on_worker(cwd, name), buffer=buffer) for name in names]


def sizes(cwd: bytes, names: list[bytes]) -> list[tuple[bool, int]]:
    """(is a directory, size in bytes) of each name, through links; what
    cannot be told is (False, 0), and its reading will say why."""
    found = []
    for name in names:
        try:
            status = os.stat(path_on_worker(cwd, name))
        except (OSError, ValueError):
            found.append((False, 0))
            continue
        found.append((stat.S_ISDIR(status.st_mode), status.st_size if stat.S_ISREG(status.st_mode) else 0))
    return found


def _entry(directory: int, name: str) -> tuple[int, int]:
    """(kind, size) of one entry, as the program's walk finds it."""
    try:
        status = os.stat(name, dir_fd=directory, follow_symlinks=False)
        through_link = stat.S_ISLNK(status.st_mode)
        if through_link:
            status = os.stat(name, dir_fd=directory)
    except OSError:
        return FILE, 0   # gone since it was listed, or a link to nothing: its open tells
    if stat.S_ISDIR(status.st_mode):
        return (LINK_TO_DIRECTORY if through_link else SUBDIRECTORY), 0
    if stat.S_ISREG(status.st_mode):
        return FILE, status.st_size
    return SPECIAL_FILE, 0


def list_directory(cwd: bytes, path: bytes) -> tuple[int, list[tuple[bytes, int, int]]]:
    """(0, entries) or (errno, []): the entries of a directory, "." and ".."
    left out, as (name, kind, size), sorted by the bytes of their names."""
    try:
        directory = os.open(path_on_worker(cwd, path), os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except OSError as error:
        return error.errno, []
    try:
        names = sorted(os.fsencode(name) for name in os.listdir(directory))
        entries = []
        for name in names:
            kind, size = _entry(directory, os.fsdecode(name))
            entries.append((name, kind, size))
        return 0, entries
    except OSError as error:
        return error.errno, []
    finally:
        os.close(directory)
