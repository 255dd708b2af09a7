"""Digest and check runs on a Dask cluster, with the program's results.

The client judges every input with the program's own code: it looks at each
name with quenvar.probe, walks each directory of --recursive with
quenvar.walk (the program's walk, in its order, safe while the tree
changes), and reads itself, in their turn, what no worker reads: standard
input and what is no regular file. The regular files go to the workers in
batches bounded by bytes and by count; each worker reads them with
quenvar.read_file, a walk's files below the directory named, through no
link, and says how many bytes it read. A window of batches is on the
cluster at once, the results of those that are done are fetched together,
and the client prints them in order, so memory stays bounded however many
files there are. A file that a worker finds other than the client saw it
(missing, another size, no regular file) fails, named with the worker."""
from __future__ import annotations

import contextlib
import errno
import logging
import os
import sys
from collections import deque
from concurrent.futures import CancelledError
from typing import Any, BinaryIO, Callable, Generator, Iterable, Iterator, Optional, Union

import quenvar

from . import lists as digest_lists
from . import worker

PathName = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# A batch ends once it holds this many bytes or files: large enough that a
# task's own cost (a round trip through the scheduler) is small beside its
# reading, small enough that the workers share a tree evenly.
BATCH_BYTES = 16 << 20
BATCH_FILES = 512

# What reading an input came to, the first item of a reading tuple:
DIGESTED = "digested"                # (DIGESTED, digest)
FAILED = "failed"                    # (FAILED, errno): the open failed, here
DIRECTORY = "directory"              # (DIRECTORY,)
SPECIAL = "special"                  # (SPECIAL,): no regular file, passed over or refused
LINK_TO_NOTHING = "link-to-nothing"  # (LINK_TO_NOTHING,): a walk's, passed over
READ_ERROR = "read-error"            # (READ_ERROR,)
UNREADABLE = "unreadable"            # (UNREADABLE, errno): a walk's directory
ON_WORKER = "on-worker"              # (ON_WORKER, address, errno): a worker could not open it
OTHER_SIZE = "other-size"            # (OTHER_SIZE, address, bytes read, size seen here)
LOST = "lost"                        # (LOST, error): the cluster gave up on its task

LINK_TO_NOTHING_WARNING = b'WARNING: "%s" is a link to nothing, so it is skipped\n'
SPECIAL_FILE_WARNING = b'WARNING: "%s" is not a regular file, so it is skipped\n'
DASH_WARNING = b'WARNING: A file named "-" is read back as standard input; name it "./-" in lists\n'


class SchedulerLost(ConnectionError):
    """The run's scheduler went away, or could not be reached: what the
    workers read is out of reach, so the run cannot end as the program's."""

    def __init__(self, address: str):
        super().__init__(f"lost the scheduler {address}")
        self.address = address


class SchedulerUnreachable(SchedulerLost):
    """No scheduler answered at the address within `timeout` seconds; None:
    the address is none that a scheduler could have."""

    def __init__(self, address: str, timeout: Optional[float]):
        super().__init__(address)
        self.timeout = timeout


class _Item:
    """One input of a run: its name as shown (None: standard input), what a
    worker opens (the name, or the part below a walk's root), its size as
    the client's status call saw it (-1: not seen), and in check mode the
    listed digest."""
    __slots__ = ("name", "path", "size", "expected", "dash_holds_the_list")

    def __init__(self, name: Optional[bytes], path: Optional[bytes] = None, size: int = -1,
                 expected: Optional[bytes] = None, dash_holds_the_list: bool = False):
        self.name = name
        self.path = path
        self.size = size
        self.expected = expected
        self.dash_holds_the_list = dash_holds_the_list


class _Batch:
    """Regular files for one worker task: named ones (root None) or those
    of one walk, below its root."""
    __slots__ = ("root", "items", "future", "results")

    def __init__(self, root: Optional[bytes], items: list[_Item]):
        self.root = root
        self.items = items
        self.future: Any = None
        self.results: Optional[list[tuple]] = None


