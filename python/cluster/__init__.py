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

Each worker reads the files itself with this module: only names, sizes and
digests cross the network, so every worker must see the files under the
same names (a shared file system). Relative names are taken from the
client's working folder. The command

    python3 -m quenvar.cluster [--scheduler tcp://HOST:PORT] [OPTIONS] NAMES...

does the same from the shell; without --scheduler it starts a LocalCluster
of processes on this machine.

Needs Dask's distributed (Debian: python3-distributed)."""
try:
    import distributed as _distributed  # noqa: F401
except ImportError as missing:
    raise ImportError("quenvar.cluster needs Dask's distributed: install python3-distributed "
                      "(Debian), or the distributed package") from missing

from .lists import decode_digest_text, list_lines, parse_list_line
from .run import Run, check_lists, digest_files

__all__ = ["Run", "check_lists", "decode_digest_text", "digest_files", "list_lines", "parse_list_line"]
