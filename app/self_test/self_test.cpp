// The self-test: the tables' check, then each known answer in turn.
#include "self_test.h"

#include "platform.h"
#include "progress.h"

#include <quenvar/encode.h>

#include <cstdint>
#include <cstring>

namespace quenvar {
namespace {

bool fail(std::FILE* report)
{
    platform::put(L"\nError: Self-test has failed! :-(\n", report);
    return false;
}

// How often the status line of --progress is offered a redraw while a
// vector is fed, in repetitions (it redraws ten times a second at most).
constexpr std::uint32_t PROGRESS_STRIDE = 4096;

// `position` of `count`, for the status line.
Digest digest_of(const SelfTestVector& vector, unsigned position, unsigned count)
{
    // The text is fed again for every repetition; the whole input never exists.
    Digester digester;
    const std::size_t length = std::strlen(vector.text);
    Progress* const progress = Progress::active();
    for (std::uint32_t r = 0; r < vector.repeat_count; ++r) {
        if (progress && r % PROGRESS_STRIDE == 0) {
            progress->self_test_at(position, count,
                                   static_cast<unsigned>(std::uint64_t{r} * 100 / vector.repeat_count));
            progress->tick();
        }
        digester.update(vector.text, length);
    }
    return digester.finish();
}

unsigned vector_count(const SelfTestVector* vectors)
{
    unsigned count = 0;
    while (vectors[count].repeat_count != 0)
        ++count;
    return count;
}

} // namespace

bool run_self_test_with(const Options& options, const SelfTestVector* vectors,
                        const std::uint8_t (*digests)[DIGEST_SIZE], bool (*tables_are_sound)(),
                        std::FILE* report)
{
    if (!tables_are_sound())
        return fail(report);

    bool all_passed = true;
    const unsigned count = vector_count(vectors);
    for (unsigned v = 0; v < count; ++v) {
        const Digest digest = digest_of(vectors[v], v + 1, count);
        const bool passed = std::memcmp(digest.data(), digests[v], DIGEST_SIZE) == 0;
        const std::string text =
            encode_digest(options.format, options.lower_case, digest.data(), digest.size());
        platform::print(report, L"%hs - %ls\n", text.c_str(), passed ? L"OK" : L"Error!");
        std::fflush(report);
        if (!passed) {
            if (!options.keep_going)
                return fail(report);
            all_passed = false;
        }
    }
    if (!all_passed)
        return fail(report);
    platform::put(L"\nSelf-test completed successfully :-)\n", report);
    return true;
}

bool run_self_test(const Options& options)
{
    return run_self_test_with(options, SELF_TEST_VECTORS, SELF_TEST_DIGESTS, check_tables, stderr);
}

} // namespace quenvar
