// Several messages side by side: hash_advance and digest_many.
//
// One message is a chain: each step waits for the one before, and its six
// lanes are all the independent work the processor sees. Several messages
// give it more, in one of two ways (engine_path.h chooses):
//
// - A vector path (vector_blocks.h): four messages in one register set.
//   They run whole blocks of 256 steps together from counter position 0,
//   where the lane each lane is mixed with is the same for all four. A
//   message joins at its first byte or at any later block boundary; what is
//   left of it that is shorter than a block, and its finalisation, go to the
//   one-message path. Pieces read from a file (8,192 bytes) are whole
//   blocks, so a file stays aligned from one piece to the next.
// - The build's lanes. On 32-bit x86 (SSE2), messages at any counter
//   positions interleave their steps, the lanes in memory, where a lane
//   chosen at run time is one load; with 64-bit registers that costs more
//   than it gains, and the messages run one after the other.

#include "engine_path.h"
#include "fast_path.h"
#include "lanes.h"
#include "vector_blocks.h"

#include "quenvar/hash.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

namespace quenvar {
namespace fast_path {
namespace {

constexpr unsigned FINAL_STEPS = DIGEST_SIZE;

static_assert(BEST_MESSAGE_COUNT >= 1 && BEST_MESSAGE_COUNT <= MAX_MESSAGES_ADVANCED);

// The inputs of digest_many, in either of its forms: message(i) gives the
// bytes of message i.
struct Inputs {
    const void* const* data = nullptr;
    const std::size_t* lengths = nullptr;
    const std::span<const std::byte>* spans = nullptr;

