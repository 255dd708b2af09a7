/*
 * Drives the library's context, batch and list-reader calls from C and reports each outcome as a
 * status. Text and lists are cut into pieces, so a caller can put a boundary at any byte. Later
 * steps run only while the status is QUENVAR_OK, so the first failure is what comes back; -1 is
 * this code's own value for output that does not fit.
 */
#include "c_side.h"

#include <quenvar/quenvar.h>

#include <stdio.h>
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
    while (status == QUENVAR_OK && offset < length) {
        /* The last piece is the remainder: 10 bytes in pieces of 4 go in as 4, 4 and 2. Empty text
           goes straight from init to final. */
        size_t piece = length - offset < piece_size ? length - offset : piece_size;
        status = quenvar_update(&context, text + offset, piece);
        offset += piece;
    }
    if (status == QUENVAR_OK)
        status = quenvar_final(&context, digest);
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

/* Appends the line's text to out; 0 when it does not fit. */
static int c_side_append(const quenvar_list_line* line, char* out, size_t out_size, size_t* used)
{
    int written = snprintf(out + *used, out_size - *used, "%lu %s\n", (unsigned long)line->number,
                           line->well_formed ? line->name : "-");
    /* snprintf returns the full length without the NUL, so equality is already too long: "1 a\n"
       needs 5 bytes, not 4. */
    if (written < 0 || (size_t)written >= out_size - *used)
        return 0;
    *used += (size_t)written;
    return 1;
}

int c_side_read_list(const char* list, size_t length, size_t piece_size, int zero, char* out, size_t out_size)
{
    quenvar_list_reader* reader = quenvar_list_reader_new(zero, 0);
    quenvar_list_line line;
    size_t used = 0;
    size_t offset = 0;
    int status = reader ? QUENVAR_OK : QUENVAR_ERROR_NO_MEMORY;
    out[0] = '\0';
    while (status == QUENVAR_OK && offset < length) {
        size_t piece = length - offset < piece_size ? length - offset : piece_size;
        size_t taken = 0;
        status = quenvar_list_reader_next(reader, list + offset, piece, &taken, &line);
        /* Advances by what the reader took, not by piece, so bytes it left are offered again. */
        offset += taken;
        if (status == QUENVAR_OK && !c_side_append(&line, out, out_size, &used))
            status = -1;
        else if (status == QUENVAR_NO_LINE)
            status = QUENVAR_OK;
    }
    /* Repeats because the end may still yield lines; QUENVAR_NO_LINE is the normal finish. */
    while (status == QUENVAR_OK && (status = quenvar_list_reader_end(reader, &line)) == QUENVAR_OK)
        if (!c_side_append(&line, out, out_size, &used))
            status = -1;
    if (status == QUENVAR_NO_LINE)
        status = QUENVAR_OK;
    quenvar_list_reader_free(reader);
    return status;
}
