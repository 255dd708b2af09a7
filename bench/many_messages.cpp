// Several messages on one core, on each path this processor runs (the
// build's lanes, AVX2, AVX-512), against one message and against the lane
// limit, all in the same run: the contenders take turns, run after run, and
// each keeps its best run, so that a slow spell of the machine does not fall
// on one of them alone.
//
// Long messages: 16 messages of 64 KiB, one after the other (compute_digest,
// the one-message fast path), and through digest_many with 2, 3 and 4 of
// them side by side and through hash_advance with 4, on each path; in bytes
// per second, and as shares of the rate of six lane chains (bench/lane_limit),
// which is all one message has, and of one message. Short messages: 4096
// lines of 10 bytes, compute_digest one after the other and digest_many on
// each path, in lines per second.
//
//   build/release/bench/many_messages        (wine …/many_messages.exe for the 32-bit build)
#include "engine_path.h"
#include "fast_path.h"
#include "lane_chains.h"

#include <quenvar/hash.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace quenvar;
using fast_path::Path;
using clock_type = std::chrono::steady_clock;

constexpr int RUNS = 15;
constexpr std::size_t LONG_COUNT = 16;
constexpr std::size_t LONG_SIZE = 64 * 1024;
constexpr std::size_t SHORT_COUNT = 4096;
constexpr std::size_t SHORT_SIZE = 10;
constexpr std::size_t LONGEST_LINE = 80;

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
    // Lengths from 1 to `longest` bytes, as lines of text have.
    Messages(std::size_t count, std::size_t longest, bool)
        : bytes(random_bytes(count * longest)), data(count), lengths(count), digests(count * DIGEST_SIZE)
    {
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (std::size_t i = 0; i < count; ++i) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            data[i] = bytes.data() + i * longest;
            lengths[i] = 1 + (x >> 33) % longest;
        }
    }
    std::size_t total() const
    {
        std::size_t bytes = 0;
        for (std::size_t length : lengths)
            bytes += length;
        return bytes;
    }
    std::size_t count() const { return data.size(); }
};

// The messages through hash_advance, `width` at a time; equal lengths, so
// they end together.
void advance_all(Messages& m, std::size_t width)
{
    for (std::size_t first = 0; first < m.count(); first += width) {
        HashMessage slots[MAX_MESSAGES_ADVANCED];
        const std::size_t n = std::min(width, m.count() - first);
        for (std::size_t i = 0; i < n; ++i)
            hash_message_start(slots[i], static_cast<const std::uint8_t*>(m.data[first + i]), m.lengths[first + i],
                               &m.digests[(first + i) * DIGEST_SIZE]);
        while (n != 0 && hash_advance(slots, n) != (1u << n) - 1) {
        }
    }
}

enum class How { one_at_a_time, digest_many, hash_advance };

struct Contender {
    std::string name;
    Path path;
    How how;
    std::size_t width;
    double best_seconds = 1e30;

    // Seconds of one run over `m`.
    double run(Messages& m) const
    {
        fast_path::force_path(path);
        const auto start = clock_type::now();
        if (how == How::one_at_a_time) {
            for (std::size_t i = 0; i < m.count(); ++i)
                compute_digest(&m.digests[i * DIGEST_SIZE], m.data[i], m.lengths[i]);
        } else if (how == How::digest_many) {
            fast_path::digest_many(width, m.count(), m.data.data(), m.lengths.data(), m.digests.data());
        } else {
            advance_all(m, width);
        }
        const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
        // Each run digests new messages: the first byte of each follows from a digest.
        for (std::size_t i = 0; i < m.count(); ++i)
            if (m.lengths[i] != 0)
                *static_cast<std::uint8_t*>(const_cast<void*>(m.data[i])) = m.digests[i * DIGEST_SIZE];
        return seconds;
    }
};

std::vector<Path> available_paths()
{
    std::vector<Path> paths;
    for (Path path : fast_path::ALL_PATHS)
        if (fast_path::path_available(path))
            paths.push_back(path);
    return paths;
}

void measure(std::vector<Contender>& contenders, Messages& m)
{
    for (Contender& c : contenders)
        c.best_seconds = std::min(c.best_seconds, c.run(m));
}

} // namespace

int main()
{
    const Path chosen = fast_path::chosen_path();
    const auto paths = available_paths();
    std::vector<Contender> bulk = {{"one message at a time", Path::lanes, How::one_at_a_time, 1}};
    std::vector<Contender> lines = bulk;
    for (Path path : paths) {
        const std::string name = fast_path::path_name(path);
        for (std::size_t width = 2; width <= MAX_MESSAGES_ADVANCED; ++width)
            bulk.push_back({name + ", " + std::to_string(width) + " side by side", path, How::digest_many, width});
        bulk.push_back({name + ", 4 by hash_advance", path, How::hash_advance, 4});
        fast_path::force_path(path);
        lines.push_back({name + ", digest_many", path, How::digest_many, best_message_count()});
    }

    const auto rows = lane_chains::row_bytes();
    // Six lanes are one message's; the others tell how far more chains go.
    auto chains = lane_chains::search(rows, 3);
    Messages long_messages(LONG_COUNT, LONG_SIZE), short_messages(SHORT_COUNT, SHORT_SIZE),
        text_lines(SHORT_COUNT, LONGEST_LINE, true);
    std::vector<Contender> text = lines;
    for (int run = 0; run < RUNS; ++run) {
        lane_chains::run_each(chains, rows);
        measure(bulk, long_messages);
        measure(lines, short_messages);
        measure(text, text_lines);
    }
    fast_path::force_path(chosen);

    const double six_chains = chains.front().best / LANE_COUNT;
    std::printf("lane limit (%s lanes, best of 6 to %zu in chains): %.1f MB/s; 6 chains: %.1f MB/s; best of %d runs "
                "each\n",
                lane_chains::CHAIN_LANES, chains.back().lanes, lane_chains::best_of(chains) / LANE_COUNT / 1e6,
                six_chains / 1e6, RUNS);
    std::printf("paths:");
    for (Path path : paths)
        std::printf(" %s", fast_path::path_name(path));
    std::printf("; chosen: %s, %zu side by side\n\n", fast_path::path_name(chosen), best_message_count());

    std::printf("%zu messages of %zu KiB     %10s %14s %14s\n", LONG_COUNT, LONG_SIZE / 1024, "MB/s", "of 6 chains",
                "of one message");
    const double one_long = LONG_COUNT * LONG_SIZE / bulk.front().best_seconds;
    for (const Contender& c : bulk) {
        const double rate = LONG_COUNT * LONG_SIZE / c.best_seconds;
        std::printf("%-30s %10.1f %14.3f %14.3f\n", c.name.c_str(), rate / 1e6, rate / six_chains, rate / one_long);
    }
    std::printf("\n%zu lines of %zu bytes         %10s %14s\n", SHORT_COUNT, SHORT_SIZE, "M lines/s",
                "of one at a time");
    const auto print_lines = [](const std::vector<Contender>& contenders) {
        const double one = SHORT_COUNT / contenders.front().best_seconds;
        for (const Contender& c : contenders) {
            const double rate = SHORT_COUNT / c.best_seconds;
            std::printf("%-30s %10.3f %14.3f\n", c.name.c_str(), rate / 1e6, rate / one);
        }
    };
    print_lines(lines);
    std::printf("\n%zu lines of 1 to %zu bytes    %10s %14s\n", SHORT_COUNT, LONGEST_LINE, "M lines/s",
                "of one at a time");
    print_lines(text);
}
