// The stress test's set of the digests seen so far.
#include "digest_set.h"

#include <new>

namespace quenvar {
namespace {

// A power of two, and kept one by doubling, so that size - 1 works as the index mask.
constexpr std::size_t FIRST_TABLE_SLOTS = 1024;
constexpr std::uint64_t PLACES = 0xFFFFFFFFu;

std::uint32_t first_four_bytes(const Digest& d) noexcept
{
    return std::uint32_t{d[0]} | std::uint32_t{d[1]} << 8 | std::uint32_t{d[2]} << 16 | std::uint32_t{d[3]} << 24;
}

std::uint32_t key_of(std::uint64_t slot) noexcept
{
    return static_cast<std::uint32_t>(slot);
}

} // namespace

bool DigestSet::insert(const Digest& digest)
{
    // At most half the slots are used, so every probe meets an empty one: 512 digests fit in 1024
    // slots, and the 513th insert grows the table first.
    if (2 * (stored.size() + 1) > slots.size())
        grow();
    const std::uint32_t key = first_four_bytes(digest);
    const std::size_t mask = slots.size() - 1;
    std::size_t at = key & mask;
    for (; slots[at] != 0; at = (at + 1) & mask) {
        // Equal keys only suggest a match; the whole digest decides.
        if (key_of(slots[at]) == key && stored[(slots[at] >> 32) - 1] == digest)
            return false;
    }
    if (stored.size() == PLACES)
        throw std::bad_alloc();
    stored.push_back(digest);
    // The upper half holds the place plus one, so a used slot is never 0, even with key 0.
    slots[at] = static_cast<std::uint64_t>(stored.size()) << 32 | key;
    return true;
}

void DigestSet::grow()
{
    std::vector<std::uint64_t> larger(slots.empty() ? FIRST_TABLE_SLOTS : 2 * slots.size(), 0);
    const std::size_t mask = larger.size() - 1;
    for (std::uint64_t slot : slots) {
        if (slot == 0)
            continue;
        // The key kept in the slot is enough to place it again, without reading the digests.
        std::size_t at = key_of(slot) & mask;
        while (larger[at] != 0)
            at = (at + 1) & mask;
        larger[at] = slot;
    }
    slots.swap(larger);
}

} // namespace quenvar
