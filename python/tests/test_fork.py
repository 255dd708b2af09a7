"""A process forked while another thread updates a shared object: the child
has only the forking thread, and finds the object as a whole number of
updates left it, never one half absorbed, and usable."""
import os
import select
import signal
import threading

import pytest

import quenvar

MIB = 1 << 20
# Short pieces are absorbed with the interpreter lock held; from 4 KiB on,
# update lets other threads run meanwhile, and a fork can come in the middle
# of one. The engine takes runs of 256 bytes its own way, so lengths on both
# sides of that are tried in each of the two.
LENGTHS = [base + extra for base in (0, MIB) for extra in (1, 100, 255, 256, 257)] + [MIB]
FORKS = 8
# Only a guard against a child that hangs: a healthy one answers at once.
HANG_GUARD_SECONDS = 120


def child_answer(shared, updates):
    """In a forked child: the object's digest as it found it and the count of
    updates that had returned, then proof that it takes updates, digests and
    copies. Never returns."""
    try:
        found = shared.hexdigest()
        shared.update(b"child")
        shared.copy().digest()
        os.write(1, f"{found} {updates}".encode("ascii"))
        os._exit(0)
    finally:
        os._exit(70)


def fork_and_read(shared, updates):
    """(status, what the child wrote), or None when it hung."""
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(reader)
        os.dup2(writer, 1)
        child_answer(shared, updates())
    os.close(writer)
    answer = b""
    try:
        while True:
            ready, _, _ = select.select([reader], [], [], HANG_GUARD_SECONDS)
            if not ready:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                return None
            block = os.read(reader, 4096)
            if not block:
                break
            answer += block
    finally:
        os.close(reader)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), answer.decode("ascii")


def digests_of_whole_pieces(piece, counts):
    """{count: the digest of that many pieces}, for each count asked for."""
    running = quenvar.new()
    fed = 0
    digests = {}
    for count in sorted(set(counts)):
        running.update(piece * (count - fed))
        fed = count
        digests[count] = running.hexdigest()
    return digests


@pytest.mark.parametrize("length", LENGTHS)
def test_a_child_forked_during_updates_finds_whole_updates(length):
    # Not periodic in 256, so that a state part-way through a piece cannot
    # pass for one at its end.
    piece = bytes((i * 7 + i // 256) & 0xFF for i in range(length))
    shared = quenvar.new()
    updates = 0
    first_done = threading.Event()
    stop = threading.Event()

    def hammer():
        nonlocal updates
        while not stop.is_set():
            shared.update(piece)
            updates += 1
            first_done.set()

    thread = threading.Thread(target=hammer)
    thread.start()
    try:
        first_done.wait()
        answers = []
        while len(answers) < FORKS and None not in answers:
            answers.append(fork_and_read(shared, lambda: updates))
    finally:
        stop.set()
        thread.join()

    assert None not in answers, "a child hung on the object's lock"
    assert [status for status, _ in answers] == [0] * FORKS
    # The count is raised after update returns: at the fork the object holds
    # that many pieces, or one more.
    found = [(digest, int(count)) for digest, count in (answer.split() for _, answer in answers)]
    whole = digests_of_whole_pieces(piece, [n for _, count in found for n in (count, count + 1)])
    torn = [count for digest, count in found if digest not in (whole[count], whole[count + 1])]
    assert not torn, f"{len(torn)} of {FORKS} children found a piece half absorbed"
