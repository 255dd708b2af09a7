/*
 * The C interface of the Quenvar digest: an incremental context, a one-shot
 * digest, the text forms and reading them back, digest lists, and the
 * library's version, callable from C and, by name from the shared library
 * libquenvar.so.2, through the foreign-function interfaces of other languages.
 *
 * Memory: the caller owns all of it but the list readers. A quenvar_context
 * is plain storage of a fixed size (on the stack, in a struct, or a buffer of
 * quenvar_context_size() bytes aligned to 8 that a foreign language
 * allocates); it is set up by quenvar_init before any other use, needs no
 * clean-up, and may be dropped or restarted with quenvar_init at any time.
 * Its contents are private. A list reader holds a line of up to the limit it
 * was made with: quenvar_list_reader_new allocates it and
 * quenvar_list_reader_free lets it go.
 *
 * Errors: every call reports misuse through its result and never throws,
 * aborts or prints. Contexts and readers are independent: distinct ones may
 * be used on different threads at the same time; one must not be shared
 * without locking.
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
#define QUENVAR_ERROR_NOT_A_DIGEST 3  /* quenvar_decode: the text is no digest;
                                         quenvar_parse_list_line: the line is no digest line */
#define QUENVAR_NO_LINE 4             /* a list reader has no complete line to give */
#define QUENVAR_ERROR_NO_MEMORY 5     /* the heap is exhausted */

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

/*
 * Digest lists: the lines of digests and names that the program writes and
 * checks. A list is bytes, and so are its names; the library does no I/O.
 *
 * The forms of a line, each with any digest text, and each may start with
 * blanks or tabs and after them with a backslash (then the name is escaped:
 * \\ for a backslash, \n for a line feed, \r for a carriage return):
 *   DIGEST  NAME    DIGEST *NAME    DIGEST NAME (a blank or a tab)
 *   QUENVAR384 (NAME) = DIGEST
 * A line whose first character after blanks is # is a comment, unless its
 * first word has a digest text's length and a blank or a tab and a name
 * follow. A list whose first untagged, unescaped digest line has one blank or
 * tab before its name (not a second blank or a *) is a one-blank list: in its
 * later untagged lines, a blank or * after that one is part of the name.
 */

/* A list line longer than this many bytes is improperly formatted. */
#define QUENVAR_MAX_LIST_LINE 131072

/* Reads one list line of length chars (without its line end), as a list's
 * first line, or with one_blank (non-zero) as a line of a one-blank list.
 * A digest line: QUENVAR_OK, its 48 bytes at digest and the length of its
 * name, unescaped, at *name_length; the name and a NUL go to name when
 * name_size exceeds that length (a buffer of length + 1 always does), else
 * nothing but an empty string (if name_size > 0), so the caller may ask with
 * a size of 0 and NULL name first. A name never holds a NUL byte. Any other
 * line, a comment too: QUENVAR_ERROR_NOT_A_DIGEST, and nothing written.
 * QUENVAR_ERROR_NULL_ARGUMENT when line is NULL with a non-zero length,
 * digest or name_length is NULL, or name is NULL with a non-zero name_size. */
QUENVAR_API int quenvar_parse_list_line(const char* line, size_t length, int one_blank, uint8_t* digest,
                                        char* name, size_t name_size, size_t* name_length) QUENVAR_NOEXCEPT;

/* 1 when the line of length chars is a comment (see above), 0 when it is not
 * or line is NULL with a non-zero length. */
QUENVAR_API int quenvar_is_list_comment(const char* line, size_t length) QUENVAR_NOEXCEPT;

/* The reader of one list, which is fed the list's bytes in pieces of any
 * size, as they are read, and gives its lines: lines end at a line feed (a
 * CR right before it is dropped), or for a zero list entries end at a NUL and
 * keep every other byte. Empty lines and comments are passed over. A UTF-8
 * byte-order mark at the start is skipped; a list that starts with a UTF-16
 * mark (either byte order) is read as its UTF-8 would be, an entry with an
 * unpaired surrogate or an odd last byte improperly formatted. */