class _Here:
    """An input for the client in its turn, with its reading when it is
    known already (None: the client reads it then), or a record of a run
    that is no input (check mode's lines that are no entries, ends of
    lists)."""
    __slots__ = ("item", "reading")

    def __init__(self, item: Any, reading: Optional[tuple] = None):
        self.item = item
        self.reading = reading


def _batched(found: Iterator[Union[tuple, _Here]], batch_bytes: int, batch_files: int) -> Iterator[Union[_Batch, _Here]]:
    """The units of a run, in order: each run of the regular files found,
    (root, item), cut into batches that end once they weigh `batch_bytes`
    (and hold as many files as a worker reads side by side) or hold
    `batch_files`, or when the root changes; and what the client does
    itself, in between."""
    side_by_side = quenvar.files_side_by_side()
    root: Optional[bytes] = None
    items: list[_Item] = []
    held = 0
    unit: Any
    for unit in found:
        if type(unit) is not tuple:
            if items:
                yield _Batch(root, items)
                items, held = [], 0
            yield unit
            continue
        if items and unit[0] != root:
            yield _Batch(root, items)
            items, held = [], 0
        root, item = unit
        items.append(item)
        held += max(item.size, 0)
        if (held >= batch_bytes and len(items) >= side_by_side) or len(items) >= batch_files:
            yield _Batch(root, items)
            items, held = [], 0
    if items:
        yield _Batch(root, items)


def _failure(error: OSError) -> tuple:
    """The reading of a failed quenvar.read_file, by the errors it raises."""
    if error.errno == errno.EISDIR:
        return (DIRECTORY,)
    if error.errno == errno.EINVAL:
        return (SPECIAL,)
    if error.errno == errno.EIO:
        return (READ_ERROR,)
    return (FAILED, error.errno or 0)


def _read_here(item: _Item, special: bool) -> tuple:
    """Reads an input on the client, in its turn: standard input, or what
    was no regular file when the client looked (with `special`, a FIFO or
    device is read as the program reads one named on its command line)."""
    try:
        digest, _ = quenvar.read_file(0) if item.name is None else quenvar.read_file(item.name, special=special)
    except OSError as error:
        return _failure(error)
    return (DIGESTED, digest)


def _worker_reading(address: str, result: Union[tuple, int], size: int) -> tuple:
    """The reading of one file, from what a worker's read_batch said of it
    and the size the client saw."""
    if type(result) is not tuple:
        return (READ_ERROR,) if result == errno.EIO else (ON_WORKER, address, result)
    digest, count = result
    if size >= 0 and count != size:
        return (OTHER_SIZE, address, count, size)
    return (DIGESTED, digest)


def _looked_at(name: bytes, expected: Optional[bytes] = None) -> Union[tuple, _Here]:
    """A named or listed file for a worker, (None, item), when the client's
    look says it is a regular file; else the client's in its turn."""
    kind, number = quenvar.probe(name)
    if kind == "regular":
        return None, _Item(name, name, number, expected)
    return _Here(_Item(name, expected=expected))


def reading_failure_message(name: Optional[bytes], reading: tuple, show: Callable[[bytes], bytes] = bytes) -> bytes:
    """The program's message for a reading that failed, or the cluster's for
    a file that a worker saw otherwise or that the cluster gave up on;
    `show` gives each name as it is written."""
    shown = show(b"<STDIN>" if name is None else name)
    kind = reading[0]
    if kind == FAILED:
        return b'Error: File "%s" could not be opened for reading! [errno: %d]\n' % (shown, reading[1])
    if kind == DIRECTORY:
        return b'Error: File "%s" is a directory!\n' % shown
    if kind == READ_ERROR:
        return b'Error: File "%s" encountered an I/O error!\n' % shown
    if kind == SPECIAL:
        return SPECIAL_FILE_WARNING % shown
    if kind == LINK_TO_NOTHING:
        return LINK_TO_NOTHING_WARNING % shown
    if kind == UNREADABLE:
        return b'Error: Directory "%s" could not be read! [errno: %d]\n' % (shown, reading[1])
    if kind == ON_WORKER:
        where = show(reading[1].encode("utf-8", "replace"))
        if reading[2] == errno.EISDIR:
            return b'Error: File "%s" is a directory on worker %s!\n' % (shown, where)
        if reading[2] == errno.EINVAL:
            return b'Error: File "%s" is not a regular file on worker %s!\n' % (shown, where)
        return b'Error: File "%s" could not be opened for reading on worker %s! [errno: %d]\n' % (
            shown, where, reading[2])
    if kind == OTHER_SIZE:
        return b'Error: File "%s" has another size on worker %s! [here: %d bytes, read: %d bytes]\n' % (
            shown, show(reading[1].encode("utf-8", "replace")), reading[3], reading[2])
    return b'Error: File "%s" could not be digested on the cluster! [%s]\n' % (
        shown, type(reading[1]).__name__.encode("ascii", "replace"))


