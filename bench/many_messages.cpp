// Several messages on one core against one message and against the lane
// limit, all in the same run: the contenders take turns, run after run, and
// each keeps its best run, so that a slow spell of the machine does not fall
// on one of them alone.
//
// Long messages: 16 messages of 64 KiB, one after the other (compute_digest,
// the one-message fast path), through digest_many with 2, 3 and 4 of them side
// by side, and through hash_advance itself (where digest_many leaves long
// messages to the one-message path, this shows why); in bytes per second, and as shares of the best lane-chain rate
// (bench/lane_limit's limit) and of the rate of six chains, which is all one
// message has. Short messages: 4096 lines of 10 bytes, compute_digest one
// after the other and digest_many at each width, in lines per second.
//
//   build/release/bench/many_messages        (wine …/many_messages.exe for the 32-bit build)
#include "fast_path.h"
#include "lane_chains.h"

#include <quenvar/hash.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using namespace quenvar;
using clock_type = std::chrono::steady_clock;

constexpr int RUNS = 15;
constexpr std::size_t LONG_COUNT = 16;
constexpr std::size_t LONG_SIZE = 64 * 1024;
constexpr std::size_t SHORT_COUNT = 4096;
constexpr std::size_t SHORT_SIZE = 10;

std::vector<std::uint8_t> random_bytes(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    std::uint64_t x = 0x2545F4914F6CDD1Dull;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

struct Messages {
    std::vector<std::uint8_t> bytes;
    std::vector<const void*> data;
    std::vector<std::size_t> lengths;
    std::vector<std::uint8_t> digests;

    Messages(std::size_t count, std::size_t size)
        : bytes(random_bytes(count * size)), data(count), lengths(count, size), digests(count * DIGEST_SIZE)
    {
        for (std::size_t i = 0; i < count; ++i)
            data[i] = bytes.data() + i * size;
    }
    std::size_t count() const { return data.size(); }
};

// Seconds of one call of `work`.
template <typename Work>
double seconds_of(Work work)
{
    const auto start = clock_type::now();
    work();
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// One at a time; width 0 means compute_digest on each, 1 to 4 digest_many.
double digest_all(Messages& m, std::size_t width)
{
    return seconds_of([&] {
        if (width == 0) {
            for (std::size_t i = 0; i < m.count(); ++i)
                compute_digest(&m.digests[i * DIGEST_SIZE], m.data[i], m.lengths[i]);
        } else {
            fast_path::digest_many(width, m.count(), m.data.data(), m.lengths.data(), m.digests.data());
        }
        // Each run digests new messages: the first byte of each follows from a digest.
        for (std::size_t i = 0; i < m.count(); ++i)
            m.bytes[i * m.lengths[i]] = m.digests[i * DIGEST_SIZE];
    });
}

// The messages through hash_advance, `width` at a time, whatever their length
// (digest_many may leave long ones to the one-message path).
double advance_all(Messages& m, std::size_t width)
{
    return seconds_of([&] {
        for (std::size_t first = 0; first < m.count(); first += width) {
            HashMessage slots[MAX_MESSAGES_ADVANCED];
            const std::size_t n = std::min(width, m.count() - first);
            for (std::size_t i = 0; i < n; ++i)
                hash_message_start(slots[i], static_cast<const std::uint8_t*>(m.data[first + i]), m.lengths[first + i],
                                   &m.digests[(first + i) * DIGEST_SIZE]);
            // Equal lengths: all end together.
            hash_advance(slots, n);
        }
    });
}

struct Contender {
    const char* name;
    std::size_t width;
    double best_seconds = 1e30;
};

} // namespace

int main()
{
    const auto rows = lane_chains::row_bytes();
    auto chains = lane_chains::counts();
    Messages long_messages(LONG_COUNT, LONG_SIZE), short_messages(SHORT_COUNT, SHORT_SIZE);
    std::vector<Contender> bulk = {{"one message at a time", 0}, {"2 side by side", 2}, {"3 side by side", 3},
                                   {"4 side by side", 4}};
    std::vector<Contender> lines = bulk;
    std::vector<Contender> advanced = {{"2 by hash_advance", 2}, {"3 by hash_advance", 3}, {"4 by hash_advance", 4}};
    for (int run = 0; run < RUNS; ++run) {
        lane_chains::run_each(chains, rows);
        for (Contender& c : bulk)
            c.best_seconds = std::min(c.best_seconds, digest_all(long_messages, c.width));
        for (Contender& c : advanced)
            c.best_seconds = std::min(c.best_seconds, advance_all(long_messages, c.width));
        for (Contender& c : lines)
            c.best_seconds = std::min(c.best_seconds, digest_all(short_messages, c.width));
    }

    const double best_limit = lane_chains::best_of(chains) / LANE_COUNT;
    const double six_chains = chains.front().best / LANE_COUNT;
    std::printf("lane limit (best of 6 to 48 chains): %.1f MB/s; 6 chains: %.1f MB/s; best of %d runs each\n",
                best_limit / 1e6, six_chains / 1e6, RUNS);
    std::printf("this build side by side: %zu messages\n\n", best_message_count());
    std::printf("%zu messages of %zu KiB  %10s %14s %14s %14s\n", LONG_COUNT, LONG_SIZE / 1024, "MB/s",
                "of lane limit", "of 6 chains", "of one message");
    const double one_long = LONG_COUNT * LONG_SIZE / bulk.front().best_seconds;
    std::vector<Contender> all_bulk = bulk;
    all_bulk.insert(all_bulk.end(), advanced.begin(), advanced.end());
    for (const Contender& c : all_bulk) {
        const double rate = LONG_COUNT * LONG_SIZE / c.best_seconds;
        std::printf("%-25s %10.1f %14.3f %14.3f %14.3f\n", c.name, rate / 1e6, rate / best_limit, rate / six_chains,
                    rate / one_long);
    }
    std::printf("\n%zu lines of %zu bytes    %10s %14s\n", SHORT_COUNT, SHORT_SIZE, "M lines/s", "of one at a time");
    const double one_short = SHORT_COUNT / lines.front().best_seconds;
    for (const Contender& c : lines) {
        const double rate = SHORT_COUNT / c.best_seconds;
        std::printf("%-25s %10.3f %14.3f\n", c.name, rate / 1e6, rate / one_short);
    }
}