typedef struct quenvar_list_reader quenvar_list_reader;

/* One line as read. */
typedef struct quenvar_list_line {
    uint64_t number;                     /* 1 for the list's first line */
    int well_formed;                     /* 0: improperly formatted; no digest, no name */
    uint8_t digest[QUENVAR_DIGEST_SIZE];
    const char* name;                    /* NUL-terminated, held by the reader until its next call */
    size_t name_length;
} quenvar_list_line;

/* A new reader; zero (non-zero) for NUL-terminated entries; lines longer than
 * max_line bytes (0: QUENVAR_MAX_LIST_LINE) are improperly formatted and
 * skipped unread. NULL when the heap is exhausted. */
QUENVAR_API quenvar_list_reader* quenvar_list_reader_new(int zero, size_t max_line) QUENVAR_NOEXCEPT;

/* Lets the reader go; NULL is accepted. */
QUENVAR_API void quenvar_list_reader_free(quenvar_list_reader* reader) QUENVAR_NOEXCEPT;

/* Reads from the piece of length bytes at data until a line is complete:
 * QUENVAR_OK with that line in *line and the bytes taken at *taken (call
 * again with the rest), or QUENVAR_NO_LINE when every byte was taken
 * (*taken == length) and no line is complete. After the end or a failure:
 * QUENVAR_ERROR_FINISHED, nothing taken. QUENVAR_ERROR_NULL_ARGUMENT when
 * reader, taken or line is NULL, or data is NULL with a non-zero length;
 * QUENVAR_ERROR_NO_MEMORY when the heap is exhausted: the reader has then
 * failed, as quenvar_list_reader_fail makes it. */
QUENVAR_API int quenvar_list_reader_next(quenvar_list_reader* reader, const char* data, size_t length,
                                         size_t* taken, quenvar_list_line* line) QUENVAR_NOEXCEPT;

/* The list has ended: QUENVAR_OK with its last line in *line while one is
 * left, then QUENVAR_NO_LINE. QUENVAR_ERROR_NULL_ARGUMENT when reader or line
 * is NULL; QUENVAR_ERROR_NO_MEMORY as above. */
QUENVAR_API int quenvar_list_reader_end(quenvar_list_reader* reader, quenvar_list_line* line) QUENVAR_NOEXCEPT;

/* The reading of the list failed: the entry being read is dropped (a name
 * cut short may name another file) and no line comes any more. QUENVAR_OK,
 * or QUENVAR_ERROR_NULL_ARGUMENT when reader is NULL. */
QUENVAR_API int quenvar_list_reader_fail(quenvar_list_reader* reader) QUENVAR_NOEXCEPT;

/* Writes the tagged line "QUENVAR384 (NAME) = TEXT" of a digest text and a
 * name, without a line end, followed by a NUL, to out. A name with a line
 * feed or a carriage return is escaped and the line starts with a backslash,
 * unless zero (non-zero: the line ends a NUL-terminated entry, which holds
 * any name). Returns the line's length without the NUL; out as quenvar_encode
 * takes it. QUENVAR_ENCODE_ERROR when text or name is NULL with a non-zero
 * length, out is NULL with a non-zero out_size, or the heap is exhausted. */
QUENVAR_API size_t quenvar_tagged_line(const char* text, size_t text_length, const char* name, size_t name_length,
                                       int zero, char* out, size_t out_size) QUENVAR_NOEXCEPT;

/* The version of the library in use, "MAJOR.MINOR.PATCH", a static string.
 * A program compares it with the QUENVAR_VERSION_STRING of the headers it
 * was built with to tell the two apart. */
QUENVAR_API const char* quenvar_version(void) QUENVAR_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* QUENVAR_QUENVAR_H */