class _Cluster:
    """The client, and the batches on its workers."""

    def __init__(self, client: Any, batch_bytes: int, batch_files: int):
        self.client = client
        self.address = _address_of(client)
        self.cwd = os.getcwdb()
        self.batch_bytes = batch_bytes
        self.batch_files = batch_files
        threads = sum(self._call(client.nthreads).values())
        # Every thread has its next batches ready, and the client has some
        # more to print while it fetches.
        self.window = 4 * max(threads, 2) + 2
        # Inputs the client does itself, held behind the batches.
        self.most_waiting = self.window * batch_files

    def _call(self, call: Callable, *args: Any, **keywords: Any) -> Any:
        """A call to the scheduler; its failure once the connection is gone
        is the scheduler lost."""
        try:
            return call(*args, **keywords)
        except (CancelledError, OSError, TimeoutError) as error:
            raise SchedulerLost(self.address) from error
        except Exception:
            if self.client.status not in ("running", "newly-created"):
                raise SchedulerLost(self.address) from None
            raise

    def submit(self, batch: _Batch) -> Any:
        return self._call(self.client.submit, worker.read_batch, self.cwd, batch.root,
                          [item.path for item in batch.items], pure=False)

    def _result(self, future: Any) -> Any:
        """A task's result, or the error it ended with (KilledWorker: the
        cluster gave up on it)."""
        try:
            return future.result()
        except Exception as error:
            # Nothing here cancels what it waits for: the client did, as its
            # connection to the scheduler broke; or fetching the result failed.
            if future.status == "error" and not isinstance(error, CancelledError):
                return error
            raise SchedulerLost(self.address) from error

    def fetch(self, batches: list[_Batch]) -> None:
        """The results of the batches, in one call when none failed: each
        call waits for the client's own thread, which costs more than a
        small batch's reading."""
        futures = [batch.future for batch in batches]
        try:
            results = self.client.gather(futures)
        except Exception:
            results = [self._result(future) for future in futures]
        for batch, result in zip(batches, results):
            batch.future = None
            if isinstance(result, BaseException):
                batch.results = [(LOST, result)] * len(batch.items)
            else:
                address, readings = result
                batch.results = [_worker_reading(address, reading, item.size)
                                 for item, reading in zip(batch.items, readings)]

    def cancel(self, units: Iterable[Any]) -> None:
        futures = [unit.future for unit in units if type(unit) is _Batch and unit.future is not None]
        if futures:
            with contextlib.suppress(Exception):
                self.client.cancel(futures)

    def outcomes(self, units: Iterator[Union[_Batch, _Here]]) -> Iterator[tuple[Any, Optional[tuple]]]:
        """(item, reading) of each unit's inputs in order, reading None for
        what the client reads itself in its turn. Up to `window` batches
        are on the cluster at once."""
        waiting: deque = deque()
        on_cluster = 0
        more = True
        unit: Any
        try:
            while True:
                while more and on_cluster < self.window and len(waiting) < self.most_waiting:
                    unit = next(units, None)
                    if unit is None:
                        more = False
                    else:
                        if type(unit) is _Batch:
                            unit.future = self.submit(unit)
                            on_cluster += 1
                        waiting.append(unit)
                if not waiting:
                    return
                unit = waiting.popleft()
                if type(unit) is _Here:
                    yield unit.item, unit.reading
                    continue
                if unit.results is None:
                    done = [unit]
                    for later in waiting:
                        if type(later) is _Batch and later.future is not None and later.future.done():
                            done.append(later)
                            if len(done) == on_cluster:
                                break
                    self.fetch(done)
                    on_cluster -= len(done)
                yield from zip(unit.items, unit.results)
        finally:
            self.cancel(waiting)


