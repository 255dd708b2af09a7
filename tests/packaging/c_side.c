/*
 * Drives the library from C alone: one path feeds and finishes a context on the stack, carrying
 * the status from step to step, and another digests two texts in a single batch call.
 */
#include "c_side.h"

#include <quenvar/quenvar.h>

#include <string.h>

size_t c_side_context_size(void)
{
    return sizeof(quenvar_context);
}

int c_side_digest_text(const char* text, size_t piece_size, int32_t format, int lower_case,
                       char* out, size_t out_size)
{
    quenvar_context context;
    uint8_t digest[QUENVAR_DIGEST_SIZE];
    size_t length = strlen(text);
    size_t offset = 0;
    int status = quenvar_init(&context);
    /* Empty text skips the loop and goes straight from init to final. */
    while (status == QUENVAR_OK && offset < length) {
        size_t piece = length - offset < piece_size ? length - offset : piece_size;
        status = quenvar_update(&context, text + offset, piece);
        offset += piece;
    }
    if (status == QUENVAR_OK)
        status = quenvar_final(&context, digest);
    /* A length of out_size or more means that the text and its NUL did not fit, so it becomes a
       failure status. */
    if (status == QUENVAR_OK &&
        quenvar_encode(format, lower_case, digest, sizeof digest, out, out_size) >= out_size)
        status = -1;
    return status;
}

int c_side_digest_two(const char* a, const char* b, uint8_t* digests)
{
    const void* pointers[2];
    size_t lengths[2];
    pointers[0] = a;
    pointers[1] = b;
    lengths[0] = strlen(a);
    lengths[1] = strlen(b);
    return quenvar_digest_many(2, pointers, lengths, digests);
}
