"""Digests and checks of file sets on a Dask cluster, with the program's
results: the same lines, in the same order, with the same messages and
exit status as `quenvar` and `quenvar --check` on one machine.

    from distributed import Client
    from quenvar.cluster import digest_files, check_lists

    client = Client("tcp://scheduler:8786")
    run = digest_files(["/data/tree"], client, recursive=True)
    with open("tree.sums", "wb") as out:
        for line in run:
            out.write(line)
    run.status                     # 0, or 1 as the program's exit status

The client looks at every name and walks every tree with the program's own
code, in its order; each worker reads regular files only, with this
module: only names, sizes and digests cross the network, so every worker
must see the files under the same names (a shared file system). Relative
names are taken from the client's working folder. A file that a worker
sees otherwise than the client (missing, another size) fails, named with
the worker. The command

    python3 -m quenvar.cluster [--scheduler tcp://HOST:PORT] [OPTIONS] NAMES...

does the same from the shell; without --scheduler it takes the scheduler
Dask's configuration names (DASK_SCHEDULER_ADDRESS), else it starts a
LocalCluster of processes on this machine.

For futures of your own, one file each, map the module's function:

    futures = client.map(quenvar.digest_file, paths)   # absolute paths; each: 48 bytes
    digests = client.gather(futures)

Needs Dask's distributed (Debian: python3-distributed)."""
import importlib.util as _importlib_util

# Found, not imported: the command first makes its standard streams whole,
# before Dask opens anything (see command.py).
try:
    _found = _importlib_util.find_spec("distributed") is not None
except ValueError:   # already imported, or refused
    _found = True
if not _found:
    raise ImportError("quenvar.cluster needs Dask's distributed: install python3-distributed "
                      "(Debian), or the distributed package")

from .run import Run, SchedulerLost, SchedulerUnreachable, check_lists, digest_files  # noqa: E402

__all__ = ["Run", "SchedulerLost", "SchedulerUnreachable", "check_lists", "digest_files"]