def _address_of(client: Any) -> str:
    with contextlib.suppress(Exception):
        return str(client.scheduler.address)
    return "the scheduler"


class Run:
    """The result lines of a run, in order, as bytes with their line ends;
    the program's messages go to `messages` as they come. `status` is None
    until the last line was taken, then the program's exit status: 0 or 1.
    close() ends the run early and lets the cluster's work go. A scheduler
    lost in the middle of the run raises SchedulerLost."""

    def __init__(self, lines: Callable[["Run"], Generator[bytes, None, None]]):
        self.status: Optional[int] = None
        self._lines = lines(self)

    def __iter__(self) -> "Run":
        return self

    def __next__(self) -> bytes:
        return next(self._lines)

    def close(self) -> None:
        self._lines.close()


def _message_writer(messages: Optional[BinaryIO]) -> Callable[[bytes], None]:
    stream = messages if messages is not None else sys.stderr.buffer

    def write(text: bytes) -> None:
        stream.write(text)
        stream.flush()
    return write


def connect(address: str, timeout: Optional[float] = None) -> Any:
    """A client of the scheduler at `address`; SchedulerUnreachable when
    none answers within `timeout` seconds (None: Dask's connect timeout)."""
    from distributed import Client
    seconds = timeout if timeout is not None else _connect_timeout()
    try:
        _reach(address, seconds)
        return Client(address, timeout=seconds, set_as_default=False)
    except ValueError as error:
        raise SchedulerUnreachable(address, None) from error
    except (OSError, TimeoutError) as error:
        raise SchedulerUnreachable(address, seconds) from error


def _reach(address: str, seconds: float) -> None:
    """Reaches the scheduler once before a client is made for it: a client
    that never reached its scheduler waits twice the timeout to close, and
    complains of it on standard error once it is collected. On a thread of
    its own, whose event loop is its own."""
    import asyncio
    from concurrent.futures import ThreadPoolExecutor

    from distributed.comm import connect as open_connection
    from distributed.security import Security

    async def reach() -> None:
        connection = await open_connection(address, timeout=seconds, **Security().get_connection_args("client"))
        await connection.close()

    with ThreadPoolExecutor(1) as thread:
        thread.submit(asyncio.run, reach()).result()


def _connect_timeout() -> float:
    import dask
    from dask.utils import parse_timedelta
    return parse_timedelta(dask.config.get("distributed.comm.timeouts.connect"), default="seconds")


def configured_address() -> Optional[str]:
    """The scheduler Dask's configuration names (DASK_SCHEDULER_ADDRESS),
    which distributed.Client() connects to without an address."""
    import dask
    return dask.config.get("scheduler-address", None) or None


@contextlib.contextmanager
def _client_for(client: Any) -> Iterator[Any]:
    """The client given, else the default client, else one of the
    scheduler Dask's configuration names, else one of a local cluster of
    processes, closed with the run."""
    if client is not None:
        yield client
        return
    from distributed import Client, default_client
    try:
        found = default_client()
    except ValueError:
        found = None
    if found is not None:
        yield found
        return
    address = configured_address()
    if address is not None:
        with connect(address) as configured:
            yield configured
        return
    with local_cluster() as cluster, Client(cluster, set_as_default=False) as local:
        yield local


def local_cluster(**settings: Any) -> Any:
    """A LocalCluster of processes on this machine that listens on
    loopback only and keeps quiet but for errors; `settings` as LocalCluster
    takes them (n_workers, threads_per_worker, silence_logs)."""
    from distributed import LocalCluster
    loopback = "127.0.0.1:0"
    settings.setdefault("silence_logs", logging.ERROR)
    return LocalCluster(processes=True, host="127.0.0.1", dashboard_address=None,
                        scheduler_kwargs={"dashboard_address": loopback}, worker_dashboard_address=loopback,
                        **settings)


