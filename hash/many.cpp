// Several messages side by side: hash_advance and digest_many.
//
// One message is a chain: each step waits for the one before, and its six
// lanes are all the independent work the processor sees. Two to four
// messages interleaved give it two to four times that. Their counter
// positions differ, so the lanes each lane is mixed with are chosen at run
// time: the lanes live in memory and a chosen lane is one load
// (part_between). That costs no multiplications, but on x86-64 it costs more
// than interleaving gains (see BEST_MESSAGE_COUNT in the lanes headers).
//
// A run advances every message by the same number of steps, each in one phase
// throughout: absorbing its bytes or finalising; a run ends where the first
// message changes phase or runs out of input.

#include "fast_path.h"
#include "lanes.h"

#include "quenvar/hash.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

namespace quenvar {
namespace fast_path {
namespace {

constexpr unsigned FIRST_FINAL_ROW = 256;
constexpr unsigned FINAL_STEPS = DIGEST_SIZE;

static_assert(BEST_MESSAGE_COUNT >= 1 && BEST_MESSAGE_COUNT <= MAX_MESSAGES_ADVANCED);

// The lanes of the messages of a run, in memory: the next step's lanes are
// written beside the current ones, and the two change places every step.
using LaneBuffer = std::uint64_t[MAX_MESSAGES_ADVANCED][LANE_COUNT];

// A message while it is advanced, beside its lanes.
struct Progress {
    unsigned position;         // counter of the next step, modulo 256
    const std::uint8_t* data;  // absorbing: its next byte
    unsigned row;              // finalising: the row of its next step
    unsigned final_steps;
    std::uint8_t* digest;
};

// Part P of a step of every message, the messages in turn.
template <std::size_t P, std::size_t... M>
[[gnu::always_inline]] inline void parts_between(const LaneBuffer& current, LaneBuffer& next,
                                                 const std::uint8_t* const* pick, const unsigned* row,
                                                 std::index_sequence<M...>) noexcept
{
    (part_between<P>(current[M], next[M], pick[M], row[M]), ...);
}

// One step of every message: the same part of each message in turn, so that
// the processor finds the independent work of all of them close together.
// Bit m of `finalising`: message m finalises; it stays so for a whole run, so
// its tests cost next to nothing.
template <std::size_t... M, std::size_t... P>
[[gnu::always_inline]] inline void step_all(const LaneBuffer& current, LaneBuffer& next, Progress* p,
                                            unsigned finalising, std::index_sequence<M...> messages,
                                            std::index_sequence<P...>) noexcept
{
    const std::uint8_t* const pick[] = {tables::PICK_TABLE[p[M].position]...};
    const unsigned row[] = {((finalising >> M) & 1 ? p[M].row : unsigned{*p[M].data++})...};
    (parts_between<P>(current, next, pick, row, messages), ...);
    (
        [&] {
            if ((finalising >> M) & 1) {
                const unsigned e = tables::OUTPUT_ORDER[p[M].final_steps];
                const auto byte = static_cast<std::uint8_t>(next[M][e >> 3] >> (8 * (e & 7)));
                p[M].digest[p[M].final_steps++] = byte;
                p[M].row = byte;
            }
            p[M].position = (p[M].position + 1) % 256;
        }(),
        ...);
}

// `steps` steps of each message, the lanes moving between two buffers.
template <std::size_t COUNT, std::size_t... M>
[[gnu::always_inline]] inline void run_steps(LaneBuffer& lanes, Progress* progress, unsigned finalising,
                                             std::size_t steps, std::index_sequence<M...> messages) noexcept
{
    constexpr auto parts = std::make_index_sequence<PART_COUNT>{};
    alignas(16) LaneBuffer other;
    LaneBuffer* current = &lanes;
    LaneBuffer* next = &other;
    Progress p[COUNT] = {progress[M]...};
    for (; steps != 0; --steps) {
        step_all(*current, *next, p, finalising, messages, parts);
        std::swap(current, next);
    }
    if (current != &lanes)
        ((std::copy_n(other[M], LANE_COUNT, lanes[M])), ...);
    ((progress[M] = p[M]), ...);
}

template <std::size_t COUNT>
[[gnu::noinline]] void run(LaneBuffer& lanes, Progress* progress, unsigned finalising, std::size_t steps) noexcept
{
    run_steps<COUNT>(lanes, progress, finalising, steps, std::make_index_sequence<COUNT>{});
}

using RunFunction = void (*)(LaneBuffer&, Progress*, unsigned, std::size_t) noexcept;

// RUNS[count], for 1 to MAX_MESSAGES_ADVANCED messages.
constexpr RunFunction RUNS[MAX_MESSAGES_ADVANCED + 1] = {nullptr, &run<1>, &run<2>, &run<3>, &run<4>};
static_assert(MAX_MESSAGES_ADVANCED == 4);

unsigned advance_together(HashMessage* messages, std::size_t count) noexcept
{
    alignas(16) LaneBuffer lanes;
    Progress progress[MAX_MESSAGES_ADVANCED];
    for (std::size_t m = 0; m < count; ++m) {
        const HashMessage& message = messages[m];
        std::copy_n(message.state.lanes, LANE_COUNT, lanes[m]);
        progress[m] = {message.state.counter, message.data,
                       message.final_steps == 0 ? FIRST_FINAL_ROW : message.digest[message.final_steps - 1],
                       message.final_steps, message.digest};
    }
    const RunFunction run_count = RUNS[count];
    unsigned waiting = 0;
    while (waiting == 0) {
        unsigned finalising = 0;
        std::size_t steps = std::numeric_limits<std::size_t>::max();
        for (std::size_t m = 0; m < count; ++m) {
            const HashMessage& message = messages[m];
            const std::size_t absorbed = static_cast<std::size_t>(progress[m].data - message.data);
            if (absorbed < message.length) {
                steps = std::min(steps, message.length - absorbed);
            } else if (message.digest == nullptr || progress[m].final_steps == FINAL_STEPS) {
                waiting |= 1u << m;
            } else {
                finalising |= 1u << m;
                steps = std::min<std::size_t>(steps, FINAL_STEPS - progress[m].final_steps);
            }
        }
        if (waiting == 0)
            run_count(lanes, progress, finalising, steps);
    }
    for (std::size_t m = 0; m < count; ++m) {
        HashMessage& message = messages[m];
        std::copy_n(lanes[m], LANE_COUNT, message.state.lanes);
        message.state.counter = static_cast<std::uint8_t>(progress[m].position);
        message.length -= static_cast<std::size_t>(progress[m].data - message.data);
        message.data = progress[m].data;
        message.final_steps = static_cast<std::uint8_t>(progress[m].final_steps);
    }
    return waiting;
}

// One message alone: the one-message fast path.
void advance_alone(HashMessage& m) noexcept
{
    if (m.length != 0) {
        absorb(m.state, m.data, m.length);
        m.data += m.length;
        m.length = 0;
    }
    if (m.digest != nullptr && m.final_steps == 0) {
        finalise(m.state, m.digest);
        m.final_steps = FINAL_STEPS;
    }
    // A finalisation begun beside other messages ends as it began.
    if (m.digest != nullptr && m.final_steps < FINAL_STEPS)
        advance_together(&m, 1);
}

// The digests of `count` messages, message(i) giving the bytes of message i
// as a pointer and a length, `width` of them side by side. A slot takes the
// next message as soon as its own ends; when none is left, the last slot
// moves into its place.
template <typename Message>
void digest_many_with(std::size_t width, std::size_t count, Message message, std::uint8_t* digests) noexcept
{
    width = std::clamp<std::size_t>(width, 1, MAX_MESSAGES_ADVANCED);
    HashMessage slots[MAX_MESSAGES_ADVANCED];
    std::size_t next = 0, active = 0;
    if (width == 1) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto [data, length] = message(i);
            compute_digest(digests + i * DIGEST_SIZE, data, length);
        }
        return;
    }
    const auto take_next = [&](HashMessage& slot) {
        const auto [data, length] = message(next);
        hash_message_start(slot, static_cast<const std::uint8_t*>(data), length, digests + next * DIGEST_SIZE);
        ++next;
    };
    for (; active < width && next < count; ++active)
        take_next(slots[active]);
    while (active > 0) {
        const unsigned waiting = hash_advance(slots, active);
        for (std::size_t m = active; m-- > 0;) {
            if (((waiting >> m) & 1) == 0)
                continue;
            if (next < count)
                take_next(slots[m]);
            else
                slots[m] = slots[--active];
        }
    }
}

} // namespace

