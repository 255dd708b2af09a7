/*
 * Hashes a table of known inputs and compares each digest with the stored answer at the same
 * index, printing every result as it goes. The table check comes first, and its failure ends the
 * run before anything is hashed. Each failing path leaves through one helper that prints the
 * verdict and returns false.
 */
#include "self_test.h"

#include "platform.h"

#include <quenvar/encode.h>

#include <cstring>

namespace quenvar {
namespace {

bool fail(std::FILE* report)
{
    platform::put(L"\nError: Self-test has failed! :-(\n", report);
    return false;
}

Digest digest_of(const SelfTestVector& vector)
{
    // The text is fed again for every repetition; the whole input never exists.
    Digester digester;
    const std::size_t length = std::strlen(vector.text);
    for (std::uint32_t r = 0; r < vector.repeat_count; ++r)
        digester.update(vector.text, length);
    return digester.finish();
}

} // namespace

bool run_self_test_with(const Options& options, const SelfTestVector* vectors,
                        const std::uint8_t (*digests)[DIGEST_SIZE], bool (*tables_are_sound)(),
                        std::FILE* report)
{
    if (!tables_are_sound())
        return fail(report);

    bool all_passed = true;
    // A zero repeat count closes the table, so `digests` needs a row for each entry before it.
    for (std::size_t v = 0; vectors[v].repeat_count != 0; ++v) {
        const Digest digest = digest_of(vectors[v]);
        const bool passed = std::memcmp(digest.data(), digests[v], DIGEST_SIZE) == 0;
        const std::string text =
            encode_digest(options.format, options.lower_case, digest.data(), digest.size());
        platform::print(report, L"%hs - %ls\n", text.c_str(), passed ? L"OK" : L"Error!");
        // Flushed per vector, so a result is not held in the stream's buffer while a long vector
        // is hashed.
        std::fflush(report);
        if (!passed) {
            if (!options.keep_going)
                return fail(report);
            // With keep_going the remaining vectors still run, but the final verdict stays a
            // failure.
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
