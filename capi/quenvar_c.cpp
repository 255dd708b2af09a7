// The C interface: thin wrappers over Digester, compute_digest, digest_many, encode_digest
// and decode_digest_text that turn misuse into result codes, so that no
// exception ever crosses into a C caller or a foreign runtime.
#include "quenvar/quenvar.h"

#include "quenvar/encode.h"
#include "quenvar/hash.h"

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
static_assert(alignof(Digester) <= alignof(quenvar_context));
static_assert(std::is_trivially_destructible_v<Digester>);
static_assert(QUENVAR_DIGEST_SIZE == quenvar::DIGEST_SIZE);
static_assert(QUENVAR_FORMAT_HEX == static_cast<int>(quenvar::OutputFormat::Hex));
static_assert(QUENVAR_FORMAT_BASE64 == static_cast<int>(quenvar::OutputFormat::Base64));
static_assert(QUENVAR_FORMAT_BASE85 == static_cast<int>(quenvar::OutputFormat::Base85));
static_assert(QUENVAR_TEXT_BUFFER_SIZE == 2 * quenvar::DIGEST_SIZE + 1);
// The text layer reads digests back without seeing the engine: its 48 bytes
// must be the engine's Digest.
static_assert(std::is_same_v<decltype(quenvar::decode_digest_text({}))::value_type, quenvar::Digest>);

Digester& digester_of(quenvar_context* context) noexcept
{
    return *std::launder(reinterpret_cast<Digester*>(context->opaque));
}

bool missing_data(const void* data, std::size_t length) noexcept
{
    return data == nullptr && length != 0;
}

} // namespace

extern "C" {

size_t quenvar_context_size(void) noexcept
{
    return sizeof(quenvar_context);
}

int quenvar_init(quenvar_context* context) noexcept
{
    if (context == nullptr)
        return QUENVAR_ERROR_NULL_ARGUMENT;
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
    if (count == 0)
        return QUENVAR_OK;
    if (pointers == nullptr || lengths == nullptr || digests == nullptr)
        return QUENVAR_ERROR_NULL_ARGUMENT;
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
        const std::string text = quenvar::encode_digest(format, lower_case != 0, data, length);
        if (text.size() < out_size)
            std::memcpy(out, text.c_str(), text.size() + 1);
        else if (out_size > 0)
            out[0] = '\0';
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
    const auto decoded = quenvar::decode_digest_text(std::string_view(text, length));
    if (!decoded)
        return QUENVAR_ERROR_NOT_A_DIGEST;
    std::memcpy(digest, decoded->data(), decoded->size());
    return QUENVAR_OK;
}

const char* quenvar_version(void) noexcept
{
    return quenvar::version();
}

} // extern "C"
