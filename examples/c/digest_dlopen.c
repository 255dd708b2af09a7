/* Prints the digest of its argument's text in upper-case hex, as main.c
 * does, but as a foreign-function interface reaches the library: it loads
 * the shared library at run time and calls the C interface by name, with no
 * header and no link to libquenvar. The context is a buffer of
 * quenvar_context_size() bytes, aligned to 8 (malloc aligns more).
 *
 *   cc -std=c99 -o digest_dlopen digest_dlopen.c -ldl
 *   ./digest_dlopen TEXT [LIBRARY]      (LIBRARY: libquenvar.so.2)
 *
 * It checks on the way that the incremental and the one-shot digests agree
 * and that the hex text reads back to the same bytes. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define DIGEST_SIZE 48
#define TEXT_BUFFER_SIZE 97
#define FORMAT_HEX 0
#define OK 0

struct interface {
    const char* (*version)(void);
    size_t (*context_size)(void);
    int (*init)(void* context);
    int (*update)(void* context, const void* data, size_t length);
    int (*final)(void* context, uint8_t* digest);
    int (*digest)(uint8_t* digest, const void* data, size_t length);
    size_t (*encode)(int32_t format, int lower_case, const uint8_t* data, size_t length, char* out,
                     size_t out_size);
    int (*decode)(const char* text, size_t length, uint8_t* digest);
};

/* dlsym returns an object pointer; POSIX guarantees that it converts to a
 * function pointer, which ISO C leaves to the platform, so it is copied. */
static int find(void* library, const char* name, void* function_pointer, size_t size)
{
    void* symbol = dlsym(library, name);
    if (symbol == NULL) {
        fprintf(stderr, "no %s in the library: %s\n", name, dlerror());
        return 0;
    }
    memcpy(function_pointer, &symbol, size);
    return 1;
}

#define FIND(library, name, field) find(library, name, &(field), sizeof(field))

static int load(void* library, struct interface* q)
{
    return FIND(library, "quenvar_version", q->version) &&
           FIND(library, "quenvar_context_size", q->context_size) &&
           FIND(library, "quenvar_init", q->init) && FIND(library, "quenvar_update", q->update) &&
           FIND(library, "quenvar_final", q->final) && FIND(library, "quenvar_digest", q->digest) &&
           FIND(library, "quenvar_encode", q->encode) && FIND(library, "quenvar_decode", q->decode);
}

/* The text's digest in two pieces through a context, and in one call. */
static int digest_both_ways(const struct interface* q, const char* text, uint8_t* incremental,
                            uint8_t* one_shot)
{
    size_t length = strlen(text), half = length / 2;
    void* context = malloc(q->context_size());
    int ok = context != NULL && q->init(context) == OK && q->update(context, text, half) == OK &&
             q->update(context, text + half, length - half) == OK &&
             q->final(context, incremental) == OK && q->digest(one_shot, text, length) == OK;
    free(context);
    return ok;
}

static int run(const struct interface* q, const char* text)
{
    uint8_t incremental[DIGEST_SIZE], one_shot[DIGEST_SIZE], decoded[DIGEST_SIZE];
    char hex[TEXT_BUFFER_SIZE];

    /* This program is written for major version 2, as the library's name says. */
    if (strncmp(q->version(), "2.", 2) != 0) {
        fprintf(stderr, "library version %s, not 2.x\n", q->version());
        return 0;
    }
    if (!digest_both_ways(q, text, incremental, one_shot) ||
        memcmp(incremental, one_shot, DIGEST_SIZE) != 0) {
        fprintf(stderr, "the incremental and the one-shot digests differ\n");
        return 0;
    }
    if (q->encode(FORMAT_HEX, 0, one_shot, DIGEST_SIZE, hex, sizeof hex) != 2 * DIGEST_SIZE ||
        q->decode(hex, strlen(hex), decoded) != OK || memcmp(decoded, one_shot, DIGEST_SIZE) != 0) {
        fprintf(stderr, "the hex text does not read back\n");
        return 0;
    }
    puts(hex);
    return 1;
}

int main(int argc, char** argv)
{
    const char* name = argc == 3 ? argv[2] : "libquenvar.so.2";
    struct interface q;
    void* library;
    int ok;

    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: %s TEXT [LIBRARY]\n", argv[0]);
        return 1;
    }
    library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", name, dlerror());
        return 1;
    }
    ok = load(library, &q) && run(&q, argv[1]);
    dlclose(library);
    return ok ? 0 : 1;
}
