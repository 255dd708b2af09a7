"""Threads: updates run without the interpreter lock, so the object's own
lock is all that keeps its state whole."""
import os
import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import quenvar

THREADS = 4


def test_threads_digest_their_own_objects(rng, program):
    messages = [rng.randbytes(300_000 + i) for i in range(THREADS)]

    def digest(message):
        hash = quenvar.new()
        for at in range(0, len(message), 8192):
            hash.update(message[at:at + 8192])
        return hash.hexdigest().upper()

    with ThreadPoolExecutor(THREADS) as pool:
        assert list(pool.map(digest, messages)) == program(messages)


def test_threads_sharing_one_object_lose_no_update(program):
    # Every piece is the same, so any order of the updates gives the same
    # input; a torn or lost update gives another digest. Pieces above and
    # below the size that releases the interpreter lock; digest() and copy()
    # run in between.
    pieces = [bytes([0x5A]) * 5000, b"\x5a" * 3]
    rounds = 40
    shared = quenvar.new()
    start = threading.Barrier(THREADS)

    def work():
        start.wait()
        for _ in range(rounds):
            for piece in pieces:
                shared.update(piece)
            shared.digest()
            shared.copy()

    threads = [threading.Thread(target=work) for _ in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    total = b"".join(pieces) * rounds * THREADS
    assert shared.hexdigest().upper() == program([total])[0]


# Daemon threads still hashing, on objects of their own and on a shared one,
# when the interpreter exits: it ends them where they ask for the interpreter
# lock back, which must not abort the process.
DAEMONS_AT_EXIT = """
import threading, quenvar
data = bytes(64 << 10)
shared = quenvar.new()
running = threading.Semaphore(0)
def work(hash):
    hash.update(data)
    running.release()
    while True:
        hash.update(data)
        hash.copy().digest()
for i in range(8):
    threading.Thread(target=work, args=(shared if i % 2 else quenvar.new(),), daemon=True).start()
for _ in range(8):
    running.acquire()
print("exiting")
"""


# AddressSanitizer does not follow the forced unwind that ends such a thread
# (it never calls the hook that a thrown exception does) and reports the
# frames it unwinds as a stack fault; the sanitizer build leaves this out.
@pytest.mark.skipif(os.environ.get("QUENVAR_SANITIZER") == "asan",
                    reason="AddressSanitizer misreads a thread's forced unwind")
def test_daemon_threads_in_update_at_interpreter_exit():
    for _ in range(5):
        result = subprocess.run([sys.executable, "-c", DAEMONS_AT_EXIT], capture_output=True, text=True)
        assert (result.returncode, result.stdout, result.stderr) == (0, "exiting\n", "")
