// Prints the upper-case hex digest of each argument's text, one per line.
#include <quenvar/encode.h>
#include <quenvar/hash.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::uint8_t digest[quenvar::DIGEST_SIZE];
        quenvar::compute_digest(digest, argv[i], std::strlen(argv[i]));
        std::printf("%s  \"%s\"\n", quenvar::encode_hex(digest, sizeof digest, false).c_str(), argv[i]);
    }
    return 0;
}
