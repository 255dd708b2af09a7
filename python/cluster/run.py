"""Digest and check runs on a Dask cluster, with the program's results.

The names go through three stages, each a window of futures waited for in
order, so that memory stays bounded however many files there are: the
workers tell the sizes of named files (in groups of names), a walk lists
the directories of --recursive, and the files are digested in batches sized
by bytes. The client prints each result in its turn, as the program does,
and reads itself only what is no regular file (standard input, a FIFO),
in its turn."""
from __future__ import annotations

import contextlib
import errno
import logging
import os
import stat
import sys
from collections import deque
from dataclasses import dataclass
from typing import Any, BinaryIO, Callable, Iterable, Iterator, Optional, Union

from . import lists as digest_lists
from . import walk, worker

PathName = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# A batch ends once it holds this many bytes or files: large enough that a
# task's own cost is small beside its reading, small enough that the
# workers share a tree evenly.
BATCH_BYTES = 16 << 20
BATCH_FILES = 256
# Names whose sizes one task tells.
SIZE_GROUP = 1024
SIZE_WINDOW = 4


@dataclass
class _Input:
    """One input of a run, in its turn: a file (named, listed or found),
    standard input, what a walk found that is no input, or, in check mode,
    an improperly formatted line and the end of a list."""
    kind: str                          # file stdin special link-to-nothing unreadable lost malformed end
    name: Optional[bytes]
    size: Optional[int] = None
    is_directory: bool = False
    walked: bool = False               # found in a walk, not named
    reading: Optional[tuple] = None    # worker.read_file's result, or ("lost", error)
    error: Any = 0                     # of an unreadable directory
    expected: Optional[bytes] = None   # the listed digest
    dash_holds_the_list: bool = False  # "-" in a list read from standard input
    line_number: int = 0               # of an improperly formatted line
    end: str = ""                      # how a list ended: read no-entries failed


LOST = "lost"
LINK_TO_NOTHING_WARNING = b'WARNING: "%s" is a link to nothing, so it is skipped\n'
SPECIAL_FILE_WARNING = b'WARNING: "%s" is not a regular file, so it is skipped\n'
DASH_WARNING = b'WARNING: A file named "-" is read back as standard input; name it "./-" in lists\n'


def _shown(name: Optional[bytes]) -> bytes:
    return b"<STDIN>" if name is None else name


def reading_failure_message(name: Optional[bytes], reading: tuple, show: Callable[[bytes], bytes] = bytes) -> bytes:
    """The program's message for a failed reading, or the cluster's for a
    file whose task was lost with its workers; `show` gives the name as it
    is written."""
    shown = show(_shown(name))
    kind = reading[0]
    if kind == worker.NOT_OPENED:
        return b'Error: File "%s" could not be opened for reading! [errno: %d]\n' % (shown, reading[1])
    if kind == worker.DIRECTORY:
        return b'Error: File "%s" is a directory!\n' % shown
    if kind == worker.READ_ERROR:
        return b'Error: File "%s" encountered an I/O error!\n' % shown
    if kind == worker.SPECIAL:
        return SPECIAL_FILE_WARNING % shown
    if kind == worker.LINK_TO_NOTHING:
        return LINK_TO_NOTHING_WARNING % shown
    return b'Error: File "%s" could not be digested on the cluster! [%s]\n' % (shown, _error_name(reading[1]))


def _error_name(error: BaseException) -> bytes:
    return type(error).__name__.encode("ascii", "replace")


