"""A process forked while another thread is inside update: the child has
only the forking thread, and must still be able to use the object."""
import os
import select
import signal
import threading

import quenvar

# Long enough that the updating thread spends nearly all its time inside
# update, holding the object's lock without the interpreter lock.
PIECE = bytes(range(256)) * 4096
FORKS = 5
# Only a guard against a child that hangs: a healthy one answers at once.
HANG_GUARD_SECONDS = 120


def child_answer(shared):
    """In a forked child: the object's digest as it found it, then proof that
    it takes updates, digests and copies. Never returns."""
    try:
        found = shared.hexdigest()
        shared.update(b"child")
        shared.copy().digest()
        os.write(1, found.encode("ascii"))
        os._exit(0)
    finally:
        os._exit(70)


def fork_and_read(shared):
    """(status, what the child wrote), or None when it hung."""
    reader, writer = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(reader)
        os.dup2(writer, 1)
        child_answer(shared)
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


def test_child_forked_during_an_update_uses_the_object():
    shared = quenvar.new()
    updates = 0
    first_done = threading.Event()
    stop = threading.Event()

    def hammer():
        nonlocal updates
        while not stop.is_set():
            shared.update(PIECE)
            updates += 1
            first_done.set()

    thread = threading.Thread(target=hammer)
    thread.start()
    try:
        first_done.wait()
        answers = []
        while len(answers) < FORKS and None not in answers:
            answers.append(fork_and_read(shared))
    finally:
        stop.set()
        thread.join()

    # Each child found the state of a whole number of updates: none half
    # absorbed by the thread that the fork left behind.
    prefixes = set()
    prefix = quenvar.new()
    for _ in range(updates + 1):
        prefixes.add(prefix.hexdigest())
        prefix.update(PIECE)
    for answer in answers:
        assert answer is not None, "a child hung on the object's lock"
        status, found = answer
        assert status == 0
        assert found in prefixes