def _names(paths: Iterable[Optional[PathName]]) -> list[Optional[bytes]]:
    return [None if path is None else os.fsencode(path) for path in paths]


def _check_form(form: str) -> None:
    if form not in digest_lists.FORMS:
        raise ValueError(f"form must be one of {', '.join(digest_lists.FORMS)}, not {form!r}")


def _found(names: list[Optional[bytes]], recursive: bool) -> Iterator[Union[tuple, _Here]]:
    """The inputs of a digest run, in the program's order: (root, item) for
    a regular file, what else each name is, and with `recursive` what the
    walk of each directory named finds."""
    for name in names:
        if name is None:
            yield _Here(_Item(None))
            continue
        kind, number = quenvar.probe(name)
        if kind == "regular":
            yield None, _Item(name, name, number)
            continue
        if not (recursive and kind == "directory"):
            yield _Here(_Item(name))
            continue
        for path, below, kind, number in quenvar.walk(name):
            if kind == "file":
                yield name, _Item(path, below, number)
            elif kind == "special":
                yield _Here(_Item(path), (SPECIAL,))
            elif kind == "link-to-nothing":
                yield _Here(_Item(path), (LINK_TO_NOTHING,))
            else:
                yield _Here(_Item(path), (UNREADABLE, number))


def digest_files(paths: Iterable[Optional[PathName]], client: Any = None, *, form: str = "hex",
                 short: bool = False, zero: bool = False, tag: bool = False, recursive: bool = False,
                 keep_going: bool = False, messages: Optional[BinaryIO] = None,
                 line_names: Callable[[bytes], bytes] = bytes, message_names: Callable[[bytes], bytes] = bytes,
                 batch_bytes: int = BATCH_BYTES, batch_files: int = BATCH_FILES) -> Run:
    """The program's digest lines for `paths`, the regular files read by
    the cluster's workers.

    As `quenvar [OPTIONS] NAMES...`: each name as given (str, bytes or a
    path; None: standard input, read here), in order, with the program's
    messages on `messages` (default: standard error); no names, no lines.
    Without keep_going the first failure ends the run. form is "hex",
    "lower", "base64" or "base85"; short, zero, tag and recursive are the
    program's --short, --zero, --tag and --recursive. client: a
    distributed.Client; None takes the default client, or one of the
    scheduler Dask's configuration names, or starts a LocalCluster of
    processes for the run. A file whose task Dask gave up on (its workers
    died, see distributed.scheduler.allowed-failures) is a failed file,
    named on `messages`, as is one that a worker finds other than the
    client saw it. line_names and message_names give each name as it is
    written in the lines and the messages: as it is, or as the program shows
    it on a terminal (quenvar.cluster.lists.shown_on_terminal). batch_bytes
    and batch_files bound a batch of files on the workers."""
    _check_form(form)
    if tag and short:
        raise ValueError("tag and short are mutually exclusive")
    names = _names(paths)
    write_message = _message_writer(messages)

    def lines(run: Run) -> Generator[bytes, None, None]:
        some_succeeded = some_failed = False
        if names:
            with _client_for(client) as connected:
                cluster = _Cluster(connected, batch_bytes, batch_files)
                units = _batched(_found(names, recursive), batch_bytes, batch_files)
                for item, reading in cluster.outcomes(units):
                    if reading is None:
                        reading = _read_here(item, special=True)
                    if reading[0] == DIGESTED:
                        yield from _digest_line(item.name, reading[1], form, short, zero, tag, line_names,
                                                write_message)
                        some_succeeded = True
                        continue
                    write_message(reading_failure_message(item.name, reading, message_names))
                    if reading[0] in (SPECIAL, LINK_TO_NOTHING):
                        continue   # a walk's, passed over as the program passes it
                    some_failed = True
                    if not keep_going:
                        break
        succeeded = some_succeeded or not some_failed if keep_going else not some_failed
        run.status = 0 if succeeded else 1

    return Run(lines)


