// Timings of the engine and the encoders. Byte rates are reported by the
// library ("bytes_per_second"); the counter "per_step" (time per byte) turns a time into
// steps of the engine, the unit in which the cost of short messages is judged,
// and compute_digest_in_bulk_steps gives that cost directly, measured in one loop.
#include "fast_path.h"

#include <quenvar/encode.h>
#include <quenvar/hash.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace quenvar;

constexpr std::size_t MEBIBYTE = 1 << 20;

std::vector<std::uint8_t> random_bytes(std::size_t length)
{
    std::mt19937_64 rng(42);
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

template <void (*UPDATE)(HashState&, const std::uint8_t*, std::size_t)>
void absorb_mebibyte(benchmark::State& run)
{
    const auto input = random_bytes(MEBIBYTE);
    HashState state;
    hash_init(state);
    for (auto _ : run) {
        UPDATE(state, input.data(), input.size());
        benchmark::DoNotOptimize(state);
    }
    run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * input.size()));
    run.counters["per_step"] = benchmark::Counter(static_cast<double>(run.iterations() * input.size()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 1 MiB in one call: the whole-block path.
void hash_update_1MiB(benchmark::State& run) { absorb_mebibyte<hash_update>(run); }
// The same through the plain step, for comparison.
void hash_update_reference_1MiB(benchmark::State& run) { absorb_mebibyte<hash_update_reference>(run); }

// 1 MiB in pieces of `range(0)` bytes, as the program (8192) and the
// self-test's longest vector (64) hand it over.
void hash_update_1MiB_in_pieces(benchmark::State& run)
{
    const auto input = random_bytes(MEBIBYTE);
    const auto piece = static_cast<std::size_t>(run.range(0));
    HashState state;
    hash_init(state);
    for (auto _ : run) {
        for (std::size_t p = 0; p < input.size(); p += piece)
            hash_update(state, input.data() + p, piece);
        benchmark::DoNotOptimize(state);
    }
    run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * input.size()));
}

// The 48 finalisation steps alone, from states at every counter position.
void hash_final_48_steps(benchmark::State& run)
{
    HashState state;
    hash_init(state);
    std::uint8_t digest[DIGEST_SIZE];
    unsigned position = 0;
    for (auto _ : run) {
        HashState copy = state;
        copy.counter = static_cast<std::uint8_t>(position++);
        hash_final(copy, digest);
        benchmark::DoNotOptimize(digest);
    }
}

void compute_digest_short(benchmark::State& run)
{
    auto line = random_bytes(static_cast<std::size_t>(run.range(0)));
    std::uint8_t digest[DIGEST_SIZE];
    for (auto _ : run) {
        compute_digest(digest, line.data(), line.size());
        benchmark::DoNotOptimize(digest);
        line[0] = digest[0];   // a new message each time, as in the stress test
    }
    run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * line.size()));
}

// compute_digest of a line of `range(0)` bytes in steps' worth of the bulk
// rate, both timed in the same loop, turn about, each keeping its best round,
// so that the figure does not drift with the machine's speed. Counter
// "bulk_steps": the line's time over the time of one step of hash_update on
// 64 KiB.
void compute_digest_in_bulk_steps(benchmark::State& run)
{
    using clock = std::chrono::steady_clock;
    constexpr int LINES = 200;
    constexpr std::size_t BULK = 64 * 1024;
    auto line = random_bytes(static_cast<std::size_t>(run.range(0)));
    const auto bulk = random_bytes(BULK);
    HashState state;
    hash_init(state);
    std::uint8_t digest[DIGEST_SIZE];
    double best_line = 1e9, best_step = 1e9;
    for (auto _ : run) {
        auto start = clock::now();
        for (int i = 0; i < LINES; ++i) {
            compute_digest(digest, line.data(), line.size());
            line[0] = digest[0];
        }
        best_line = std::min(best_line, std::chrono::duration<double>(clock::now() - start).count() / LINES);
        start = clock::now();
        hash_update(state, bulk.data(), bulk.size());
        benchmark::DoNotOptimize(state);
        best_step = std::min(best_step, std::chrono::duration<double>(clock::now() - start).count() / BULK);
    }
    run.counters["line_ns"] = best_line * 1e9;
    run.counters["step_ns"] = best_step * 1e9;
    run.counters["bulk_steps"] = best_line / best_step;
}

template <std::string (*ENCODE)(const std::uint8_t*, std::size_t)>
void encode_digest_text(benchmark::State& run)
{
    const auto digest = random_bytes(DIGEST_SIZE);
    for (auto _ : run)
        benchmark::DoNotOptimize(ENCODE(digest.data(), digest.size()));
}

std::string hex_upper(const std::uint8_t* data, std::size_t length) { return encode_hex(data, length, false); }
std::string hex_lower(const std::uint8_t* data, std::size_t length) { return encode_hex(data, length, true); }

void encode_hex_upper(benchmark::State& run) { encode_digest_text<hex_upper>(run); }
void encode_hex_lower(benchmark::State& run) { encode_digest_text<hex_lower>(run); }
void encode_base64_digest(benchmark::State& run) { encode_digest_text<encode_base64>(run); }
void encode_base85_digest(benchmark::State& run) { encode_digest_text<encode_base85>(run); }

} // namespace

BENCHMARK(hash_update_1MiB);
BENCHMARK(hash_update_reference_1MiB);
BENCHMARK(hash_update_1MiB_in_pieces)->Arg(8192)->Arg(64)->Arg(10);
BENCHMARK(hash_final_48_steps);
BENCHMARK(compute_digest_short)->Arg(1)->Arg(10)->Arg(64);
BENCHMARK(compute_digest_in_bulk_steps)->Arg(1)->Arg(10)->Arg(31)->Arg(32)->Arg(64);
BENCHMARK(encode_hex_upper);
BENCHMARK(encode_hex_lower);
BENCHMARK(encode_base64_digest);
BENCHMARK(encode_base85_digest);
