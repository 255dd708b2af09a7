// Any split of an input over updates gives the digest of the whole, and the
// one-shot compute_digest agrees with the Digester.
//
// Input: the first byte seeds the split points; the rest is the message.
#include <quenvar/hash.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::uint32_t seed = data[0] * 2654435761u + 1;
    const std::uint8_t* message = data + 1;
    const std::size_t length = size - 1;

    quenvar::Digest whole;
    quenvar::compute_digest(whole.data(), message, length);

    quenvar::Digester pieces;
    std::size_t p = 0;
    while (p < length) {
        seed = seed * 1103515245u + 12345u;
        // Pieces of 0 bytes, a few bytes, and runs past a 256-step block.
        const std::size_t piece = (seed >> 16) % (seed & 0x100 ? 600 : 7);
        const std::size_t n = piece < length - p ? piece : length - p;
        pieces.update(message + p, n);
        p += n;
    }
    if (pieces.finish() != whole)
        std::abort();

    quenvar::Digester bytewise;
    for (std::size_t i = 0; i < length; ++i)
        bytewise.update(message + i, 1);
    if (bytewise.finish() != whole)
        std::abort();
    return 0;
}
