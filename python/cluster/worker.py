"""What runs on the workers: reading files with the module, listing
directories, and the sizes that batches are made by. Only names, sizes,
digests and error numbers go back. A relative name is taken from the
client's working folder, `cwd`, so that every worker reads what the client
names: the file system must hold the same names on every machine.

Each function takes and returns plain values (bytes, ints, tuples), so that
they pickle small; they never raise for a file that cannot be read."""
from __future__ import annotations

import errno
import os
import stat
from typing import Optional

import quenvar

# What reading one file came to: (DIGESTED, digest), (NOT_OPENED, errno),
# (DIRECTORY,), (READ_ERROR,), (SPECIAL,) for a file that is no regular file
# (a named one is read only in its turn, by the client; a walk's is
# skipped), or (LINK_TO_NOTHING,) for a walk's link that leads nowhere.
DIGESTED, NOT_OPENED, DIRECTORY, READ_ERROR, SPECIAL, LINK_TO_NOTHING = range(6)

# What a listing finds, as the program's walk tells them: a link is told by
# what it leads to.
FILE, SUBDIRECTORY, LINK_TO_DIRECTORY, SPECIAL_FILE, LINK_NOWHERE = range(5)

# Errors of a link that leads nowhere: its target is missing, a loop, or
# a file where a folder should be.
LEADS_NOWHERE = (errno.ENOENT, errno.ELOOP, errno.ENOTDIR)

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
        flags = os.O_RDONLY | os.O_NOCTTY | os.O_CLOEXEC | (0 if in_turn else os.O_NONBLOCK)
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


def read_found_file(path: bytes, buffer: bytearray) -> tuple:
    """Digests a file a walk found, which may have changed since: what is
    no regular file now is SPECIAL, a link to nothing LINK_TO_NOTHING."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError as error:
        return _failed_open(path, error.errno)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return (SPECIAL,)
        return _digest_descriptor(fd, buffer)
    finally:
        os.close(fd)


def _failed_open(path: bytes, error: int) -> tuple:
    try:
        if error in LEADS_NOWHERE and stat.S_ISLNK(os.lstat(path).st_mode):
            return (LINK_TO_NOTHING,)
        if not stat.S_ISREG(os.stat(path).st_mode):
            return (SPECIAL,)
    except OSError:
        pass
    return (NOT_OPENED, error)


def digest_batch(cwd: bytes, names: list[bytes], found: list[bool]) -> list[tuple]:
    """The result of each name, in order: read_found_file's for those a walk
    found, read_file's for the others."""
    # One buffer for the batch: making one per file would cost more than
    # reading a small file.
    buffer = bytearray(READ_SIZE)
    return [read_found_file(path_on_worker(cwd, name), buffer) if walked
            else read_file(path_on_worker(cwd, name), buffer=buffer)
            for name, walked in zip(names, found)]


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
    except OSError:
        return FILE, 0   # gone since it was listed: its open tells
    if through_link:
        try:
            status = os.stat(name, dir_fd=directory)
        except OSError as error:
            return (LINK_NOWHERE if error.errno in LEADS_NOWHERE else FILE), 0
    if stat.S_ISDIR(status.st_mode):
        return (LINK_TO_DIRECTORY if through_link else SUBDIRECTORY), 0
    if stat.S_ISREG(status.st_mode):
        return FILE, status.st_size
    return SPECIAL_FILE, 0


def list_directory(cwd: bytes, path: bytes, below: bool) -> tuple[int, list[tuple[bytes, int, int]], Optional[tuple]]:
    """(0, entries, None) or (errno, [], None): the entries of a directory,
    "." and ".." left out, as (name, kind, size), sorted by the bytes of
    their names. A directory `below` another in a walk is never opened
    through a link: when it is no directory any more, the third item is
    (kind, size) of what it is now."""
    flags = os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC | (os.O_NOFOLLOW if below else 0)
    where = path_on_worker(cwd, path)
    try:
        directory = os.open(where, flags)
    except OSError as error:
        if below and error.errno in (errno.ELOOP, errno.ENOTDIR):
            parent, _, name = where.rpartition(b"/")
            now = _kind_now(parent or b"/", name)
            if now[0] != SUBDIRECTORY:
                return error.errno, [], now
        return error.errno, [], None
    try:
        names = sorted(os.fsencode(name) for name in os.listdir(directory))
        entries = []
        for name in names:
            kind, size = _entry(directory, os.fsdecode(name))
            entries.append((name, kind, size))
        return 0, entries, None
    except OSError as error:
        return error.errno, [], None
    finally:
        os.close(directory)


def _kind_now(parent: bytes, name: bytes) -> tuple[int, int]:
    try:
        directory = os.open(parent, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except OSError:
        return FILE, 0
    try:
        return _entry(directory, os.fsdecode(name))
    finally:
        os.close(directory)
