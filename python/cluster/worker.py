"""What runs on the workers: the regular files of a batch read with the
module, as the program reads them. Only names go out, and only the worker's
address, digests, sizes and error numbers come back."""
from __future__ import annotations

from typing import NamedTuple, Optional, Union

import quenvar


class Readings(NamedTuple):
    """A batch's results: one object, not a bare tuple, which Dask would
    send item by item, each with its own header (200 ms for 20 batches of
    512 files, where the whole takes 5)."""
    address: str                      # the worker's, as the scheduler knows it
    results: list[Union[tuple, int]]  # (digest, bytes read), or the errno of a failure


def on_worker(cwd: bytes, name: bytes) -> bytes:
    """A relative name taken from the client's working folder. An empty
    name stays empty, so that it fails to open as it does for the program."""
    if not name or name.startswith(b"/"):
        return name
    return cwd.rstrip(b"/") + b"/" + name


def read_batch(cwd: bytes, root: Optional[bytes], names: list[bytes]) -> Readings:
    """What reading each name came to, on this worker. Without `root` the names are
    as the user named them (a link followed); with it they are below that
    directory, opened as the program's walk of it opens them, through no
    link to a folder."""
    from distributed import get_worker
    # Read side by side, as the program's workers read files.
    if root is None:
        results = quenvar.read_files([on_worker(cwd, name) for name in names])
    else:
        results = quenvar.read_files(names, root=on_worker(cwd, root))
    return Readings(get_worker().address, results)

