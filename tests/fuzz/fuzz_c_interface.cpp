// The C interface under any lengths and pointers its callers may pass. Every
// buffer is a heap block of exactly the size the call is told, so that
// AddressSanitizer sees a read or a write past it, and blocks start filled
// with a pattern, so that a write the interface does not promise shows.
//
// The input, read front to back (missing bytes read as 0):
//   context    message length (2 bytes, little-endian, up to 4096), the
//              message, a count of steps (1 byte), and each step: what it
//              does (1 byte; mod 4: the next piece, NULL with 0, NULL with a
//              length, no context; bit 2: NULL for an empty piece) and its
//              length (2 bytes, cut to what is left of the message)
//   encode     format (4 bytes, any int32), lower-case flag (1 byte),
//              length (1 byte, up to 200), the bytes, NULL-when-empty flag
//              (1 byte), output size (2 bytes, up to the text's length + 2)
//   digest     48 bytes, encoded in every form and decoded back
//   decode     the rest: a text to decode, and then the same bytes as a
//              list (its length's low bit: --zero), fed in pieces of 1, 2,
//              3, ... bytes
#include <quenvar/list.h>
#include <quenvar/quenvar.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

using Bytes = std::vector<std::uint8_t>;

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) noexcept : next(data), end(data + size) {}

    std::uint8_t byte() noexcept { return next < end ? *next++ : 0; }
    std::size_t number(std::size_t bytes) noexcept
    {
        std::size_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            value |= static_cast<std::size_t>(byte()) << (8 * i);
        return value;
    }
    Bytes take(std::size_t count)
    {
        count = std::min(count, static_cast<std::size_t>(end - next));
        const Bytes bytes(next, next + count);
        next += count;
        return bytes;
    }
    Bytes rest() { return take(static_cast<std::size_t>(end - next)); }

private:
    const std::uint8_t* next;
    const std::uint8_t* end;
};

constexpr std::uint8_t PATTERN = 0xA5;

Bytes block(std::size_t size)
{
    return Bytes(size, PATTERN);
}

bool untouched(const Bytes& bytes, std::size_t from = 0)
{
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())), bytes.end(),
                       [](std::uint8_t b) { return b == PATTERN; });
}

// The block's data, or NULL for an empty block half of the time: both are
// valid with a length of 0.
const std::uint8_t* data_or_null(const Bytes& bytes, bool null_when_empty)
{
    return bytes.empty() && null_when_empty ? nullptr : bytes.data();
}

Bytes digest_of(const Bytes& message)
{
    Bytes digest = block(QUENVAR_DIGEST_SIZE);
    require(quenvar_digest(digest.data(), data_or_null(message, true), message.size()) == QUENVAR_OK);
    return digest;
}