void digest_many(std::size_t width, std::size_t count, const void* const* data, const std::size_t* lengths,
                 std::uint8_t* digests) noexcept
{
    digest_many_with(
        width, count, [&](std::size_t i) { return std::pair{data[i], lengths[i]}; }, digests);
}

} // namespace fast_path

std::size_t best_message_count() noexcept
{
    return fast_path::BEST_MESSAGE_COUNT;
}

unsigned hash_advance(HashMessage* messages, std::size_t count) noexcept
{
    if (count <= 1) {
        if (count == 1)
            fast_path::advance_alone(messages[0]);
        return count;
    }
    return fast_path::advance_together(messages, std::min(count, MAX_MESSAGES_ADVANCED));
}

void digest_many(std::size_t count, const void* const* data, const std::size_t* lengths,
                 std::uint8_t* digests) noexcept
{
    fast_path::digest_many(fast_path::BEST_MESSAGE_COUNT, count, data, lengths, digests);
}

void digest_many(std::span<const std::span<const std::byte>> messages, std::span<Digest> digests) noexcept
{
    fast_path::digest_many_with(
        fast_path::BEST_MESSAGE_COUNT, messages.size(),
        [&](std::size_t i) { return std::pair{static_cast<const void*>(messages[i].data()), messages[i].size()}; },
        reinterpret_cast<std::uint8_t*>(digests.data()));
}

} // namespace quenvar
