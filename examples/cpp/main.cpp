// Prints the digest of its argument's text in upper-case hex, as
// `printf %s TEXT | quenvar --short` prints it, after making sure that the
// library it runs with is of the major version of the headers it was built
// with.
#include <quenvar/encode.h>
#include <quenvar/hash.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TEXT\n", argv[0]);
        return 1;
    }
    if (std::atoi(quenvar::version()) != QUENVAR_VERSION_MAJOR) {
        std::fprintf(stderr, "built for Quenvar %s, running with %s\n", QUENVAR_VERSION_STRING,
                     quenvar::version());
        return 1;
    }
    // A Digester takes the input in any number of pieces; one is enough here.
    quenvar::Digester digester;
    digester.update(std::string_view(argv[1]));
    const std::string text = quenvar::digest_text(digester.finish(), quenvar::OutputFormat::Hex);
    std::printf("%s\n", text.c_str());
    return 0;
}