// A message fed in pieces, with calls between them that must absorb
// nothing; then what a finished context does.
void check_context(Reader& input)
{
    const Bytes message = input.take(input.number(2) % 4097);
    const auto context = std::make_unique<quenvar_context>();
    require(quenvar_init(context.get()) == QUENVAR_OK);
    std::size_t at = 0;
    for (std::size_t steps = input.byte(); steps > 0; --steps) {
        const std::uint8_t step = input.byte();
        const std::size_t length = std::min(input.number(2), message.size() - at);
        const Bytes piece(message.begin() + static_cast<std::ptrdiff_t>(at),
                          message.begin() + static_cast<std::ptrdiff_t>(at + length));
        switch (step % 4) {
        case 0:
            require(quenvar_update(context.get(), data_or_null(piece, step & 4), length) == QUENVAR_OK);
            at += length;
            break;
        case 1:
            require(quenvar_update(context.get(), nullptr, 0) == QUENVAR_OK);
            break;
        case 2:
            require(quenvar_update(context.get(), nullptr, length + 1) == QUENVAR_ERROR_NULL_ARGUMENT);
            break;
        default:
            require(quenvar_update(nullptr, piece.data(), length) == QUENVAR_ERROR_NULL_ARGUMENT);
            break;
        }
    }
    const Bytes rest(message.begin() + static_cast<std::ptrdiff_t>(at), message.end());
    require(quenvar_update(context.get(), data_or_null(rest, true), rest.size()) == QUENVAR_OK);

    Bytes digest = block(QUENVAR_DIGEST_SIZE);
    require(quenvar_final(context.get(), digest.data()) == QUENVAR_OK);
    require(digest == digest_of(message));
    // Finished: no more input, by any call, and the same digest again.
    require(quenvar_update(context.get(), message.data(), message.size()) != QUENVAR_OK);
    require(quenvar_update(context.get(), nullptr, 0) != QUENVAR_OK);
    Bytes again = block(QUENVAR_DIGEST_SIZE);
    require(quenvar_final(context.get(), again.data()) == QUENVAR_OK && again == digest);
    require(quenvar_final(context.get(), nullptr) == QUENVAR_ERROR_NULL_ARGUMENT);
    require(quenvar_final(nullptr, again.data()) == QUENVAR_ERROR_NULL_ARGUMENT);
    // Restarted, it is a new computation.
    require(quenvar_init(context.get()) == QUENVAR_OK);
    require(quenvar_final(context.get(), again.data()) == QUENVAR_OK && again == digest_of({}));
    require(quenvar_init(nullptr) == QUENVAR_ERROR_NULL_ARGUMENT);

    Bytes refused = block(QUENVAR_DIGEST_SIZE);
    require(quenvar_digest(refused.data(), nullptr, message.size() + 1) == QUENVAR_ERROR_NULL_ARGUMENT);
    require(untouched(refused));
    require(quenvar_digest(nullptr, message.data(), message.size()) == QUENVAR_ERROR_NULL_ARGUMENT);
}

bool in_alphabet(int32_t format, int lower_case, char c)
{
    if (format == QUENVAR_FORMAT_HEX)
        return (c >= '0' && c <= '9') || (lower_case ? c >= 'a' && c <= 'f' : c >= 'A' && c <= 'F');
    if (format == QUENVAR_FORMAT_BASE64)
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '/' || c == '=';
    return (c >= '!' && c <= 'u') || c == 'z';
}

// The text's length is the same whatever the output size; it is written
// with its NUL only when it fits, else the output is an empty string, and
// nothing past what was written changes.
void check_encode(Reader& input)
{
    const auto format = static_cast<int32_t>(static_cast<std::uint32_t>(input.number(4)));
    const int lower_case = input.byte();
    const Bytes data = input.take(input.byte() % 201);
    const bool null_when_empty = input.byte() & 1;
    const std::size_t needed =
        quenvar_encode(format, lower_case, data_or_null(data, null_when_empty), data.size(), nullptr, 0);
    require(needed != QUENVAR_ENCODE_ERROR);
    if (format == QUENVAR_FORMAT_HEX)
        require(needed == 2 * data.size());
    else if (format == QUENVAR_FORMAT_BASE64)
        require(needed == 4 * ((data.size() + 2) / 3));
    else
        require(needed <= 5 * ((data.size() + 3) / 4));

    const std::size_t out_size = input.number(2) % (needed + 3);
    Bytes out = block(out_size);
    auto* text = reinterpret_cast<char*>(out.data());
    require(quenvar_encode(format, lower_case, data_or_null(data, null_when_empty), data.size(), text, out_size) ==
            needed);
    if (needed < out_size) {
        require(std::memchr(text, '\0', needed) == nullptr && text[needed] == '\0' && untouched(out, needed + 1));
        for (std::size_t i = 0; i < needed; ++i)
            require(in_alphabet(format, lower_case, text[i]));
    } else if (out_size > 0) {
        require(text[0] == '\0' && untouched(out, 1));
    }

    Bytes spare = block(out_size);
    auto* spare_text = reinterpret_cast<char*>(spare.data());
    require(quenvar_encode(format, lower_case, nullptr, data.size() + 1, spare_text, out_size) ==
            QUENVAR_ENCODE_ERROR);
    require(quenvar_encode(format, lower_case, data.data(), data.size(), nullptr, out_size + 1) ==
            QUENVAR_ENCODE_ERROR);
}

