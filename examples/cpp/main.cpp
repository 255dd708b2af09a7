// Prints the digest of its argument's text in upper-case hex, as
// `printf %s TEXT | quenvar --short` prints it.
#include <quenvar/encode.h>
#include <quenvar/hash.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TEXT\n", argv[0]);
        return 1;
    }
    // A Digester takes the input in any number of pieces; one is enough here.
    quenvar::Digester digester;
    digester.update(argv[1], std::strlen(argv[1]));
    const quenvar::Digest& digest = digester.finish();
    const std::string text = quenvar::encode_digest(
        static_cast<std::int32_t>(quenvar::OutputFormat::Hex), false, digest.data(), digest.size());
    std::printf("%s\n", text.c_str());
    return 0;
}
