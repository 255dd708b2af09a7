/*
 * The C interface of the Quenvar digest: an incremental context, a one-shot
 * digest, the text forms and reading them back, and the library's version,
 * callable from C and, by name from the shared library libquenvar.so.2,
 * through the foreign-function interfaces of other languages.
 *
 * Memory: the caller owns all of it. A quenvar_context is plain storage of a
 * fixed size (on the stack, in a struct, or a buffer of quenvar_context_size()
 * bytes aligned to 8 that a foreign language allocates); it is set up by
 * quenvar_init before any other use, needs no clean-up, and may be dropped
 * or restarted with quenvar_init at any time. Its contents are private.
 *
 * Errors: every call reports misuse through its result and never throws,
 * aborts or prints. Contexts are independent: distinct contexts may be used on
 * different threads at the same time; one context must not be shared without
 * locking.
 */
#ifndef QUENVAR_QUENVAR_H
#define QUENVAR_QUENVAR_H

#include <quenvar/export.h>
#include <quenvar/version.h>

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QUENVAR_NOEXCEPT noexcept
extern "C" {
#else
#define QUENVAR_NOEXCEPT
#endif

/* Bytes in a digest (384 bits). */
#define QUENVAR_DIGEST_SIZE 48

/* Text forms, the values of quenvar_encode's format; any other value means Base85. */
#define QUENVAR_FORMAT_HEX 0
#define QUENVAR_FORMAT_BASE64 1
#define QUENVAR_FORMAT_BASE85 2

/* A buffer of this many chars holds any digest's text in any format with its NUL. */
#define QUENVAR_TEXT_BUFFER_SIZE 97

/* Results of the calls that return an int. */
#define QUENVAR_OK 0
#define QUENVAR_ERROR_NULL_ARGUMENT 1 /* a required pointer was NULL */
#define QUENVAR_ERROR_FINISHED 2      /* update on a finished context */
#define QUENVAR_ERROR_NOT_A_DIGEST 3  /* quenvar_decode: the text is no digest */

/* quenvar_encode's result when its arguments are invalid. */
#define QUENVAR_ENCODE_ERROR ((size_t)-1)

/* Storage for one incremental computation; see the memory note above. */
typedef struct quenvar_context {
    uint64_t opaque[16];
} quenvar_context;

/* sizeof(quenvar_context), for callers that allocate it as raw bytes. */
QUENVAR_API size_t quenvar_context_size(void) QUENVAR_NOEXCEPT;

/* Starts a new computation; also restarts a used or finished context.
 * QUENVAR_OK, or QUENVAR_ERROR_NULL_ARGUMENT when context is NULL. */
QUENVAR_API int quenvar_init(quenvar_context* context) QUENVAR_NOEXCEPT;

/* Absorbs length bytes; input may be split anywhere. data may be NULL when
 * length is 0. After quenvar_final it absorbs nothing and returns
 * QUENVAR_ERROR_FINISHED until quenvar_init. */
QUENVAR_API int quenvar_update(quenvar_context* context, const void* data, size_t length) QUENVAR_NOEXCEPT;

/* Writes the 48-byte digest to digest. The first call finishes the context;
 * later calls write the same bytes again and also return QUENVAR_OK. */
QUENVAR_API int quenvar_final(quenvar_context* context, uint8_t* digest) QUENVAR_NOEXCEPT;

/* The digest of one buffer into digest (48 bytes), as init, update, final
 * would give it. data may be NULL when length is 0. */
QUENVAR_API int quenvar_digest(uint8_t* digest, const void* data, size_t length) QUENVAR_NOEXCEPT;

/* The digests of count independent buffers, as many quenvar_digest calls
 * would give them, several computed side by side where that is faster:
 * buffer i is pointers[i] with lengths[i] bytes (pointers[i] may be NULL when
 * lengths[i] is 0), and its 48 digest bytes go to digests + 48 * i. Nothing
 * is needed when count is 0. QUENVAR_ERROR_NULL_ARGUMENT, and nothing
 * written, when count is not 0 and pointers, lengths or digests is NULL, or a
 * buffer with a non-zero length is NULL. */
QUENVAR_API int quenvar_digest_many(size_t count, const void* const* pointers, const size_t* lengths,
                                    uint8_t* digests) QUENVAR_NOEXCEPT;

/* Writes the text of length bytes (usually a digest) in the given format,
 * followed by a NUL, to out. lower_case (non-zero) applies to hex only.
 * Returns the text's length without the NUL, so out_size must exceed it; when
 * it does not, nothing but an empty string (if out_size > 0) is written and
 * the caller retries with a larger buffer. out may be NULL when out_size is 0,
 * to ask for the length. QUENVAR_ENCODE_ERROR when data is NULL with a
 * non-zero length, out is NULL with a non-zero out_size, or the heap that the
 * encoder works in is exhausted. */
QUENVAR_API size_t quenvar_encode(int32_t format, int lower_case, const uint8_t* data, size_t length,
                                  char* out, size_t out_size) QUENVAR_NOEXCEPT;

/* Reads a digest text of length chars (not necessarily NUL-terminated) in any
 * of the forms above, as quenvar_encode writes them for a digest, into the 48
 * bytes at digest: 96 hex digits of either case, 64 Base64 characters, or 12
 * to 60 Base85 characters. A text of hex digits alone is hex or nothing. Any
 * other text, blanks or a line end included, gives QUENVAR_ERROR_NOT_A_DIGEST
 * and leaves digest untouched. QUENVAR_ERROR_NULL_ARGUMENT when digest is NULL,
 * or text is NULL with a non-zero length. */
QUENVAR_API int quenvar_decode(const char* text, size_t length, uint8_t* digest) QUENVAR_NOEXCEPT;

/* The version of the library in use, "MAJOR.MINOR.PATCH", a static string.
 * A program compares it with the QUENVAR_VERSION_STRING of the headers it
 * was built with to tell the two apart. */
QUENVAR_API const char* quenvar_version(void) QUENVAR_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* QUENVAR_QUENVAR_H */