// A text of exactly its length, not NUL-terminated.
int decode(const Bytes& text, Bytes& digest)
{
    return quenvar_decode(reinterpret_cast<const char*>(text.data()), text.size(), digest.data());
}

bool only_hex_digits(const Bytes& text)
{
    return std::all_of(text.begin(), text.end(), [](std::uint8_t c) { return std::isxdigit(c) != 0; });
}

// Every text form of a digest reads back as the digest, but for one that is
// hex digits alone and not 96 long (such as the Base64 of 48 zero bytes, 64
// times A): a text of hex digits is read as hex or not at all, so that a cut
// hex digest never passes for another form.
void check_round_trip(Reader& input)
{
    Bytes digest = input.take(QUENVAR_DIGEST_SIZE);
    digest.resize(QUENVAR_DIGEST_SIZE);
    const struct {
        int32_t format;
        int lower_case;
    } forms[] = {{QUENVAR_FORMAT_HEX, 0}, {QUENVAR_FORMAT_HEX, 1}, {QUENVAR_FORMAT_BASE64, 0},
                 {QUENVAR_FORMAT_BASE85, 0}};
    for (const auto& form : forms) {
        char text[QUENVAR_TEXT_BUFFER_SIZE];
        const std::size_t length =
            quenvar_encode(form.format, form.lower_case, digest.data(), digest.size(), text, sizeof text);
        require(length < sizeof text);
        const Bytes exact(text, text + length);
        Bytes back = block(QUENVAR_DIGEST_SIZE);
        if (only_hex_digits(exact) && exact.size() != 2 * QUENVAR_DIGEST_SIZE)
            require(decode(exact, back) == QUENVAR_ERROR_NOT_A_DIGEST && untouched(back));
        else
            require(decode(exact, back) == QUENVAR_OK && back == digest);
    }
}

// Any text: a digest or nothing, and nothing written for nothing.
void check_decode(Reader& input)
{
    const Bytes text = input.rest();
    Bytes digest = block(QUENVAR_DIGEST_SIZE);
    const int result = decode(text, digest);
    require(result == QUENVAR_OK || result == QUENVAR_ERROR_NOT_A_DIGEST);
    if (result == QUENVAR_ERROR_NOT_A_DIGEST)
        require(untouched(digest));
    else
        require(text.size() == 96 || text.size() == 64 || (text.size() >= 12 && text.size() <= 60));

    Bytes refused = block(QUENVAR_DIGEST_SIZE);
    require(quenvar_decode(nullptr, text.size() + 1, refused.data()) == QUENVAR_ERROR_NULL_ARGUMENT);
    require(untouched(refused));
    require(quenvar_decode(reinterpret_cast<const char*>(text.data()), text.size(), nullptr) ==
            QUENVAR_ERROR_NULL_ARGUMENT);
    require(quenvar_decode(nullptr, 0, refused.data()) == QUENVAR_ERROR_NOT_A_DIGEST && untouched(refused));
}

// What the C reader gives for one line, copied out of the reader.
struct CLine {
    std::uint64_t number;
    bool well_formed;
    Bytes digest;
    std::string name;
};

CLine copied(const quenvar_list_line& line)
{
    CLine c{line.number, line.well_formed != 0, Bytes(line.digest, line.digest + QUENVAR_DIGEST_SIZE), {}};
    if (c.well_formed) {
        require(line.name != nullptr && line.name[line.name_length] == '\0');
        c.name.assign(line.name, line.name_length);
    } else {
        require(line.name == nullptr && line.name_length == 0);
    }
    return c;
}