class _Cluster:
    """The client, and the stages that run on its workers."""

    def __init__(self, client: Any, batch_bytes: int, batch_files: int):
        from distributed import KilledWorker
        self.client = client
        self.lost_errors = (KilledWorker,)
        self.cwd = os.getcwdb()
        self.batch_bytes = batch_bytes
        self.batch_files = batch_files
        threads = sum(client.nthreads().values())
        # As the program's window: every worker has its next batches ready.
        self.window = 4 * max(threads, 2) + 2

    def submit(self, function: Callable, *args: Any) -> Any:
        # Listings and sizes come first: the batches wait for them, and the
        # workers would otherwise run them behind the batches already sent.
        priority = 0 if function is worker.digest_batch else 1
        return self.client.submit(function, self.cwd, *args, pure=False, priority=priority)

    def result(self, future: Any) -> Any:
        """The task's result, or the error that says its workers were lost."""
        try:
            return future.result()
        except self.lost_errors as lost:
            return lost

    def results(self, futures: list) -> list:
        """The results of tasks that have finished, fetched in one call:
        each call waits for the client's own thread, which costs more than
        a small task's result."""
        finished = [f for f in futures if f.status == "finished"]
        fetched = dict(zip((f.key for f in finished), self.client.gather(finished))) if finished else {}
        return [fetched[f.key] if f.key in fetched else self.result(f) for f in futures]

    def cancel(self, futures: Iterable[Any]) -> None:
        futures = [f for f in futures if f is not None]
        if futures:
            with contextlib.suppress(Exception):
                self.client.cancel(futures)

    def in_order(self, groups: Iterator[tuple], window: int) -> Iterator[tuple[list, Any]]:
        """Submits each group (items, function or None, args) and yields
        (items, result) in the groups' order, result None for a group with
        no task. At most `window` groups are held."""
        pending: deque = deque()
        try:
            for items, function, args in groups:
                pending.append((items, None if function is None else self.submit(function, *args)))
                while pending and (len(pending) > window or pending[0][1] is None or pending[0][1].done()):
                    yield from self._head(pending)
            while pending:
                yield from self._head(pending)
        finally:
            self.cancel(future for _, future in pending)

    def _head(self, pending: deque) -> Iterator[tuple[list, Any]]:
        """The first group, waited for, and those after it that are done."""
        count = 1
        while count < len(pending) and (pending[count][1] is None or pending[count][1].done()):
            count += 1
        heads = [pending.popleft() for _ in range(count)]
        futures = [future for _, future in heads if future is not None]
        results = iter(self.results(futures))
        for items, future in heads:
            yield items, None if future is None else next(results)

    def sized(self, inputs: Iterator[_Input]) -> Iterator[_Input]:
        """The inputs with the sizes of their files, told by the workers."""
        groups = _grouped(inputs, lambda item: item.kind == "file" and item.size is None, lambda item: 0, 1,
                          SIZE_GROUP, worker.sizes, lambda group: ([i.name for i in group],))
        for items, result in self.in_order(groups, SIZE_WINDOW):
            if isinstance(result, BaseException):
                # Nothing is known of these files: they are lost as a batch is.
                for item in items:
                    item.kind, item.reading = LOST, (LOST, result)
            elif result is not None:
                for item, (is_directory, size) in zip(items, result):
                    item.is_directory, item.size = is_directory, size
            yield from items

    def expanded(self, inputs: Iterator[_Input]) -> Iterator[_Input]:
        """With --recursive: each named directory stands for its tree."""
        listings = walk.Listings(lambda path, below: self.submit(worker.list_directory, path, below),
                                 lambda futures: [self.listing(result) for result in self.results(futures)])
        try:
            for item in inputs:
                if not (item.kind == "file" and item.is_directory):
                    yield item
                    continue
                for found in walk.walk(item.name, listings):
                    yield _Input(found.kind, found.path, size=found.size, error=found.error, walked=True)
        finally:
            self.cancel(listings.pending())

    @staticmethod
    def listing(result: Any) -> tuple:
        return (result, [], None) if isinstance(result, BaseException) else result

    def digested(self, inputs: Iterator[_Input]) -> Iterator[_Input]:
        """The inputs with their readings: the files in batches on the
        workers, sized by bytes."""
        groups = _grouped(inputs, lambda item: item.kind == "file", lambda item: item.size or 0,
                          self.batch_bytes, self.batch_files, worker.digest_batch,
                          lambda group: ([i.name for i in group], [i.walked for i in group]))
        for items, result in self.in_order(groups, self.window):
            if isinstance(result, BaseException):
                for item in items:
                    item.reading = (LOST, result)
            elif result is not None:
                for item, reading in zip(items, result):
                    item.reading = reading
            yield from items


