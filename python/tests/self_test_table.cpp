// Prints the self-test's known inputs and their stored digests, one per line:
// the repeat count, the text in hexadecimal, the digest in hexadecimal. The
// Python tests take their expected digests from here, not from the module.
#include <self_test_vectors.h>

#include <cstdio>
#include <cstring>

int main()
{
    for (std::size_t i = 0; i < quenvar::SELF_TEST_VECTOR_COUNT; ++i) {
        const quenvar::SelfTestVector& vector = quenvar::SELF_TEST_VECTORS[i];
        std::printf("%lu ", static_cast<unsigned long>(vector.repeat_count));
        for (const char* c = vector.text; *c != '\0'; ++c)
            std::printf("%02x", static_cast<unsigned char>(*c));
        std::printf(" ");
        for (std::size_t k = 0; k < quenvar::DIGEST_SIZE; ++k)
            std::printf("%02x", quenvar::SELF_TEST_DIGESTS[i][k]);
        std::printf("\n");
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
