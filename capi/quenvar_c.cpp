// The C interface: thin wrappers over Digester, compute_digest, digest_many,
// encode_digest, decode_digest_text and the list reader that turn misuse into
// result codes, so that no exception ever crosses into a C caller or a
// foreign runtime.
#include "quenvar/quenvar.h"

#include "quenvar/encode.h"
#include "quenvar/hash.h"
#include "quenvar/list.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

using quenvar::Digester;

// The context's storage holds a Digester built in place; since a Digester
// owns nothing, dropping the storage without a destructor call is sound.
static_assert(sizeof(Digester) <= sizeof(quenvar_context));
// A caller in C aligns the storage only as its uint64_t array asks, so a Digester with a stricter
// alignment could not be built in it.
static_assert(alignof(Digester) <= alignof(quenvar_context));
static_assert(std::is_trivially_destructible_v<Digester>);
static_assert(QUENVAR_DIGEST_SIZE == quenvar::DIGEST_SIZE);
// quenvar_encode hands its format number on unchanged, so each macro has to equal the enumerator
// it stands for.
static_assert(QUENVAR_FORMAT_HEX == static_cast<int>(quenvar::OutputFormat::Hex));
static_assert(QUENVAR_FORMAT_BASE64 == static_cast<int>(quenvar::OutputFormat::Base64));
static_assert(QUENVAR_FORMAT_BASE85 == static_cast<int>(quenvar::OutputFormat::Base85));
// Hex is the longest text form: 48 bytes give 96 digits, and the NUL makes 97.
static_assert(QUENVAR_TEXT_BUFFER_SIZE == 2 * quenvar::DIGEST_SIZE + 1);
// The text layer reads digests back without seeing the engine: its 48 bytes
// must be the engine's Digest.
static_assert(std::is_same_v<decltype(quenvar::decode_digest_text({}))::value_type, quenvar::Digest>);
// quenvar_list_reader_new puts the macro in place of a limit of 0, so both constants must name the
// same limit.
static_assert(QUENVAR_MAX_LIST_LINE == quenvar::MAX_LIST_LINE);

// Valid only after quenvar_init has built a Digester in the storage. std::launder is needed
// because the pointer is formed from the uint64_t array, not from the one placement new returned.
Digester& digester_of(quenvar_context* context) noexcept
{
    return *std::launder(reinterpret_cast<Digester*>(context->opaque));
}

// The test for a pointer and length pair shared by the calls below: NULL with length 0 is an empty
// input and passes, NULL with any other length is misuse.
bool missing_data(const void* data, std::size_t length) noexcept
{
    return data == nullptr && length != 0;
}

// A name's bytes and a NUL into a buffer of out_size, as quenvar_encode
// writes a text: whole, or an empty string when it does not fit.
void copy_out(std::string_view text, char* out, std::size_t out_size) noexcept
{
    // The strict comparison keeps room for the NUL: a text of 5 chars needs an out_size of 6, and
    // with 5 only an empty string is written. With an out_size of 0 neither branch touches out,
    // which may then be NULL.
    if (text.size() < out_size) {
        std::memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
    } else if (out_size > 0) {
        out[0] = '\0';
    }
}

// The name is lent, not copied: out.name points into the string inside line. The line passed in
// must therefore outlive the call, which is why callers pass the one stored in the reader and not
// a local.
void fill(quenvar_list_line& out, const quenvar::ListLine& line) noexcept
{
    out.number = line.number;
    out.well_formed = line.entry.has_value();
    if (line.entry) {
        std::memcpy(out.digest, line.entry->digest.data(), sizeof out.digest);
        out.name = line.entry->name.c_str();
        out.name_length = line.entry->name.size();
    } else {
        // The caller may reuse one struct for every line, so the digest and name of an earlier
        // line are cleared here. The number stays set, so a bad line can still be reported by its
        // place.
        std::memset(out.digest, 0, sizeof out.digest);
        out.name = nullptr;
        out.name_length = 0;
    }
}

} // namespace

// The reader and the line it gave last, whose name the caller sees.
struct quenvar_list_reader {
    quenvar::ListReader reader;
    // Kept between calls because the name pointer given to the caller points into it; the next
    // line read overwrites it.
    quenvar::ListLine line;
};