def _grouped(inputs: Iterator[_Input], takes: Callable[[_Input], bool], weight: Callable[[_Input], int],
             most_weight: int, most_items: int, function: Callable,
             arguments: Callable[[list], tuple]) -> Iterator[tuple[list, Any, tuple]]:
    """The groups of in_order: runs of the inputs that `takes`, each ended
    once it weighs `most_weight` or holds `most_items`, for `function`, and
    each other input alone, with no task."""
    group: list[_Input] = []
    held = 0
    for item in inputs:
        if takes(item):
            group.append(item)
            held += weight(item)
            if held < most_weight and len(group) < most_items:
                continue
        if group:
            yield group, function, arguments(group)
        if not group or group[-1] is not item:
            yield [item], None, ()
        group, held = [], 0
    if group:
        yield group, function, arguments(group)


def _read_in_turn(item: _Input, read_special: bool = True) -> tuple:
    """The reading of what the client reads itself, on its own machine:
    standard input, and a named file that is no regular file unless such
    files are refused."""
    if item.kind == "stdin":
        return worker.read_file(None, in_turn=True)
    if read_special and not item.walked and item.reading[0] == worker.SPECIAL:
        return worker.read_file(item.name, in_turn=True)
    return item.reading


# A walk's file that turned out, when it was opened, to be one that is
# skipped: neither a success nor a failure.
SKIPPED = (worker.SPECIAL, worker.LINK_TO_NOTHING)


class Run:
    """The result lines of a run, in order, as bytes with their line ends;
    the program's messages go to `messages` as they come. `status` is None
    until the last line was taken, then the program's exit status: 0 or 1.
    close() ends the run early and lets the cluster's work go."""

    def __init__(self, lines: Callable[["Run"], Iterator[bytes]]):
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


@contextlib.contextmanager
def _client_for(client: Any) -> Iterator[Any]:
    """The client given, else the default client, else one of a local
    cluster of processes, closed with the run."""
    if client is not None:
        yield client
        return
    from distributed import Client, default_client
    try:
        yield default_client()
        return
    except ValueError:
        pass
    with local_cluster() as cluster, Client(cluster) as local:
        yield local


def local_cluster(**sizes: Any) -> Any:
    """A LocalCluster of processes on this machine that listens on
    loopback only and keeps quiet but for errors; `sizes` as LocalCluster
    takes them (n_workers, threads_per_worker)."""
    from distributed import LocalCluster
    loopback = "127.0.0.1:0"
    return LocalCluster(processes=True, host="127.0.0.1", dashboard_address=None,
                        scheduler_kwargs={"dashboard_address": loopback}, worker_dashboard_address=loopback,
                        silence_logs=logging.ERROR, **sizes)


def _names(paths: Iterable[PathName]) -> list[bytes]:
    return [os.fsencode(path) for path in paths]


def _check_form(form: str) -> None:
    if form not in digest_lists.FORMS:
        raise ValueError(f"form must be one of {', '.join(digest_lists.FORMS)}, not {form!r}")


