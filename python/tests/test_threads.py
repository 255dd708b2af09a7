"""Threads: updates run without the interpreter lock, so the object's own
lock is all that keeps its state whole."""
import threading
from concurrent.futures import ThreadPoolExecutor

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
