"""The command `python3 -m quenvar.cluster`: the program's digest and check
modes on a Dask cluster, with the program's options, option rules, output
and exit status. Standard output is byte for byte the program's."""
from __future__ import annotations

import contextlib
import errno
import logging
import os
import signal
import sys
import time
import warnings
from dataclasses import dataclass
from typing import Callable, Optional

from .lists import shown_on_terminal

COMMAND = b"python3 -m quenvar.cluster"

HELP = b"""Usage:
   python3 -m quenvar.cluster [--scheduler tcp://HOST:PORT] [OPTIONS] [<FILE_1> ... <FILE_N>]

Digests the files on the workers of a Dask cluster and prints what quenvar
prints for them; without --scheduler the one Dask's configuration names
(DASK_SCHEDULER_ADDRESS), else a local cluster of processes.

Options:
   --scheduler ADDR  The scheduler of the cluster to run on (also --scheduler=ADDR)
   --timeout SECS    Wait this long for the scheduler to answer (default: Dask's connect timeout)
   --jobs[=N]        Without --scheduler: N local worker processes (default: one per processor)
   --keep-going      Try to proceed with the remaining files, if a file has failed
   --short           Print the digest in short format (no file names)
   --lower-case      Print the digest in lower-case letters (default: upper-case)
   --base64          Print the digest in Base64 format (default: Hex format)
   --base85          Print the digest in Base85 format (default: Hex format)
   --tag             Print tagged lines: QUENVAR384 (NAME) = DIGEST
   --zero            End each result line with NUL; lists are read as NUL-terminated entries
   --recursive       A named directory stands for the files in its tree
   --check           Verify the files named in the given digest lists
   --quiet           With --check: no line for a file that is OK
   --status          With --check: no output; the exit status tells
   --strict          With --check: an improperly formatted line fails the run
   --warn            With --check: a warning for each improperly formatted line
   --ignore-missing  With --check: pass over listed files that do not exist
   --benchmark       Measure the overall time required for the operation
   --help            Print help screen and exit

If *no* input file is specified, data is read from the standard input (stdin)
"""

FLAGS = {
    b"keep-going": "keep_going", b"short": "short", b"lower-case": "lower_case", b"check": "check",
    b"quiet": "quiet", b"status": "status", b"strict": "strict", b"warn": "warn",
    b"ignore-missing": "ignore_missing", b"zero": "zero", b"tag": "tag", b"recursive": "recursive",
    b"benchmark": "benchmark", b"help": "help",
}
CHECK_ONLY = (b"quiet", b"status", b"strict", b"warn", b"ignore-missing")
# The program's options that have no meaning here: one-process reports, and
# a status line that a cluster run does not draw.
NOT_TAKEN = (b"version", b"self-test", b"stress", b"progress")
MAX_JOBS = 256


@dataclass
class Settings:
    keep_going: bool = False
    short: bool = False
    lower_case: bool = False
    base64: bool = False
    base85: bool = False
    check: bool = False
    quiet: bool = False
    status: bool = False
    strict: bool = False
    warn: bool = False
    ignore_missing: bool = False
    zero: bool = False
    tag: bool = False
    recursive: bool = False
    benchmark: bool = False
    help: bool = False
    jobs: int = 0
    scheduler: Optional[str] = None
    timeout: Optional[float] = None
    names: tuple = ()

    @property
    def form(self) -> str:
        if self.base64:
            return "base64"
        if self.base85:
            return "base85"
        return "lower" if self.lower_case else "hex"


class OptionError(Exception):
    """A rejected command line; the message is the program's text."""


def _shown_argument(argument: bytes) -> bytes:
    return _names_on(sys.stderr)(argument)


def _jobs(argument: bytes, value: bytes) -> int:
    if value.isdigit() and 1 <= int(value) <= MAX_JOBS:
        return int(value)
    raise OptionError(b'Error: Option "%s" needs a number of jobs from 1 to %d!\n'
                      % (_shown_argument(argument), MAX_JOBS))


def _seconds(shown: bytes, value: bytes) -> float:
    with contextlib.suppress(ValueError):
        seconds = float(value)
        if 0 < seconds < float("inf"):
            return seconds
    raise OptionError(b'Error: Option "%s" needs a number of seconds greater than 0!\n' % _shown_argument(shown))