    std::pair<const std::uint8_t*, std::size_t> operator()(std::size_t i) const noexcept
    {
        if (spans != nullptr)
            return {reinterpret_cast<const std::uint8_t*>(spans[i].data()), spans[i].size()};
        return {static_cast<const std::uint8_t*>(data[i]), lengths[i]};
    }
};

unsigned waiting_set(const HashMessage* messages, std::size_t count) noexcept
{
    unsigned waiting = 0;
    for (std::size_t m = 0; m < count; ++m)
        if (hash_message_waits(messages[m]))
            waiting |= 1u << m;
    return waiting;
}

// The rest of a finalisation that began beside other messages, a step at a
// time, each step's row the digest byte before.
void finish_finalisation(HashMessage& m) noexcept
{
    unsigned row = m.digest[m.final_steps - 1];
    for (; m.final_steps < FINAL_STEPS; ++m.final_steps) {
        hash_step(m.state, row);
        const unsigned e = tables::OUTPUT_ORDER[m.final_steps];
        m.digest[m.final_steps] = static_cast<std::uint8_t>(m.state.lanes[e >> 3] >> (8 * (e & 7)));
        row = m.digest[m.final_steps];
    }
}

// One message alone, through its piece and, when its input ends, its
// finalisation: the one-message fast path. Afterwards it waits.
void advance_alone(HashMessage& m) noexcept
{
    if (m.length != 0) {
        absorb(m.state, m.data, m.length);
        m.data += m.length;
        m.length = 0;
    }
    if (m.digest == nullptr || m.final_steps == FINAL_STEPS)
        return;
    if (m.final_steps == 0) {
        finalise(m.state, m.digest);
        m.final_steps = FINAL_STEPS;
    } else {
        finish_finalisation(m);
    }
}

#if QUENVAR_LANES_SIDE_BY_SIDE
// Messages at any counter positions, their steps interleaved in the lanes.
//
// A run advances every message by the same number of steps, each in one
// phase throughout: absorbing its bytes or finalising; a run ends where the
// first message changes phase or runs out of input.

constexpr unsigned FIRST_FINAL_ROW = 256;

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

// RUNS[count], for 2 to MAX_MESSAGES_ADVANCED messages.
constexpr RunFunction RUNS[MAX_MESSAGES_ADVANCED + 1] = {nullptr, nullptr, &run<2>, &run<3>, &run<4>};
static_assert(MAX_MESSAGES_ADVANCED == 4);

// 2 to MAX_MESSAGES_ADVANCED messages.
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

unsigned advance_in_lanes(HashMessage* messages, std::size_t count) noexcept
{
    if (count == 1) {
        advance_alone(messages[0]);
        return 1;
    }
    return advance_together(messages, count);
}
#else
// Every message that does not wait, alone: these lanes run one message
// fastest.
unsigned advance_in_lanes(HashMessage* messages, std::size_t count) noexcept
{
    for (std::size_t m = 0; m < count; ++m)
        advance_alone(messages[m]);
    return waiting_set(messages, count);
}
#endif

// digest_many in the lanes: `width` messages side by side. A slot takes the
// next message as soon as its own ends; when none is left, the last slot
// moves into its place.
void digest_many_in_lanes(std::size_t width, std::size_t count, const Inputs& message, std::uint8_t* digests) noexcept
{
    if (width == 1) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto [data, length] = message(i);
            compute_digest(digests + i * DIGEST_SIZE, data, length);
        }
        return;
    }
    HashMessage slots[MAX_MESSAGES_ADVANCED];
    std::size_t next = 0, active = 0;
    const auto take_next = [&](HashMessage& slot) {
        const auto [data, length] = message(next);
        hash_message_start(slot, data, length, digests + next * DIGEST_SIZE);
        ++next;
    };
    for (; active < width && next < count; ++active)
        take_next(slots[active]);
    while (active > 0) {
        const unsigned waiting = advance_in_lanes(slots, active);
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

#if defined(QUENVAR_VECTOR_PATHS)
using vector_blocks::BLOCK_SIZE;
using vector_blocks::GROUP;

// A vector path: its code, how many messages with a block to absorb make
// the group run faster than they run one after the other (the group takes
// the same time however many of its places are in use), and how many times
// faster than one after the other four short messages of one length run
// together from their first byte to their digests, in hundredths.
struct VectorPath {
    vector_blocks::AbsorbBlocks absorb_blocks;
    vector_blocks::DigestTogether digest_together;
    std::size_t smallest_group;
    unsigned together_gain;
};

// Measured with bench/many_messages, on one core of a processor that has
// both (its one message near the multiplier's limit on x86-64): a group of
// long messages takes the time of about 3.6 single messages with AVX2 on
// x86-64, so only a full group pays; of 1.5 on 32-bit x86 (under Wine); with
// AVX-512, of 1.6 and 0.7. Four lines of 10 bytes together run 1.12 and 2.6
// times as fast as one after the other with AVX2, 1.93 and 3.7 with AVX-512.
#if defined(__x86_64__)
constexpr VectorPath AVX2 = {&avx2::absorb_blocks, &avx2::digest_together, 4, 112};
constexpr VectorPath AVX512 = {&avx512::absorb_blocks, &avx512::digest_together, 2, 193};
#else
constexpr VectorPath AVX2 = {&avx2::absorb_blocks, &avx2::digest_together, 2, 261};
constexpr VectorPath AVX512 = {&avx512::absorb_blocks, &avx512::digest_together, 2, 372};
#endif

// The vector path chosen, or null.
const VectorPath* vector_path() noexcept
{
    switch (chosen_path()) {
    case Path::avx2:
        return &AVX2;
    case Path::avx512:
        return &AVX512;
    case Path::lanes:
        break;
    }
    return nullptr;
}

// The messages of the vector group: the places in use come first.
struct Group {
    vector_blocks::GroupLanes lanes;
    vector_blocks::GroupData data = {};
    std::size_t count = 0;

    // `blocks` blocks of every message in use (at least one). An empty
    // place repeats the first.
    void absorb(const VectorPath& path, std::size_t blocks) noexcept
    {
        for (std::size_t m = count; m < GROUP; ++m) {
            std::copy_n(lanes[0], LANE_COUNT, lanes[m]);
            data[m] = data[0];
        }
        path.absorb_blocks(lanes, data, blocks);
        for (std::size_t m = 0; m < count; ++m)
            data[m] += blocks * BLOCK_SIZE;
    }
};

// Messages shorter than a block, digested four together from their first
// byte to their digests where that pays: a group runs as many steps as its
// longest message needs, so the messages are gathered in batches and sorted
// by length, and four whose steps would fill too little of their group's
// are digested alone.
class ShortMessages {
public:
    explicit ShortMessages(const VectorPath& path) noexcept : path(path) {}
    ShortMessages(const ShortMessages&) = delete;
    ShortMessages& operator=(const ShortMessages&) = delete;

    void add(const std::uint8_t* data, std::size_t length, std::uint8_t* digest) noexcept
    {
        held[count++] = {data, length, digest};
        if (count == BATCH)
            digest_held();
    }

    // The digests of the messages held, which then leave.
    void digest_held() noexcept
    {
        std::sort(held, held + count, [](const Message& a, const Message& b) { return a.length < b.length; });
        std::size_t i = 0;
        for (; i + GROUP <= count; i += GROUP)
            digest_four(held + i);
        for (; i < count; ++i)
            compute_digest(held[i].digest, held[i].data, held[i].length);
        count = 0;
    }

private:
    struct Message {
        const std::uint8_t* data;
        std::size_t length;
        std::uint8_t* digest;
    };

    static constexpr std::size_t BATCH = 64;

    // Four messages, the longest last.
    void digest_four(const Message* four) noexcept
    {
        std::size_t steps = 0;
        for (std::size_t m = 0; m < GROUP; ++m)
            steps += four[m].length + DIGEST_SIZE;
        const std::size_t group_steps = GROUP * (four[GROUP - 1].length + DIGEST_SIZE);
        if (steps * path.together_gain < group_steps * 100) {
            for (std::size_t m = 0; m < GROUP; ++m)
                compute_digest(four[m].digest, four[m].data, four[m].length);
            return;
        }
        const vector_blocks::GroupData data = {four[0].data, four[1].data, four[2].data, four[3].data};
        const std::size_t length[GROUP] = {four[0].length, four[1].length, four[2].length, four[3].length};
        std::uint8_t* const digest[GROUP] = {four[0].digest, four[1].digest, four[2].digest, four[3].digest};
        path.digest_together(data, length, digest);
    }

    const VectorPath& path;
    Message held[BATCH];
    std::size_t count = 0;
};

bool joins_group(const HashMessage& m) noexcept
{
    return m.state.counter == 0 && m.final_steps == 0 && m.length >= BLOCK_SIZE;
}

// hash_advance on a vector path: the messages at a block boundary with a
// block or more to absorb run their whole blocks together, when enough of
// them do, until the first has less than a block left; then each message
// that did not run with them, or has less than a block left, goes on alone.
unsigned advance_in_vectors(const VectorPath& path, HashMessage* messages, std::size_t count) noexcept
{
    Group group;
    std::size_t member[GROUP];
    for (std::size_t m = 0; m < count; ++m)
        if (joins_group(messages[m]))
            member[group.count++] = m;
    bool still_grouped[MAX_MESSAGES_ADVANCED] = {};
    if (group.count >= path.smallest_group) {
        std::size_t blocks = std::numeric_limits<std::size_t>::max();
        for (std::size_t g = 0; g < group.count; ++g) {
            const HashMessage& message = messages[member[g]];
            std::copy_n(message.state.lanes, LANE_COUNT, group.lanes[g]);
            group.data[g] = message.data;
            blocks = std::min(blocks, message.length / BLOCK_SIZE);
        }
        group.absorb(path, blocks);
        for (std::size_t g = 0; g < group.count; ++g) {
            HashMessage& message = messages[member[g]];
            std::copy_n(group.lanes[g], LANE_COUNT, message.state.lanes);
            message.data = group.data[g];
            message.length -= blocks * BLOCK_SIZE;
            still_grouped[member[g]] = message.length >= BLOCK_SIZE;
        }
    }
    for (std::size_t m = 0; m < count; ++m)
        if (!still_grouped[m])
            advance_alone(messages[m]);
    return waiting_set(messages, count);
}

// The end of a message of the group: the rest of its bytes and its
// finalisation on the one-message path.
void finish_alone(const std::uint64_t (&lanes)[LANE_COUNT], const std::uint8_t* data, std::size_t length,
                  std::uint8_t* digest) noexcept
{
    HashState state;
    state.counter = 0;
    std::copy_n(lanes, LANE_COUNT, state.lanes);
    absorb(state, data, length);
    finalise(state, digest);
}

// digest_many on a vector path: up to `width` messages in the group at a
// time. A message shorter than a block goes to the short ones
// (ShortMessages) as it is reached; a place whose message has less than a
// block left finishes it alone and takes the next. Once fewer are left than
// pay for the group (or than `width`, if that is fewer), they finish alone.
void digest_many_in_vectors(const VectorPath& path, std::size_t width, std::size_t count, const Inputs& message,
                            std::uint8_t* digests) noexcept
{
    Group group;
    std::size_t left[GROUP];  // bytes left of each message in the group
    std::size_t index[GROUP]; // which message it is
    std::size_t next = 0;
    ShortMessages shorts(path);
    const auto take_next = [&](std::size_t g) {
        for (; next < count; ++next) {
            const auto [data, length] = message(next);
            if (length < BLOCK_SIZE) {
                shorts.add(data, length, digests + next * DIGEST_SIZE);
                continue;
            }
            std::copy_n(tables::INITIAL_LANES, LANE_COUNT, group.lanes[g]);
            group.data[g] = data;
            left[g] = length;
            index[g] = next++;
            return true;
        }
        return false;
    };
    width = std::min(width, GROUP);
    while (group.count < width && take_next(group.count))
        ++group.count;
    const std::size_t smallest = std::min(path.smallest_group, width);
    while (group.count != 0 && group.count >= smallest) {
        std::size_t blocks = std::numeric_limits<std::size_t>::max();
        for (std::size_t g = 0; g < group.count; ++g)
            blocks = std::min(blocks, left[g] / BLOCK_SIZE);
        group.absorb(path, blocks);
        for (std::size_t g = group.count; g-- > 0;) {
            left[g] -= blocks * BLOCK_SIZE;
            if (left[g] >= BLOCK_SIZE)
                continue;
            finish_alone(group.lanes[g], group.data[g], left[g], digests + index[g] * DIGEST_SIZE);
            if (take_next(g))
                continue;
            // The last place moves into this one.
            const std::size_t last = --group.count;
            std::copy_n(group.lanes[last], LANE_COUNT, group.lanes[g]);
            group.data[g] = group.data[last];
            left[g] = left[last];
            index[g] = index[last];
        }
    }
    for (std::size_t g = 0; g < group.count; ++g)
        finish_alone(group.lanes[g], group.data[g], left[g], digests + index[g] * DIGEST_SIZE);
    shorts.digest_held();
}
#endif

void digest_many_with(std::size_t width, std::size_t count, const Inputs& message, std::uint8_t* digests) noexcept
{
    width = std::clamp<std::size_t>(width, 1, MAX_MESSAGES_ADVANCED);
#if defined(QUENVAR_VECTOR_PATHS)
    if (const VectorPath* path = vector_path()) {
        digest_many_in_vectors(*path, width, count, message, digests);
        return;
    }
#endif
    digest_many_in_lanes(width, count, message, digests);
}

} // namespace

void digest_many(std::size_t width, std::size_t count, const void* const* data, const std::size_t* lengths,
                 std::uint8_t* digests) noexcept
{
    digest_many_with(width, count, Inputs{data, lengths}, digests);
}

bool digest_four_together(Path path, const std::uint8_t* const (&data)[4], const std::size_t (&length)[4],
                          std::uint8_t* const (&digest)[4]) noexcept
{
#if defined(QUENVAR_VECTOR_PATHS)
    static_assert(GROUP == 4);
    const VectorPath* code = path == Path::avx2 ? &AVX2 : path == Path::avx512 ? &AVX512 : nullptr;
    if (code == nullptr || !path_available(path))
        return false;
    const vector_blocks::GroupData group_data = {data[0], data[1], data[2], data[3]};
    code->digest_together(group_data, length, digest);
    return true;
#else
    (void)path, (void)data, (void)length, (void)digest;
    return false;
#endif
}

} // namespace fast_path

std::size_t best_message_count() noexcept
{
    return fast_path::chosen_path() == fast_path::Path::lanes ? fast_path::BEST_MESSAGE_COUNT
                                                              : vector_blocks::GROUP;
}

unsigned hash_advance(HashMessage* messages, std::size_t count) noexcept
{
    count = std::min(count, MAX_MESSAGES_ADVANCED);
    if (const unsigned waiting = fast_path::waiting_set(messages, count); waiting != 0 || count == 0)
        return waiting;
#if defined(QUENVAR_VECTOR_PATHS)
    if (const fast_path::VectorPath* path = fast_path::vector_path())
        return fast_path::advance_in_vectors(*path, messages, count);
#endif
    return fast_path::advance_in_lanes(messages, count);
}

void digest_many(std::size_t count, const void* const* data, const std::size_t* lengths,
                 std::uint8_t* digests) noexcept
{
    fast_path::digest_many(best_message_count(), count, data, lengths, digests);
}

void digest_many(std::span<const std::span<const std::byte>> messages, std::span<Digest> digests) noexcept
{
    fast_path::digest_many_with(best_message_count(), messages.size(), fast_path::Inputs{.spans = messages.data()},
                                reinterpret_cast<std::uint8_t*>(digests.data()));
}

} // namespace quenvar