def _digest_line(name: Optional[bytes], digest: bytes, form: str, short: bool, zero: bool, tag: bool,
                 show: Callable[[bytes], bytes], write_message: Callable[[bytes], None]) -> Iterator[bytes]:
    """The result line, and the program's warnings after it."""
    text = digest_lists.digest_text(digest, form)
    yield digest_lists.digest_line(text, name, short=short, zero=zero, tag=tag, show=show)
    if name is not None and not (zero or short or tag) and (b"\n" in name or b"\r" in name):
        write_message(b"WARNING: A line break in the name above keeps this line from "
                      b"being read back; use \"--zero\" for such names\n")
    if name == b"-" and not short:
        write_message(DASH_WARNING)


class _Malformed:
    __slots__ = ("list_name", "line_number")

    def __init__(self, list_name: Optional[bytes], line_number: int):
        self.list_name = list_name
        self.line_number = line_number


class _ListEnd:
    """How a list ended: "read", "no-entries", or "failed" with the reading
    of the list itself."""
    __slots__ = ("list_name", "end", "reading")

    def __init__(self, list_name: Optional[bytes], end: str, reading: Optional[tuple] = None):
        self.list_name = list_name
        self.end = end
        self.reading = reading


def _listed(list_names: list[Optional[bytes]], zero: bool) -> Iterator[Union[tuple, _Here]]:
    """The entries of the lists, read here, each judged as _found judges a
    name, with the lines that are no entries and the end of each list."""
    for list_name in list_names:
        any_entry = False
        try:
            for number, entry in digest_lists.read_list(list_name, zero):
                if entry is None:
                    yield _Here(_Malformed(list_name, number))
                    continue
                any_entry = True
                if entry.name == b"-":
                    yield _Here(_Item(None, expected=entry.digest, dash_holds_the_list=list_name is None))
                else:
                    yield _looked_at(entry.name, entry.digest)
        except OSError as error:
            yield _Here(_ListEnd(list_name, "failed", _failure(error)))
            continue
        yield _Here(_ListEnd(list_name, "read" if any_entry else "no-entries"))


def _read_in_turn_only(list_name: Optional[bytes]) -> bool:
    """Standard input, a FIFO or a device: what reading it takes away is
    gone for whatever else reads it, such as an entry "-" of an earlier
    list."""
    return list_name is None or quenvar.probe(list_name)[0] == "special"


def _checked(cluster: _Cluster, list_names: list[Optional[bytes]], zero: bool) -> Iterator[tuple]:
    """The entries of the lists with their readings, in order. The regular
    files among the lists are read ahead of the results; any other list
    only once every result before it is out."""
    def of(names: list[Optional[bytes]]) -> Iterator[tuple]:
        return cluster.outcomes(_batched(_listed(names, zero), cluster.batch_bytes, cluster.batch_files))

    ahead: list[Optional[bytes]] = []
    for list_name in list_names:
        if not _read_in_turn_only(list_name):
            ahead.append(list_name)
            continue
        if ahead:
            yield from of(ahead)
            ahead = []
        yield from of([list_name])
    if ahead:
        yield from of(ahead)