def digest_files(paths: Iterable[PathName], client: Any = None, *, form: str = "hex", short: bool = False,
                 zero: bool = False, tag: bool = False, recursive: bool = False, keep_going: bool = False,
                 messages: Optional[BinaryIO] = None, line_names: Callable[[bytes], bytes] = bytes,
                 message_names: Callable[[bytes], bytes] = bytes, batch_bytes: int = BATCH_BYTES,
                 batch_files: int = BATCH_FILES) -> Run:
    """The program's digest lines for `paths`, read by the cluster's workers.

    As `quenvar [OPTIONS] NAMES...`: each name as given (str, bytes or a
    path; no names at all: standard input, read here), in order, with the
    program's messages on `messages` (default: standard error); without
    keep_going the first failure ends the run. form is "hex", "lower",
    "base64" or "base85"; short, zero, tag and recursive are the program's
    --short, --zero, --tag and --recursive. client: a distributed.Client;
    None takes the default client, or starts a LocalCluster of processes for
    the run. A file whose task Dask gave up on (its workers died, see
    distributed.scheduler.allowed-failures) is a failed file, named on
    `messages`. line_names and message_names give each name as it is
    written in the lines and the messages: as it is, or as the program
    shows it on a terminal (quenvar.cluster.lists.shown_on_terminal).
    batch_bytes and batch_files bound a batch of files on the workers."""
    _check_form(form)
    if tag and short:
        raise ValueError("tag and short are mutually exclusive")
    names = _names(paths)
    write_message = _message_writer(messages)

    def lines(run: Run) -> Iterator[bytes]:
        with _client_for(client) as connected:
            cluster = _Cluster(connected, batch_bytes, batch_files)
            inputs = iter([_Input("file", name) for name in names] or [_Input("stdin", None)])
            inputs = cluster.sized(inputs)
            if recursive:
                inputs = cluster.expanded(inputs)
            some_succeeded = some_failed = False
            for item in cluster.digested(inputs):
                if item.kind == "special":
                    write_message(SPECIAL_FILE_WARNING % message_names(item.name))
                    continue
                if item.kind == "link-to-nothing":
                    write_message(LINK_TO_NOTHING_WARNING % message_names(item.name))
                    continue
                if item.kind == "unreadable":
                    write_message(_unreadable_directory_message(item, message_names))
                    digested = False
                else:
                    reading = _read_in_turn(item)
                    if item.walked and reading[0] in SKIPPED:
                        write_message(reading_failure_message(item.name, reading, message_names))
                        continue
                    digested = reading[0] == worker.DIGESTED
                    if digested:
                        text = digest_lists.digest_text(reading[1], form)
                        yield digest_lists.digest_line(text, item.name, short=short, zero=zero, tag=tag,
                                                       show=line_names)
                        if item.name is not None and not (zero or short or tag) and \
                                (b"\n" in item.name or b"\r" in item.name):
                            write_message(b"WARNING: A line break in the name above keeps this line from "
                                          b"being read back; use \"--zero\" for such names\n")
                        if item.name == b"-" and not short:
                            write_message(DASH_WARNING)
                    else:
                        write_message(reading_failure_message(item.name, reading, message_names))
                some_succeeded = some_succeeded or digested
                some_failed = some_failed or not digested
                if not digested and not keep_going:
                    break
            succeeded = some_succeeded or not some_failed if keep_going else not some_failed
            run.status = 0 if succeeded else 1

    return Run(lines)


def _unreadable_directory_message(item: _Input, show: Callable[[bytes], bytes]) -> bytes:
    if isinstance(item.error, BaseException):
        return b'Error: Directory "%s" could not be listed on the cluster! [%s]\n' % (
            show(item.name), _error_name(item.error))
    return b'Error: Directory "%s" could not be read! [errno: %d]\n' % (show(item.name), item.error)


def _list_inputs(list_names: list[Optional[bytes]], zero: bool) -> Iterator[_Input]:
    """The entries of each list, read here, with its improperly formatted
    lines and its end."""
    for list_name in list_names:
        if list_name is None:
            stream = open(0, "rb", closefd=False)
        else:
            try:
                stream = open(list_name, "rb")
            except IsADirectoryError:
                yield _Input("end", list_name, end="failed", reading=(worker.DIRECTORY,))
                continue
            except OSError as error:
                yield _Input("end", list_name, end="failed", reading=(worker.NOT_OPENED, error.errno))
                continue
        with stream:
            any_entry = False
            try:
                for line in digest_lists.list_lines(stream, zero):
                    if line.entry is None:
                        yield _Input("malformed", list_name, line_number=line.number)
                        continue
                    any_entry = True
                    name = line.entry.name
                    dash = name == b"-"
                    yield _Input("stdin" if dash else "file", name, expected=line.entry.digest,
                                 dash_holds_the_list=dash and list_name is None)
            except OSError:
                yield _Input("end", list_name, end="failed", reading=(worker.READ_ERROR,))
                continue
        yield _Input("end", list_name, end="read" if any_entry else "no-entries")


def _is_regular_file(name: bytes) -> bool:
    try:
        return stat.S_ISREG(os.stat(name).st_mode)
    except OSError:
        return False


def _read_in_turn_only(list_name: Optional[bytes]) -> bool:
    """Standard input, a FIFO or a device: what reading it takes away is
    gone for whatever else reads it, such as an entry "-" of an earlier
    list."""
    try:
        return list_name is None or not stat.S_ISREG(os.stat(list_name).st_mode)
    except OSError:
        return False


def _checked(cluster: _Cluster, list_names: list[Optional[bytes]], zero: bool) -> Iterator[_Input]:
    """The entries of the lists with their readings, in order. The regular
    files among the lists are read ahead of the results; any other list
    only once every result before it is out."""
    ahead: list[Optional[bytes]] = []
    for list_name in list_names:
        if not _read_in_turn_only(list_name):
            ahead.append(list_name)
            continue
        if ahead:
            yield from cluster.digested(cluster.sized(_list_inputs(ahead, zero)))
            ahead = []
        yield from cluster.digested(cluster.sized(_list_inputs([list_name], zero)))
    if ahead:
        yield from cluster.digested(cluster.sized(_list_inputs(ahead, zero)))


