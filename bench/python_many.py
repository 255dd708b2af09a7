"""quenvar.digest_many against a Python loop of quenvar.new(b).digest(), over
the same 1,000,000 distinct buffers of 10 bytes, the two taking turns, the
best of a few rounds each.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_many.py [--count N] [--size N] [--rounds N]
"""
import argparse
import time

import quenvar


def best_seconds(work, rounds, results):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        results.append(work())
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=1_000_000)
    parser.add_argument("--size", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    buffers = [i.to_bytes(args.size, "little") for i in range(args.count)]

    def loop():
        return [quenvar.new(b).digest() for b in buffers]

    def many():
        return quenvar.digest_many(buffers)

    loop_results, many_results = [], []
    loop_best = many_best = float("inf")
    for _ in range(args.rounds):  # turn about
        loop_best = min(loop_best, best_seconds(loop, 1, loop_results))
        many_best = min(many_best, best_seconds(many, 1, many_results))
    assert loop_results[0] == many_results[0]
    print(f"{args.count} buffers of {args.size} bytes, best of {args.rounds} rounds each")
    print(f"Python loop of quenvar.new(b).digest(): {loop_best:.3f} s, {args.count / loop_best / 1e6:.3f} M/s")
    print(f"quenvar.digest_many(buffers):           {many_best:.3f} s, {args.count / many_best / 1e6:.3f} M/s")
    print(f"digest_many over the loop: {loop_best / many_best:.2f}x")


if __name__ == "__main__":
    main()