def parse(arguments: list[bytes]) -> Settings:
    """The program's option rules: options first, matched without regard to
    letter case; the first argument not starting with "--", or the one
    after a lone "--", starts the names."""
    settings = Settings()
    index = 0
    while index < len(arguments):
        argument = arguments[index]
        if not argument.startswith(b"--"):
            break
        index += 1
        if argument == b"--":
            break
        option, equals, value = argument[2:].lower().partition(b"=")
        if option == b"jobs" and equals:
            settings.jobs = _jobs(argument, argument[7:])
        elif option == b"scheduler" and equals:
            settings.scheduler = os.fsdecode(argument[12:])
        elif option == b"timeout" and equals:
            settings.timeout = _seconds(argument, argument[10:])
        elif equals:
            raise _unknown(argument)
        elif option == b"jobs":
            settings.jobs = min(os.cpu_count() or 1, MAX_JOBS)
        elif option == b"scheduler":
            if index == len(arguments):
                raise OptionError(b'Error: Option "%s" needs the address of a scheduler!\n' % _shown_argument(argument))
            settings.scheduler = os.fsdecode(arguments[index])
            index += 1
        elif option == b"timeout":
            if index == len(arguments):
                raise OptionError(b'Error: Option "%s" needs a number of seconds greater than 0!\n'
                                  % _shown_argument(argument))
            settings.timeout = _seconds(argument, arguments[index])
            index += 1
        elif option in (b"base64", b"base85"):
            setattr(settings, option.decode(), True)
        elif option in FLAGS:
            setattr(settings, FLAGS[option], True)
        elif option in NOT_TAKEN:
            raise OptionError(b'Error: Option "%s" is not taken by %s!\n' % (_shown_argument(argument), COMMAND))
        else:
            raise _unknown(argument)
    settings.names = tuple(arguments[index:])
    _validate(settings)
    return settings


def _unknown(argument: bytes) -> OptionError:
    return OptionError(b'Error: Specified option "%s" is unknown!\n'
                       b'Type "%s --help" for a list of available options...\n' % (_shown_argument(argument), COMMAND))


def _conflict(first: bytes, second: bytes) -> OptionError:
    return OptionError(b'Error: Options "--%s" and "--%s" are mutually exclusive!\n' % (first, second))


def _validate(settings: Settings) -> None:
    """The program's conflicts, in its order, then this command's own."""
    if settings.base64 and settings.base85:
        raise _conflict(b"base64", b"base85")
    if settings.lower_case and (settings.base64 or settings.base85):
        raise _conflict(b"base64" if settings.base64 else b"base85", b"lower-case")
    if not settings.check:
        for option in CHECK_ONLY:
            if getattr(settings, FLAGS[option]):
                raise OptionError(b'Error: Option "--%s" is only valid with "--check"!\n' % option)
    if settings.recursive and settings.check:
        raise _conflict(b"recursive", b"check")
    if settings.tag and (settings.check or settings.short):
        raise _conflict(b"tag", b"check" if settings.check else b"short")
    if settings.jobs and settings.scheduler is not None:
        raise _conflict(b"jobs", b"scheduler")


class _Output:
    """Standard output, flushed after each line as the program's is, and
    standard error behind it, so that both keep their order on one
    terminal. The first failed write of a line is reported once and ends
    the run; a message that could not be written leaves the status 1, as
    the program's does."""

    def __init__(self) -> None:
        self.lost = False
        self.broken_pipe = False
        self.message_lost = False

    def line(self, text: bytes) -> bool:
        try:
            sys.stdout.buffer.write(text)
            sys.stdout.buffer.flush()
            return True
        except OSError as error:
            self._report_lost(error)
            return False

    def message(self, text: bytes) -> None:
        if not self.lost:
            try:
                sys.stdout.buffer.flush()
            except OSError as error:
                self._report_lost(error)
        try:
            _write_all(2, text)
        except OSError:
            self.message_lost = True

    # The interface `messages` of a run asks for.
    def write(self, text: bytes) -> None:
        self.message(text)

    def flush(self) -> None:
        pass

    def _report_lost(self, error: OSError) -> None:
        if self.lost:
            return
        self.lost = True
        # The program is ended by SIGPIPE there, without a word; this
        # interpreter ignores the signal, so the run ends first, and then
        # the process as the program's would (see main).
        self.broken_pipe = error.errno == errno.EPIPE
        # Nothing more reaches the lost stream, not even at the interpreter's
        # exit, which would complain of it.
        with contextlib.suppress(OSError):
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, sys.stdout.fileno())
            os.close(null)
        if not self.broken_pipe:
            self.message(b"Error: Failed to write to the standard output! [errno: %d]\n" % (error.errno or 0))