def check_lists(lists: Iterable[PathName], client: Any = None, *, quiet: bool = False, status: bool = False,
                strict: bool = False, warn: bool = False, ignore_missing: bool = False, zero: bool = False,
                messages: Optional[BinaryIO] = None, line_names: Callable[[bytes], bytes] = bytes,
                message_names: Callable[[bytes], bytes] = bytes, batch_bytes: int = BATCH_BYTES,
                batch_files: int = BATCH_FILES) -> Run:
    """The program's check results for the digest lists `lists`, the
    listed files read by the cluster's workers.

    As `quenvar --check [OPTIONS] LISTS...`: "NAME: OK", "NAME: FAILED" or
    "NAME: FAILED open or read" for each listed file, the program's
    messages and closing counts on `messages` (default: standard error),
    every list read whole. A list "-", or no list at all, is standard input.
    The lists themselves are read here, by the client. quiet, status,
    strict, warn, ignore_missing and zero are the program's --quiet,
    --status, --strict, --warn, --ignore-missing and --zero; client,
    line_names, message_names and the batch sizes as for digest_files."""
    list_names = [None if name == b"-" else name for name in _names(lists)] or [None]
    write_message = _message_writer(messages)
    end = b"\0" if zero else b"\n"

    def lines(run: Run) -> Iterator[bytes]:
        malformed = unreadable = mismatched = verified_in_list = 0
        all_lists_read = True
        with _client_for(client) as connected:
            cluster = _Cluster(connected, batch_bytes, batch_files)
            for item in _checked(cluster, list_names, zero):
                if item.kind == "malformed":
                    malformed += 1
                    if warn and not status:
                        write_message(b'WARNING: "%s", line %d: improperly formatted digest line\n'
                                      % (message_names(_shown(item.name)), item.line_number))
                    continue
                if item.kind == "end":
                    if item.end == "failed":
                        write_message(reading_failure_message(item.name, item.reading, message_names))
                        all_lists_read = False
                    elif item.end == "no-entries":
                        write_message(b'Error: No properly formatted digest line found in "%s"!\n'
                                      % message_names(_shown(item.name)))
                        all_lists_read = False
                    elif verified_in_list == 0 and ignore_missing:
                        write_message(b'Error: No file listed in "%s" could be verified!\n'
                                      % message_names(_shown(item.name)))
                        all_lists_read = False
                    verified_in_list = 0
                    continue
                verdict = _verdict(item, status, ignore_missing, write_message, message_names)
                if verdict is None:
                    continue
                if verdict != b"FAILED open or read":
                    verified_in_list += 1
                mismatched += verdict == b"FAILED"
                unreadable += verdict == b"FAILED open or read"
                if not status and not (quiet and verdict == b"OK"):
                    yield line_names(item.name) + b": " + verdict + end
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


def _verdict(item: _Input, status: bool, ignore_missing: bool, write_message: Callable[[bytes], None],
             show: Callable[[bytes], bytes]) -> Optional[bytes]:
    """OK, FAILED or FAILED open or read; None for a missing file passed over."""
    if item.dash_holds_the_list:
        if not status:
            write_message(b'WARNING: "-" cannot be read: the list itself is read from standard input\n')
        return b"FAILED open or read"
    # A regular file "-" is likely what the entry meant: a list made of
    # "quenvar -- *" names it so.
    if item.kind == "stdin" and not status and _is_regular_file(b"-"):
        write_message(DASH_WARNING)
    # A listed FIFO or device could keep the check waiting for ever: it is
    # refused unread.
    reading = _read_in_turn(item, read_special=False)
    if reading[0] == worker.DIGESTED:
        return b"OK" if reading[1] == item.expected else b"FAILED"
    if ignore_missing and reading[0] == worker.NOT_OPENED and reading[1] == errno.ENOENT:
        return None
    if not status:
        write_message(reading_failure_message(None if item.kind == "stdin" else item.name, reading, show))
    return b"FAILED open or read"
