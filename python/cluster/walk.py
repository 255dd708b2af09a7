"""The walk of a tree on the cluster, in the program's order: depth first,
each directory's entries sorted by their bytes, links to directories not
followed. The workers list the directories; the client keeps the order, and
asks for the listings of the directories it will enter next ahead of time,
a bounded number at once."""
from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any, Callable, Iterator

from . import worker

# Listings asked for ahead of the walk, at most.
LOOKAHEAD = 64


@dataclass
class Found:
    """What a walk finds: a file (with its size), a special file, a link to
    nothing, or a directory that could not be read (errno, or the error of
    a lost task)."""
    kind: str            # "file", "special", "link-to-nothing" or "unreadable"
    path: bytes
    size: int = 0
    error: Any = 0


def joined(directory: bytes, name: bytes) -> bytes:
    return directory + name if directory.endswith(b"/") or not directory else directory + b"/" + name


@dataclass
class _Level:
    path: bytes
    entries: list
    next: int = 0         # the entry the walk reaches next
    ahead: int = 0        # the first entry not yet looked at for listing ahead


@dataclass
class Listings:
    """Listings asked for, by path, and those fetched but not yet entered;
    `fetch` waits for one."""
    submit: Callable[[bytes, bool], Any]
    results: Callable[[list], list]
    asked: dict = field(default_factory=dict)
    ready: dict = field(default_factory=dict)

    def ask(self, path: bytes, below: bool = True) -> None:
        if path not in self.asked and path not in self.ready:
            self.asked[path] = self.submit(path, below)

    def fetch(self, path: bytes) -> tuple:
        """Waits for one listing, and takes those that are done with it."""
        if path not in self.ready:
            self.ask(path)
            paths = [path] + [p for p, future in self.asked.items() if p != path and future.done()]
            for done, result in zip(paths, self.results([self.asked.pop(p) for p in paths])):
                self.ready[done] = result
        return self.ready.pop(path)

    def pending(self) -> list:
        return list(self.asked.values())


def _look_ahead(stack: list[_Level], listings: Listings) -> None:
    """Asks for the directories the walk enters soonest: the deepest
    level's next ones first."""
    for level in reversed(stack):
        level.ahead = max(level.ahead, level.next)
        while level.ahead < len(level.entries) and len(listings.asked) + len(listings.ready) < LOOKAHEAD:
            name, kind, _ = level.entries[level.ahead]
            level.ahead += 1
            if kind == worker.SUBDIRECTORY:
                listings.ask(joined(level.path, name))
        if len(listings.asked) + len(listings.ready) >= LOOKAHEAD:
            return


def walk(root: bytes, listings: Listings) -> Iterator[Found]:
    """What the tree under the directory `root` holds, in the program's
    order."""
    stack: list[_Level] = []

    def enter(path: bytes) -> Iterator[Found]:
        error, entries, now = listings.fetch(path)
        if now is not None:
            # No longer a directory since its parent was listed: taken as
            # what it is now.
            yield from found(path, *now)
        elif error:
            yield Found("unreadable", path, error=error)
        else:
            stack.append(_Level(path, entries))
            _look_ahead(stack, listings)

    def found(path: bytes, kind: int, size: int) -> Iterator[Found]:
        if kind == worker.SUBDIRECTORY:
            yield from enter(path)
        elif kind == worker.SPECIAL_FILE:
            yield Found("special", path)
        elif kind == worker.LINK_NOWHERE:
            yield Found("link-to-nothing", path)
        elif kind == worker.FILE:
            yield Found("file", path, size)

    listings.ask(root, below=False)
    yield from enter(root)
    while stack:
        level = stack[-1]
        if level.next == len(level.entries):
            stack.pop()
            continue
        name, kind, size = level.entries[level.next]
        level.next += 1
        yield from found(joined(level.path, name), kind, size)