def check_lists(lists: Iterable[Optional[PathName]], client: Any = None, *, quiet: bool = False,
                status: bool = False, strict: bool = False, warn: bool = False, ignore_missing: bool = False,
                zero: bool = False, messages: Optional[BinaryIO] = None,
                line_names: Callable[[bytes], bytes] = bytes, message_names: Callable[[bytes], bytes] = bytes,
                batch_bytes: int = BATCH_BYTES, batch_files: int = BATCH_FILES) -> Run:
    """The program's check results for the digest lists `lists`, the
    listed regular files read by the cluster's workers.

    As `quenvar --check [OPTIONS] LISTS...`: "NAME: OK", "NAME: FAILED" or
    "NAME: FAILED open or read" for each listed file, the program's
    messages and closing counts on `messages` (default: standard error),
    every list read whole. A list "-" (or None) is standard input; no lists,
    nothing checked. The lists themselves are read here, by the client.
    quiet, status, strict, warn, ignore_missing and zero are the program's
    --quiet, --status, --strict, --warn, --ignore-missing and --zero;
    client, line_names, message_names and the batch sizes as for
    digest_files."""
    list_names = [None if name == b"-" else name for name in _names(lists)]
    write_message = _message_writer(messages)
    end = b"\0" if zero else b"\n"

    def lines(run: Run) -> Generator[bytes, None, None]:
        malformed = unreadable = mismatched = verified_in_list = 0
        all_lists_read = True
        with contextlib.ExitStack() as stack:
            outcomes: Iterable[tuple] = ()
            if list_names:
                cluster = _Cluster(stack.enter_context(_client_for(client)), batch_bytes, batch_files)
                outcomes = _checked(cluster, list_names, zero)
            for item, reading in outcomes:
                if type(item) is _Malformed:
                    malformed += 1
                    if warn and not status:
                        write_message(b'WARNING: "%s", line %d: improperly formatted digest line\n'
                                      % (message_names(_shown(item.list_name)), item.line_number))
                    continue
                if type(item) is _ListEnd:
                    all_lists_read = _list_ended(item, verified_in_list, ignore_missing, write_message,
                                                 message_names) and all_lists_read
                    verified_in_list = 0
                    continue
                verdict = _verdict(item, reading, status, ignore_missing, write_message, message_names)
                if verdict is None:
                    continue
                if verdict != b"FAILED open or read":
                    verified_in_list += 1
                mismatched += verdict == b"FAILED"
                unreadable += verdict == b"FAILED open or read"
                if not status and not (quiet and verdict == b"OK"):
                    yield line_names(b"-" if item.name is None else item.name) + b": " + verdict + end
        if not status:
            if malformed:
                write_message(b"WARNING: %d line(s) improperly formatted\n" % malformed)
            if unreadable:
                write_message(b"WARNING: %d listed file(s) could not be read\n" % unreadable)
            if mismatched:
                write_message(b"WARNING: %d computed digest(s) did NOT match\n" % mismatched)
        succeeded = all_lists_read and not unreadable and not mismatched and not (strict and malformed)
        run.status = 0 if succeeded else 1

    return Run(lines)


def _shown(name: Optional[bytes]) -> bytes:
    return b"<STDIN>" if name is None else name


def _list_ended(end: _ListEnd, verified: int, ignore_missing: bool, write_message: Callable[[bytes], None],
                show: Callable[[bytes], bytes]) -> bool:
    """Whether the list counts as read; the program's message if not."""
    if end.reading is not None:
        write_message(reading_failure_message(end.list_name, end.reading, show))
    elif end.end == "no-entries":
        write_message(b'Error: No properly formatted digest line found in "%s"!\n' % show(_shown(end.list_name)))
    elif verified == 0 and ignore_missing:
        write_message(b'Error: No file listed in "%s" could be verified!\n' % show(_shown(end.list_name)))
    else:
        return True
    return False


def _verdict(item: _Item, reading: Optional[tuple], status: bool, ignore_missing: bool,
             write_message: Callable[[bytes], None], show: Callable[[bytes], bytes]) -> Optional[bytes]:
    """OK, FAILED or FAILED open or read; None for a missing file passed over."""
    if item.dash_holds_the_list:
        if not status:
            write_message(b'WARNING: "-" cannot be read: the list itself is read from standard input\n')
        return b"FAILED open or read"
    # A regular file "-" is likely what the entry meant: a list made of
    # "quenvar -- *" names it so.
    if item.name is None and not status and quenvar.probe(b"-")[0] == "regular":
        write_message(DASH_WARNING)
    if reading is None:
        # A listed FIFO or device could keep the check waiting for ever: it
        # is refused unread.
        reading = _read_here(item, special=False)
    if reading[0] == DIGESTED:
        return b"OK" if reading[1] == item.expected else b"FAILED"
    if ignore_missing and reading[0] == FAILED and reading[1] == errno.ENOENT:
        return None
    if not status:
        write_message(reading_failure_message(item.name, reading, show))
    return b"FAILED open or read"