// The C reader, fed the list in pieces that are heap blocks of their exact
// size, gives the lines of the C++ reader fed the whole; each digest line
// parses by quenvar_parse_list_line into a buffer of exactly the name's size,
// and its tagged line is written into one of exactly the line's size.
void check_list(const Bytes& bytes)
{
    const bool zero = bytes.size() % 2 == 1;
    const std::string list(bytes.begin(), bytes.end());
    std::vector<CLine> expected;
    quenvar::ListReader cpp_reader(zero);
    quenvar::ListLine cpp_line;
    const auto keep = [&] {
        CLine c{cpp_line.number, cpp_line.entry.has_value(), Bytes(QUENVAR_DIGEST_SIZE, 0), {}};
        if (cpp_line.entry) {
            c.digest.assign(cpp_line.entry->digest.begin(), cpp_line.entry->digest.end());
            c.name = cpp_line.entry->name;
        }
        expected.push_back(c);
    };
    for (std::string_view rest = list; cpp_reader.next(rest, cpp_line);)
        keep();
    while (cpp_reader.end(cpp_line))
        keep();

    quenvar_list_reader* const reader = quenvar_list_reader_new(zero, 0);
    require(reader != nullptr);
    std::vector<CLine> lines;
    quenvar_list_line line;
    std::size_t piece = 1;
    for (std::size_t at = 0; at < bytes.size(); at += piece, ++piece) {
        piece = std::min(piece, bytes.size() - at);
        const Bytes block(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + piece));
        const auto* data = reinterpret_cast<const char*>(block.data());
        for (std::size_t done = 0;;) {
            std::size_t taken = 0;
            const int result = quenvar_list_reader_next(reader, data + done, piece - done, &taken, &line);
            require(taken <= piece - done);
            done += taken;
            if (result == QUENVAR_NO_LINE) {
                require(done == piece);
                break;
            }
            require(result == QUENVAR_OK);
            lines.push_back(copied(line));
        }
    }
    int result;
    while ((result = quenvar_list_reader_end(reader, &line)) == QUENVAR_OK)
        lines.push_back(copied(line));
    require(result == QUENVAR_NO_LINE);
    std::size_t taken = 1;
    require(quenvar_list_reader_next(reader, "\n", 1, &taken, &line) == QUENVAR_ERROR_FINISHED && taken == 0);
    quenvar_list_reader_free(reader);
    require(lines.size() == expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const CLine& c = lines[i];
        const CLine& e = expected[i];
        require(c.number == e.number && c.well_formed == e.well_formed && c.name == e.name);
        if (c.well_formed)
            require(c.digest == e.digest);
    }

    for (const CLine& c : lines) {
        if (!c.well_formed)
            continue;
        char text[QUENVAR_TEXT_BUFFER_SIZE];
        const std::size_t length = quenvar_encode(QUENVAR_FORMAT_BASE85, 0, c.digest.data(), c.digest.size(), text,
                                                  sizeof text);
        const std::size_t needed =
            quenvar_tagged_line(text, length, c.name.data(), c.name.size(), zero, nullptr, 0);
        require(needed != QUENVAR_ENCODE_ERROR);
        Bytes out = block(needed + 1);
        auto* tagged = reinterpret_cast<char*>(out.data());
        require(quenvar_tagged_line(text, length, c.name.data(), c.name.size(), zero, tagged, out.size()) == needed);
        require(tagged[needed] == '\0');
        Bytes digest = block(QUENVAR_DIGEST_SIZE);
        std::size_t name_length = 0;
        require(quenvar_parse_list_line(tagged, needed, 0, digest.data(), nullptr, 0, &name_length) == QUENVAR_OK);
        require(name_length == c.name.size() && digest == c.digest);
        Bytes name = block(name_length + 1);
        require(quenvar_parse_list_line(tagged, needed, 0, digest.data(), reinterpret_cast<char*>(name.data()),
                                        name.size(), &name_length) == QUENVAR_OK);
        require(std::string(name.begin(), name.end() - 1) == c.name && name.back() == '\0');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader input(data, size);
    check_context(input);
    check_encode(input);
    check_round_trip(input);
    Reader again = input;
    check_decode(input);
    check_list(again.rest());
    return 0;
}
