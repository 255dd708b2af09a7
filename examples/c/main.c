/* Prints the digest of its argument's text in upper-case hex, as
 * `printf %s TEXT | quenvar --short` prints it, after making sure that the
 * library it runs with is of the major version of the headers it was built
 * with. */
#include <quenvar/quenvar.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    quenvar_context context; /* plain storage: no allocation, no clean-up */
    uint8_t digest[QUENVAR_DIGEST_SIZE];
    char text[QUENVAR_TEXT_BUFFER_SIZE];

    if (argc != 2) {
        fprintf(stderr, "usage: %s TEXT\n", argv[0]);
        return 1;
    }
    if (atoi(quenvar_version()) != QUENVAR_VERSION_MAJOR) {
        fprintf(stderr, "built for Quenvar %s, running with %s\n", QUENVAR_VERSION_STRING, quenvar_version());
        return 1;
    }
    if (quenvar_init(&context) != QUENVAR_OK ||
        quenvar_update(&context, argv[1], strlen(argv[1])) != QUENVAR_OK ||
        quenvar_final(&context, digest) != QUENVAR_OK) {
        fprintf(stderr, "digest failed\n");
        return 1;
    }
    if (quenvar_encode(QUENVAR_FORMAT_HEX, 0, digest, sizeof digest, text, sizeof text) >= sizeof text) {
        fprintf(stderr, "encoding failed\n");
        return 1;
    }
    puts(text);
    return 0;
}