extern "C" {

size_t quenvar_context_size(void) noexcept
{
    // The size of the public storage, 16 * 8 = 128 bytes, not that of the Digester, which may be
    // smaller.
    return sizeof(quenvar_context);
}

int quenvar_init(quenvar_context* context) noexcept
{
    if (context == nullptr)
        return QUENVAR_ERROR_NULL_ARGUMENT;
    // Nothing already in the storage is read, so fresh, used and finished contexts are all started
    // the same way.
    new (context->opaque) Digester();
    return QUENVAR_OK;
}

int quenvar_update(quenvar_context* context, const void* data, size_t length) noexcept
{
    if (context == nullptr || missing_data(data, length))
        return QUENVAR_ERROR_NULL_ARGUMENT;
    try {
        digester_of(context).update(data, length);
    } catch (...) {
        // Digester::update throws only once finished, before absorbing anything.
        return QUENVAR_ERROR_FINISHED;
    }
    return QUENVAR_OK;
}

int quenvar_final(quenvar_context* context, uint8_t* digest) noexcept
{
    if (context == nullptr || digest == nullptr)
        return QUENVAR_ERROR_NULL_ARGUMENT;
    const quenvar::Digest& result = digester_of(context).finish();
    std::memcpy(digest, result.data(), result.size());
    return QUENVAR_OK;
}

int quenvar_digest(uint8_t* digest, const void* data, size_t length) noexcept
{
    if (digest == nullptr || missing_data(data, length))
        return QUENVAR_ERROR_NULL_ARGUMENT;
    quenvar::compute_digest(digest, data, length);
    return QUENVAR_OK;
}

int quenvar_digest_many(size_t count, const void* const* pointers, const size_t* lengths,
                        uint8_t* digests) noexcept
{
    // Tested before the pointers, so that an empty batch may pass NULL for all three arrays.
    if (count == 0)
        return QUENVAR_OK;
    if (pointers == nullptr || lengths == nullptr || digests == nullptr)
        return QUENVAR_ERROR_NULL_ARGUMENT;
    // Every buffer is checked before the first digest is computed: if only the last of three is
    // bad, digests is still untouched.
    for (size_t i = 0; i < count; ++i)
        if (missing_data(pointers[i], lengths[i]))
            return QUENVAR_ERROR_NULL_ARGUMENT;
    quenvar::digest_many(count, pointers, lengths, digests);
    return QUENVAR_OK;
}

size_t quenvar_encode(int32_t format, int lower_case, const uint8_t* data, size_t length,
                      char* out, size_t out_size) noexcept
{
    if (missing_data(data, length) || (out == nullptr && out_size != 0))
        return QUENVAR_ENCODE_ERROR;
    try {
        // The whole text is built first, so its length is known even when out is too small or
        // absent.
        const std::string text = quenvar::encode_digest(format, lower_case != 0, data, length);
        if (text.size() < out_size)
            std::memcpy(out, text.c_str(), text.size() + 1);
        else if (out_size > 0)
            out[0] = '\0';
        // The full length is returned whether or not the text was written; a result of out_size or
        // more tells the caller that it did not fit.
        return text.size();
    } catch (...) {
        // Only an exhausted heap can make the encoders throw.
        if (out_size > 0)
            out[0] = '\0';
        return QUENVAR_ENCODE_ERROR;
    }
}

int quenvar_decode(const char* text, size_t length, uint8_t* digest) noexcept
{
    if (digest == nullptr || missing_data(text, length))
        return QUENVAR_ERROR_NULL_ARGUMENT;
    // The result is held apart and copied only on success, so a rejected text leaves the caller's
    // digest as it was.
    const auto decoded = quenvar::decode_digest_text(std::string_view(text, length));
    if (!decoded)
        return QUENVAR_ERROR_NOT_A_DIGEST;
    std::memcpy(digest, decoded->data(), decoded->size());
    return QUENVAR_OK;
}

int quenvar_parse_list_line(const char* line, size_t length, int one_blank, uint8_t* digest, char* name,
                            size_t name_size, size_t* name_length) noexcept
{
    if (missing_data(line, length) || digest == nullptr || name_length == nullptr ||
        (name == nullptr && name_size != 0))
        return QUENVAR_ERROR_NULL_ARGUMENT;
    try {
        const auto entry = quenvar::parse_list_line(std::string_view(line, length), one_blank != 0);
        if (!entry)
            return QUENVAR_ERROR_NOT_A_DIGEST;
        // The digest and the name's length are written even when the name does not fit, so a first
        // call with a name_size of 0 already yields both.
        std::memcpy(digest, entry->digest.data(), entry->digest.size());
        *name_length = entry->name.size();
        copy_out(entry->name, name, name_size);
        return QUENVAR_OK;
    } catch (...) {
        // Only an exhausted heap can make the parser throw.
        return QUENVAR_ERROR_NO_MEMORY;
    }
}

int quenvar_is_list_comment(const char* line, size_t length) noexcept
{
    // The NULL test comes first, so no view is ever made over a NULL pointer with a non-zero
    // length.
    return !missing_data(line, length) && quenvar::is_list_comment(std::string_view(line, length));
}

quenvar_list_reader* quenvar_list_reader_new(int zero, size_t max_line) noexcept
{
    return new (std::nothrow) quenvar_list_reader{quenvar::ListReader(zero != 0, max_line ? max_line : QUENVAR_MAX_LIST_LINE), {}};
}

void quenvar_list_reader_free(quenvar_list_reader* reader) noexcept
{
    // This also ends the life of the last name the reader gave out.
    delete reader;
}

int quenvar_list_reader_next(quenvar_list_reader* reader, const char* data, size_t length, size_t* taken,
                             quenvar_list_line* line) noexcept
{
    if (reader == nullptr || taken == nullptr || line == nullptr || missing_data(data, length))
        return QUENVAR_ERROR_NULL_ARGUMENT;
    *taken = 0;
    // Tested after *taken is set to 0, so a refused call reports that nothing was consumed.
    if (reader->reader.ended())
        return QUENVAR_ERROR_FINISHED;
    // The reader shortens this view from the front as it consumes bytes, and what is left gives
    // the count: with a piece of 100 bytes and 40 left, *taken is 60 and the caller goes on at
    // data + 60.
    std::string_view bytes(data, length);
    try {
        const bool got = reader->reader.next(bytes, reader->line);
        *taken = length - bytes.size();
        if (!got)
            return QUENVAR_NO_LINE;
    } catch (...) {
        *taken = length - bytes.size();
        // An exception may leave an entry half read, so the reader is marked as failed rather than
        // allowed to go on from there.
        reader->reader.fail();
        return QUENVAR_ERROR_NO_MEMORY;
    }
    // Reached only with a complete line; on every earlier return *line keeps what the caller had
    // in it.
    fill(*line, reader->line);
    return QUENVAR_OK;
}

int quenvar_list_reader_end(quenvar_list_reader* reader, quenvar_list_line* line) noexcept
{
    if (reader == nullptr || line == nullptr)
        return QUENVAR_ERROR_NULL_ARGUMENT;
    try {
        // Unlike quenvar_list_reader_next, this does not ask ended() first: a call with nothing
        // left gives QUENVAR_NO_LINE, so the caller can simply repeat it until then.
        if (!reader->reader.end(reader->line))
            return QUENVAR_NO_LINE;
    } catch (...) {
        reader->reader.fail();
        return QUENVAR_ERROR_NO_MEMORY;
    }
    fill(*line, reader->line);
    return QUENVAR_OK;
}

int quenvar_list_reader_fail(quenvar_list_reader* reader) noexcept
{
    if (reader == nullptr)
        return QUENVAR_ERROR_NULL_ARGUMENT;
    reader->reader.fail();
    return QUENVAR_OK;
}

size_t quenvar_tagged_line(const char* text, size_t text_length, const char* name, size_t name_length, int zero,
                           char* out, size_t out_size) noexcept
{
    if (missing_data(text, text_length) || missing_data(name, name_length) || (out == nullptr && out_size != 0))
        return QUENVAR_ENCODE_ERROR;
    try {
        const std::string line = quenvar::tagged_line(std::string_view(text, text_length),
                                                      std::string_view(name, name_length), zero != 0);
        // The line is complete in its own string before anything goes to out, so a short buffer
        // gets an empty string and never a cut line.
        copy_out(line, out, out_size);
        return line.size();
    } catch (...) {
        // The check at the top lets out be NULL only with an out_size of 0, so this test also
        // guards the write.
        if (out_size > 0)
            out[0] = '\0';
        return QUENVAR_ENCODE_ERROR;
    }
}

const char* quenvar_version(void) noexcept
{
    return quenvar::version();
}

} // extern "C"
