// The machine's rate of 64-bit multiplications, and from it the speed limit of
// the hash on one message.
//
// What limits one message: every input byte is one step; a step is six lanes,
// each lane three multiplications that depend on one another, and the lanes of
// a step depend on the lanes of the step before. Within a step the six lanes
// are independent, so the multiplier can be kept busy, but nothing lets steps
// overlap beyond that. No implementation can therefore digest one message
// faster than (multiplications per second) / 18 bytes per second.
//
// What is measured: eight independent chains of dependent multiplications,
// interleaved. Each chain alone would measure the latency of a multiplication;
// eight chains cover that latency on every machine we know of, so the loop runs
// at the multiplier's throughput, which is the rate that bounds the six
// independent lanes of a step. An empty asm statement after each product keeps
// the compiler from merging the products of a chain into one multiplication by
// a power of the constant.
//
// Output, one "name value" pair a line:
//   multiplications_per_second  the best of several runs
//   limit_bytes_per_second      the above divided by 18
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int MULTIPLICATIONS_PER_STEP = 18;
constexpr long ROUNDS = 50'000'000;
constexpr int CHAINS = 8;
constexpr int PRODUCTS_PER_ROUND = 2 * CHAINS;
constexpr int RUNS = 7;

#define QUENVAR_TIMES(x)                                                                                               \
    x *= multiplier;                                                                                                   \
    asm volatile("" : "+r"(x))

double multiplications_per_second(std::uint64_t multiplier)
{
    std::uint64_t c0 = 1, c1 = 2, c2 = 3, c3 = 4, c4 = 5, c5 = 6, c6 = 7, c7 = 8;
    const auto start = std::chrono::steady_clock::now();
    for (long round = 0; round < ROUNDS; ++round) {
        QUENVAR_TIMES(c0); QUENVAR_TIMES(c1); QUENVAR_TIMES(c2); QUENVAR_TIMES(c3);
        QUENVAR_TIMES(c4); QUENVAR_TIMES(c5); QUENVAR_TIMES(c6); QUENVAR_TIMES(c7);
        QUENVAR_TIMES(c0); QUENVAR_TIMES(c1); QUENVAR_TIMES(c2); QUENVAR_TIMES(c3);
        QUENVAR_TIMES(c4); QUENVAR_TIMES(c5); QUENVAR_TIMES(c6); QUENVAR_TIMES(c7);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(ROUNDS) * PRODUCTS_PER_ROUND / seconds;
}

} // namespace

int main()
{
    // Read through a volatile so that the multiplier is not a known constant.
    volatile std::uint64_t multiplier_source = 0x9DDFEA08EB382D69ull;
    const std::uint64_t multiplier = multiplier_source;
    double best = 0;
    for (int run = 0; run < RUNS; ++run) {
        const double rate = multiplications_per_second(multiplier);
        if (rate > best)
            best = rate;
    }
    std::printf("multiplications_per_second %.4e\n", best);
    std::printf("limit_bytes_per_second %.4e\n", best / MULTIPLICATIONS_PER_STEP);
}
