"""How much faster threads digest files than one thread: 8 files of 64 MiB
(in the page cache after a first read) digested with hashlib.file_digest and
quenvar.new on a pool of 1, 2, 4 and 8 threads; the best of a few rounds.

    PYTHONPATH=build/release/python /usr/bin/python3 python/bench_threads.py [--files N] [--mib N] [--rounds N]

update() lets other threads run while it digests a piece of 4 KiB or more
(file_digest hands it 256 KiB at a time), so the speed-up is bounded by the
processors that are free, not by the interpreter lock. A run with
hashlib.sha384 beside it shows the same harness with a hash of the standard
library, and --program build/release/app/quenvar times the program's own
worker threads (--jobs=N) on the same files: what native threads reach on
the machine as it is loaded at the time. The contenders take turns, so that
they meet the same load; the load average is printed too.
"""
import argparse
import hashlib
import os
import subprocess
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import quenvar

THREAD_COUNTS = [1, 2, 4, 8]


def make_files(folder, count, size):
    paths = []
    chunk = os.urandom(1 << 20)
    for i in range(count):
        path = os.path.join(folder, f"input-{i}")
        with open(path, "wb") as f:
            for _ in range(size // len(chunk)):
                f.write(chunk)
            f.write(chunk[:size % len(chunk)])
        paths.append(path)
    return paths


def digest_file(path, constructor):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, constructor).hexdigest()


def timed(work):
    start = time.perf_counter()
    digests = work()
    return time.perf_counter() - start, digests


def pool_run(paths, constructor):
    """run(threads) -> (seconds, digests) of a thread pool over the files."""
    def run(threads):
        with ThreadPoolExecutor(threads) as pool:
            return timed(lambda: list(pool.map(lambda path: digest_file(path, constructor), paths)))
    return run


def program_run(paths, program):
    """run(threads) -> (seconds, digests) of the program with --jobs."""
    def run(threads):
        command = [program, "--short", "--lower-case", f"--jobs={threads}", "--", *paths]
        return timed(lambda: subprocess.run(command, check=True, capture_output=True, text=True).stdout.split())
    return run


def measure(runs, rounds):
    """{name: {threads: best seconds}}. Within a round the contenders take
    turns at each thread count, so that a change in the machine's load falls
    on all of them alike."""
    best = {name: {} for name, _ in runs}
    reference = {}
    for _ in range(rounds):
        for threads in THREAD_COUNTS:
            for name, run in runs:
                elapsed, digests = run(threads)
                # The same digests on any number of threads, or the figures mean nothing.
                assert reference.setdefault(name, digests) == digests, f"{name}: digests differ"
                best[name][threads] = min(elapsed, best[name].get(threads, elapsed))
    return best


def report(best, file_count, total_bytes, rounds):
    print(f"\n{file_count} files, {total_bytes / (1 << 20):.0f} MiB in all, best of {rounds} rounds")
    for name, seconds in best.items():
        print(f"\n{name}")
        print(f"{'threads':>7}  {'seconds':>8}  {'MB/s':>8}  {'speed-up':>8}")
        for threads in THREAD_COUNTS:
            print(f"{threads:>7}  {seconds[threads]:>8.3f}  {total_bytes / seconds[threads] / 1e6:>8.1f}"
                  f"  {seconds[1] / seconds[threads]:>8.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=8)
    parser.add_argument("--mib", type=int, default=64, help="size of each file")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--program", help="the quenvar program, timed with --jobs=N on the same files")
    parser.add_argument("--no-sha384", action="store_true", help="leave out the hashlib.sha384 run")
    arguments = parser.parse_args()

    print(f"quenvar from {quenvar.__file__}")
    print(f"{os.cpu_count()} processors; load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    size = arguments.mib << 20
    with tempfile.TemporaryDirectory(prefix="quenvar-threads-") as folder:
        paths = make_files(folder, arguments.files, size)
        for path in paths:  # into the page cache
            digest_file(path, quenvar.new)
        total = size * len(paths)
        runs = [("quenvar.new, a pool of threads", pool_run(paths, quenvar.new))]
        if arguments.program:
            runs.append((f"{arguments.program} --jobs=N", program_run(paths, arguments.program)))
        if not arguments.no_sha384:
            runs.append(("hashlib.sha384, a pool of threads", pool_run(paths, hashlib.sha384)))
        report(measure(runs, arguments.rounds), len(paths), total, arguments.rounds)
    print(f"\nload average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
