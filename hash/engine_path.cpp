/*
 * Probes the processor and system once, then keeps one shared choice of path in an atomic. The
 * first use of that choice settles its initial value from the environment or the probe. Initial
 * and forced choices pass the same availability test, so the stored path can run here.
 */
#include "engine_path.h"

#include "lanes.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(QUENVAR_VECTOR_PATHS)
#include <cpuid.h>
#endif

namespace quenvar::fast_path {
namespace {

struct VectorSupport {
    bool avx2 = false;
    bool avx512 = false;
};

// What the processor has, and what of it the system saves on a thread
// switch (XGETBV: the register state it enabled).
VectorSupport vector_support() noexcept
{
    VectorSupport support;
#if defined(QUENVAR_VECTOR_PATHS)
    unsigned a, b, c, d;
    // xgetbv below is an illegal instruction unless OSXSAVE is set, so this test comes first.
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
        return support;
    unsigned state, state_high;
    __asm__("xgetbv" : "=a"(state), "=d"(state_high) : "c"(0));
    constexpr unsigned SSE_AVX = 0x06;           // the 128- and 256-bit registers
    constexpr unsigned OPMASK_ZMM = 0xE0;        // the mask and 512-bit registers
    if ((state & SSE_AVX) != SSE_AVX || __get_cpuid_max(0, nullptr) < 7)
        return support;
    __cpuid_count(7, 0, a, b, c, d);
    support.avx2 = (b & bit_AVX2) != 0;
    // All three mask bits are needed: state 0x67 gives only 0x60 of 0xE0, so avx512 stays false
    // while avx2 may be true.
    support.avx512 = support.avx2 && (state & OPMASK_ZMM) == OPMASK_ZMM && (b & bit_AVX512F) != 0 &&
                     (b & bit_AVX512VL) != 0 && (b & bit_AVX512DQ) != 0;
#endif
    return support;
}

bool available(Path path) noexcept
{
    static const VectorSupport support = vector_support();
    switch (path) {
    case Path::lanes:
        return true;
    case Path::avx2:
        return support.avx2;
    case Path::avx512:
        return support.avx512;
    }
    return false;
}

Path first_choice() noexcept
{
    if (const char* name = std::getenv("QUENVAR_ENGINE")) {
        // An unknown name or an unavailable path is passed over silently, and the order below
        // decides.
        for (Path path : ALL_PATHS)
            if (std::strcmp(name, path_name(path)) == 0 && available(path))
                return path;
    }
    for (Path path : {Path::avx512, Path::avx2})
        if (available(path))
            return path;
    return Path::lanes;
}

std::atomic<Path>& current() noexcept
{
    // Initialised once even if threads race here; force_path also enters through this, so its
    // store replaces the initial choice.
    static std::atomic<Path> path{first_choice()};
    return path;
}

} // namespace

Path chosen_path() noexcept
{
    return current().load(std::memory_order_relaxed);
}

bool path_available(Path path) noexcept
{
    return available(path);
}

const char* path_name(Path path) noexcept
{
    switch (path) {
    case Path::avx2:
        return "avx2";
    case Path::avx512:
        return "avx512";
    case Path::lanes:
        break;
    }
    return LANES_NAME;
}

bool force_path(Path path) noexcept
{
    if (!available(path))
        return false;
    // Relaxed order suffices because the path publishes no other data.
    current().store(path, std::memory_order_relaxed);
    return true;
}

} // namespace quenvar::fast_path
