"""What the cluster path reaches on this machine: quenvar.cluster.digest_files
on a LocalCluster of 2, 4 and 8 worker processes (one thread each) beside
the program's own `--jobs=N` over the same files, the two taking turns, the
best of a few rounds each; then the cost of a file: files per second over
10,000 empty files, both ways.

    PYTHONPATH=build/release/python /usr/bin/python3 python/bench_cluster.py --program build/release/app/quenvar [--files N] [--mib N] [--rounds N] [--cores LIST] [--workers N,...]

The files are read once before the rounds, so both read from the page
cache. A cluster's start-up is not timed: it is paid once per run of the
command, while a file's cost is paid for every file. With --cores (say
0-3) this process, the cluster it starts (scheduler, workers, their
nannies) and the program all run on those cores alone. The cores and the
load average are printed too: the machine may be shared.
"""
import argparse
import os
import subprocess
import tempfile
import time

from distributed import Client

# Its files, made the same way (this script's folder is on the path).
from bench_threads import make_files

from quenvar.cluster import digest_files
from quenvar.cluster.run import local_cluster

WORKER_COUNTS = [2, 4, 8]
EMPTY_FILES = 10_000


def make_empty_files(folder):
    tree = os.path.join(folder, "empty")
    os.mkdir(tree)
    for i in range(EMPTY_FILES):
        # 100 folders of 100 files: a walk that the workers share.
        sub = os.path.join(tree, f"{i // 100:02}")
        if i % 100 == 0:
            os.mkdir(sub)
        open(os.path.join(sub, f"{i % 100:02}"), "wb").close()
    return tree


def timed(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def cluster_run(client, names, recursive=False):
    def work():
        run = digest_files(names, client, recursive=recursive)
        lines = sum(1 for _ in run)
        assert run.status == 0 and lines > 0
    return work


def program_run(program, jobs, names, recursive=False):
    command = [program, f"--jobs={jobs}", *(["--recursive"] if recursive else []), *names]

    def work():
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return work


def best_of(rounds, contenders):
    """The best time of each contender, the contenders taking turns after a
    warm-up run of each."""
    for work in contenders:
        work()
    best = [float("inf")] * len(contenders)
    for _ in range(rounds):
        for i, work in enumerate(contenders):
            best[i] = min(best[i], timed(work))
    return best


def cores(text):
    """The cores of a list such as 0-3,8."""
    found = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        found.update(range(int(first), int(last or first) + 1))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the quenvar program to compare with")
    parser.add_argument("--files", type=int, default=16)
    parser.add_argument("--mib", type=int, default=32, help="size of each file")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cores", type=cores, help="the cores everything runs on, such as 0-3")
    parser.add_argument("--workers", type=lambda text: [int(n) for n in text.split(",")], default=WORKER_COUNTS,
                        help="the worker counts, such as 2,4,8")
    options = parser.parse_args()
    # Inherited by every process started from here on.
    if options.cores:
        os.sched_setaffinity(0, options.cores)
    on = sorted(os.sched_getaffinity(0))

    with tempfile.TemporaryDirectory() as folder:
        paths = make_files(folder, options.files, options.mib << 20)
        empty = make_empty_files(folder)
        total_mb = options.files * (options.mib << 20) / 1e6
        print(f"{options.files} files of {options.mib} MiB; {EMPTY_FILES} empty files in 100 folders; "
              f"best of {options.rounds}; {len(on)} cores ({on[0]}-{on[-1]} of {os.cpu_count()}); "
              f"load average {os.getloadavg()[0]:.1f}")
        print("workers | cluster MB/s | program --jobs=N MB/s | cluster/program "
              "| cluster files/s | program files/s | cluster/program")
        for workers in options.workers:
            with local_cluster(n_workers=workers, threads_per_worker=1) as cluster, Client(cluster) as client:
                data = best_of(options.rounds, [cluster_run(client, paths),
                                                program_run(options.program, workers, paths)])
                small = best_of(options.rounds, [cluster_run(client, [empty], recursive=True),
                                                 program_run(options.program, workers, [empty], recursive=True)])
            print(f"{workers:7} | {total_mb / data[0]:12.0f} | {total_mb / data[1]:21.0f} | "
                  f"{data[1] / data[0]:15.2f} | {EMPTY_FILES / small[0]:15.0f} | {EMPTY_FILES / small[1]:16.0f} | "
                  f"{small[1] / small[0]:15.2f}", flush=True)
        print(f"load average afterwards {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
