"""The cost of one call: new(data).digest() of a short input beside
hashlib.sha384(data).digest(), in the same process, the two taking turns,
best of several rounds.

    PYTHONPATH=build/release/python /usr/bin/python3 python/bench_call.py

For a short input nearly all of the time is the hash's own steps (a 10-byte
input takes 58: one a byte and 48 to finish), the rest what the call itself
costs (arguments, the object, its lock); this shows the two together beside
the standard library's. Pin it to one processor (taskset -c N) on a busy
machine."""
import argparse
import hashlib
import timeit

import quenvar


def best_times(contenders, data, rounds, calls):
    """{name: best nanoseconds per call}; each round runs every contender once."""
    timers = {name: timeit.Timer("make(data).digest()", globals={"make": make, "data": data})
              for name, make in contenders.items()}
    for timer in timers.values():  # warm-up
        timer.timeit(calls // 10)
    best = dict.fromkeys(timers, float("inf"))
    for _ in range(rounds):
        for name, timer in timers.items():
            best[name] = min(best[name], timer.timeit(calls) / calls * 1e9)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[10, 1000], help="input sizes in bytes")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--calls", type=int, default=200_000, help="calls per round")
    arguments = parser.parse_args()
    contenders = {"quenvar.new": quenvar.new, "hashlib.sha384": hashlib.sha384}
    print(f"best of {arguments.rounds} rounds of {arguments.calls} calls, ns per make(data).digest()")
    print(f"{'bytes':>6} {'quenvar.new':>12} {'hashlib.sha384':>15} {'ratio':>6}")
    for size in arguments.sizes:
        data = bytes(range(256)) * (size // 256) + bytes(range(size % 256))
        best = best_times(contenders, data, arguments.rounds, arguments.calls)
        ours, theirs = best["quenvar.new"], best["hashlib.sha384"]
        print(f"{size:>6} {ours:>12.0f} {theirs:>15.0f} {ours / theirs:>6.2f}")


if __name__ == "__main__":
    main()
