// Measures how the digest responds to a one-bit change of the input.
//
// For each message length, random messages are drawn and one random input bit
// is flipped; the tool reports how many of the 384 digest bits change on
// average (ideal: 192) and, for each digest bit, how often it flipped (ideal:
// one half), as the largest deviation from one half. For 1-byte messages all
// 1,024 pairs one bit apart are tried, for 2-byte messages all 524,288, and the
// deviation is judged in standard errors of a fair coin. Usage: diffusion [TRIALS] (default 100000).
#include <quenvar/hash.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using quenvar::DIGEST_SIZE;
constexpr int DIGEST_BITS = 8 * DIGEST_SIZE;

struct Tally {
    long long pairs = 0;
    long long changed_bits = 0;
    std::vector<long long> per_bit = std::vector<long long>(DIGEST_BITS, 0);

    void add(const std::uint8_t* a, const std::uint8_t* b)
    {
        ++pairs;
        for (int i = 0; i < DIGEST_BITS; ++i)
            if (((a[i / 8] ^ b[i / 8]) >> (i % 8)) & 1) {
                ++changed_bits;
                ++per_bit[i];
            }
    }

    // Returns whether the figures are within the given limits.
    bool report(const char* label, double max_deviation_allowed, bool in_standard_errors) const
    {
        const double mean = double(changed_bits) / pairs;
        double worst = 0, lowest = 1, highest = 0;
        for (long long count : per_bit) {
            const double p = double(count) / pairs;
            lowest = std::min(lowest, p);
            highest = std::max(highest, p);
            worst = std::max(worst, std::fabs(p - 0.5));
        }
        const double standard_error = 0.5 / std::sqrt(double(pairs));
        const double judged = in_standard_errors ? worst / standard_error : worst;
        const bool ok = std::fabs(mean - 192) < 1.0 && judged <= max_deviation_allowed;
        std::printf("%-10s %8lld pairs  mean %.3f bits changed (ideal 192)  per-bit p in "
                    "[%.4f, %.4f]  max |p-0.5| %.4f = %.2f standard errors  %s\n",
                    label, pairs, mean, lowest, highest, worst, worst / standard_error,
                    ok ? "ok" : "FAILED");
        return ok;
    }
};

void digest(const std::vector<std::uint8_t>& m, std::uint8_t* out)
{
    quenvar::compute_digest(out, m.data(), m.size());
}

// Every unordered pair of `length`-byte messages one bit apart (length 1 or 2).
bool all_pairs(unsigned length)
{
    Tally tally;
    std::uint8_t a[DIGEST_SIZE], b[DIGEST_SIZE];
    const unsigned bits = 8 * length;
    for (unsigned value = 0; value < (1u << bits); ++value)
        for (unsigned bit = 0; bit < bits; ++bit) {
            const unsigned other = value ^ (1u << bit);
            if (other < value)
                continue;
            const std::uint8_t x[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
            const std::uint8_t y[2] = {std::uint8_t(other), std::uint8_t(other >> 8)};
            quenvar::compute_digest(a, x, length);
            quenvar::compute_digest(b, y, length);
            tally.add(a, b);
        }
    char label[32];
    std::snprintf(label, sizeof label, "%u byte%s*", length, length > 1 ? "s" : "");
    return tally.report(label, 4.5, true);
}

bool random_messages(std::size_t length, long long trials, std::mt19937_64& rng)
{
    Tally tally;
    std::vector<std::uint8_t> message(length);
    std::uint8_t a[DIGEST_SIZE], b[DIGEST_SIZE];
    for (long long t = 0; t < trials; ++t) {
        for (auto& byte : message)
            byte = static_cast<std::uint8_t>(rng());
        digest(message, a);
        const std::size_t bit = rng() % (8 * length);
        message[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        digest(message, b);
        tally.add(a, b);
    }
    char label[32];
    std::snprintf(label, sizeof label, "%zu bytes", length);
    return tally.report(label, 0.01, false);
}

} // namespace

int main(int argc, char** argv)
{
    const long long trials = argc > 1 ? std::atoll(argv[1]) : 100000;
    std::mt19937_64 rng(20261222);
    bool ok = all_pairs(1);
    ok = all_pairs(2) && ok;
    for (std::size_t length : {2u, 16u, 300u})
        ok = random_messages(length, trials, rng) && ok;
    std::printf("(* every pair one bit apart, judged against chance: at most 4.5 standard errors)\n");
    std::printf("%s\n", ok ? "diffusion: all figures within limits" : "diffusion: FAILED");
    return ok ? 0 : 1;
}
