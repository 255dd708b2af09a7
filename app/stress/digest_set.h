// The stress test's set of the digests seen so far.
#pragma once

#include <quenvar/hash.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace quenvar {

// Unique digests with an element count, as a standard unordered set of them
// would hold, hashed by their first four bytes read little-endian, nothing
// more: digests are uniform already. Open addressing in a table of a power
// of two slots, at most half of them used, so that a lookup costs one
// masking and about one table read, and a slot (the four bytes and the
// digest's place in the store) is 8 bytes; the digests themselves stay where
// they were stored, so that growing the table moves only slots.
class DigestSet {
public:
    // Stores the digest unless an equal one is there; true when it was stored.
    // Throws std::bad_alloc when memory or the 2^32 - 1 places run out.
    bool insert(const Digest& digest);

    std::size_t size() const noexcept { return stored.size(); }

private:
    void grow();

    std::vector<std::uint64_t> slots; // 0: empty; else (place + 1) << 32 | first four bytes
    std::deque<Digest> stored;
};

} // namespace quenvar
