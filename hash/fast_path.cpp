// The fast absorption and finalisation. What a step computes lives in the
// lanes header chosen below; this file decides which code runs which steps.
//
// Each step is 18 chained-in-threes multiplications and the steps are strictly
// sequential, so the only way to go faster than the plain step is to remove
// everything around the arithmetic: no lanes in memory, no run-time lane
// selection, no loop counters between steps. The counter position modulo 256
// alone decides which lanes are mixed, so a run of steps whose positions are
// known when compiling can be unrolled with the selection resolved by the
// compiler. Such runs start where the counter is a multiple of 64: whole
// 256-step blocks for long inputs, and 64-step runs for input handed over in
// pieces of 64 bytes (the self-test's longest vector). Whatever is left over
// at either end, and the finalisation, whose rows come from the digest bytes
// just produced, take steps that select lanes at run time.

#include "fast_path.h"

#include "lanes.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace quenvar::fast_path {
namespace {

constexpr unsigned BLOCK_STEPS = 256; // one full turn of the counter
constexpr unsigned RUN_STEPS = 64;
constexpr unsigned FIRST_FINAL_ROW = 256;

template <unsigned START, std::size_t... I>
[[gnu::always_inline]] inline void run_fixed(Lanes& l, const std::uint8_t* data, std::index_sequence<I...>) noexcept
{
    (step_fixed<START + I>(l, data[I]), ...);
}

// 64 steps at counter positions START..START + 63.
template <unsigned START>
[[gnu::noinline]] void absorb_run(std::uint64_t* lanes, const std::uint8_t* data) noexcept
{
    Lanes l = load_lanes(lanes);
    run_fixed<START>(l, data, std::make_index_sequence<RUN_STEPS>{});
    store_lanes(l, lanes);
}

using RunFunction = void (*)(std::uint64_t*, const std::uint8_t*) noexcept;

constexpr RunFunction RUNS[BLOCK_STEPS / RUN_STEPS] = {
    &absorb_run<0>, &absorb_run<64>, &absorb_run<128>, &absorb_run<192>};

// `count` blocks of 256 steps, the first at counter position 0. Kept apart
// from the 64-step runs because every call boundary costs about two steps:
// the lanes pass through memory and the next steps cannot overlap the last.
[[gnu::noinline]] void absorb_blocks(std::uint64_t* lanes, const std::uint8_t* data, std::size_t count) noexcept
{
    Lanes l = load_lanes(lanes);
    for (; count != 0; --count, data += BLOCK_STEPS)
        run_fixed<0>(l, data, std::make_index_sequence<BLOCK_STEPS>{});
    store_lanes(l, lanes);
}

// `count` steps from counter position `position`, any alignment.
[[gnu::noinline]] void absorb_steps(std::uint64_t* lanes, unsigned position, const std::uint8_t* data,
                                    std::size_t count) noexcept
{
    Lanes l = load_lanes(lanes);
    for (std::size_t i = 0; i < count; ++i)
        step_any(l, (position + i) % BLOCK_STEPS, data[i]);
    store_lanes(l, lanes);
}

template <std::size_t... I>
[[gnu::always_inline]] inline void finalise_steps(Lanes& l, unsigned position, std::uint8_t* digest,
                                                  std::index_sequence<I...>) noexcept
{
    unsigned row = FIRST_FINAL_ROW;
    ((step_any<tables::OUTPUT_ORDER[I] / 8>(l, (position + I) % BLOCK_STEPS, row),
      digest[I] = state_byte<tables::OUTPUT_ORDER[I]>(l),
      row = digest[I]),
     ...);
}

} // namespace

void absorb(HashState& state, const std::uint8_t* data, std::size_t length) noexcept
{
    unsigned position = state.counter;
    state.counter = static_cast<std::uint8_t>(position + length);

    std::size_t head = (RUN_STEPS - position % RUN_STEPS) % RUN_STEPS;
    if (head > length)
        head = length;
    if (head != 0) {
        absorb_steps(state.lanes, position, data, head);
        data += head;
        length -= head;
        position = (position + static_cast<unsigned>(head)) % BLOCK_STEPS;
    }
    while (length >= RUN_STEPS) {
        if (position == 0 && length >= BLOCK_STEPS) {
            const std::size_t blocks = length / BLOCK_STEPS;
            absorb_blocks(state.lanes, data, blocks);
            data += blocks * BLOCK_STEPS;
            length -= blocks * BLOCK_STEPS;
            continue;
        }
        RUNS[position / RUN_STEPS](state.lanes, data);
        data += RUN_STEPS;
        length -= RUN_STEPS;
        position = (position + RUN_STEPS) % BLOCK_STEPS;
    }
    if (length != 0)
        absorb_steps(state.lanes, position, data, length);
}

void digest_short(std::uint8_t* digest, const std::uint8_t* data, std::size_t length) noexcept
{
    Lanes l = load_lanes(tables::INITIAL_LANES);
    for (std::size_t i = 0; i < length; ++i)
        step_any(l, static_cast<unsigned>(i), data[i]);
    finalise_steps(l, static_cast<unsigned>(length), digest, std::make_index_sequence<DIGEST_SIZE>{});
}

void finalise(HashState& state, std::uint8_t* digest) noexcept
{
    Lanes l = load_lanes(state.lanes);
    finalise_steps(l, state.counter, digest, std::make_index_sequence<DIGEST_SIZE>{});
    store_lanes(l, state.lanes);
    state.counter = static_cast<std::uint8_t>(state.counter + DIGEST_SIZE);
}

} // namespace quenvar::fast_path