def _write_all(descriptor: int, text: bytes) -> None:
    view = memoryview(text)
    while view:
        view = view[os.write(descriptor, view):]


def _hold_missing_standard_descriptors() -> None:
    """As the program does: a standard descriptor the process was started
    without is held on the null device, opened against its direction (0
    write-only, 1 and 2 read-only), so that no file or socket opened later
    takes its number, and its reads and writes fail with EBADF as on a
    closed descriptor. The interpreter then has streams for 1 and 2 again."""
    for descriptor, direction in enumerate((os.O_WRONLY, os.O_RDONLY, os.O_RDONLY)):
        try:
            os.fstat(descriptor)
            continue
        except OSError:
            pass
        held = os.open(os.devnull, direction)
        if held != descriptor:
            os.dup2(held, descriptor)
            os.close(held)
    if sys.stdout is None:
        sys.stdout = open(1, "w", closefd=False)
    if sys.stderr is None:
        sys.stderr = open(2, "w", closefd=False)


def _quiet_libraries() -> None:
    """The command's messages are all that reaches standard error: Dask's
    own logging, and its warnings, say nothing."""
    logging.disable(logging.CRITICAL)
    warnings.simplefilter("ignore")


@contextlib.contextmanager
def _client(settings: Settings):
    from .run import configured_address, connect, local_cluster
    address = settings.scheduler
    # --jobs asks for a local cluster, whatever the configuration names.
    if address is None and not settings.jobs:
        address = configured_address()
    if address is not None:
        with connect(address, settings.timeout) as client:
            yield client
        return
    from distributed import Client
    sizes = {"n_workers": settings.jobs, "threads_per_worker": 1} if settings.jobs else {}
    with local_cluster(silence_logs=logging.CRITICAL, **sizes) as cluster, \
            Client(cluster, set_as_default=False, **_timeout(settings)) as client:
        yield client


def _timeout(settings: Settings) -> dict:
    return {} if settings.timeout is None else {"timeout": settings.timeout}


def _names_on(stream) -> Callable[[bytes], bytes]:
    """How names are written to a stream: on a terminal with their control
    characters escaped, as the program writes them; else as they are."""
    return shown_on_terminal if stream.isatty() else bytes


def _run(settings: Settings, client, output: _Output):
    from .run import check_lists, digest_files
    names = dict(messages=output, line_names=_names_on(sys.stdout), message_names=_names_on(sys.stderr))
    # No names: standard input, as the program reads it.
    inputs = settings.names or (None,)
    if settings.check:
        return check_lists(inputs, client, quiet=settings.quiet, status=settings.status,
                           strict=settings.strict, warn=settings.warn, ignore_missing=settings.ignore_missing,
                           zero=settings.zero, **names)
    return digest_files(inputs, client, form=settings.form, short=settings.short, zero=settings.zero,
                        tag=settings.tag, recursive=settings.recursive, keep_going=settings.keep_going, **names)


def run(settings: Settings, output: _Output) -> int:
    start = time.monotonic()
    with _client(settings) as client:
        results = _run(settings, client, output)
        for line in results:
            if not output.line(line):
                results.close()
                break
    if settings.benchmark:
        output.message(b"Operation took %.1f second(s).\n" % (time.monotonic() - start))
    return 1 if output.lost or output.message_lost else results.status


def _scheduler_message(lost) -> bytes:
    from .run import SchedulerUnreachable
    address = _names_on(sys.stderr)(os.fsencode(lost.address))
    if isinstance(lost, SchedulerUnreachable):
        if lost.timeout is None:
            return b'Error: "%s" is no address of a scheduler!\n' % address
        return b'Error: No scheduler answered at "%s" within %g second(s)!\n' % (address, lost.timeout)
    return b'Error: The connection to the scheduler at "%s" was lost!\n' % address


def main(argv: list[str]) -> int:
    _hold_missing_standard_descriptors()
    output = _Output()
    try:
        settings = parse([os.fsencode(argument) for argument in argv])
    except OptionError as error:
        output.message(error.args[0])
        return 1
    if settings.help:
        output.message(HELP)
        return 1 if output.message_lost else 0
    _quiet_libraries()
    from .run import SchedulerLost
    try:
        status = run(settings, output)
    except KeyboardInterrupt:
        return 130
    except SchedulerLost as lost:
        output.message(_scheduler_message(lost))
        return 1
    except Exception as error:   # as the program's guard: reported, status -1
        output.message(b"\nEXCEPTION: %s\n" % str(error).encode("utf-8", "replace"))
        return 255
    if output.broken_pipe:
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGPIPE)
    return status
