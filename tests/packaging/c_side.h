/* Calls made from a translation unit compiled as C, so that the test sees
 * what a C program sees through <quenvar/quenvar.h>. */
#ifndef QUENVAR_TESTS_C_SIDE_H
#define QUENVAR_TESTS_C_SIDE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* sizeof(quenvar_context) as the C compiler lays it out. */
size_t c_side_context_size(void);

/* Digests text through a context on the C stack, feeding it in pieces of
 * piece_size bytes (at least 1), and writes its text in the given format to
 * out. Returns the first non-OK status, or QUENVAR_OK. */
int c_side_digest_text(const char* text, size_t piece_size, int32_t format, int lower_case,
                       char* out, size_t out_size);

/* The digests of the NUL-terminated texts a and b by one quenvar_digest_many
 * call, into 96 bytes at digests; its status. */
int c_side_digest_two(const char* a, const char* b, uint8_t* digests);

/* Reads the list of length bytes with a reader fed pieces of piece_size
 * bytes (at least 1), and writes one line of text per line it gives to out
 * (out_size bytes, NUL-terminated): "NUMBER NAME" for a digest line,
 * "NUMBER -" for one improperly formatted. Returns the first status that is
 * neither QUENVAR_OK nor QUENVAR_NO_LINE, QUENVAR_OK at the end, or -1 when
 * out is too small. */
int c_side_read_list(const char* list, size_t length, size_t piece_size, int zero, char* out, size_t out_size);

#ifdef __cplusplus
}
#endif

#endif
