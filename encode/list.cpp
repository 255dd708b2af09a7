// Digest lists: the forms of a line, and the entries of a list's bytes.
#include "quenvar/list.h"

#include <cstring>
#include <utility>

namespace quenvar {
namespace {

constexpr std::string_view BLANKS = " \t";

std::string_view without_leading_blanks(std::string_view line)
{
    const std::size_t start = line.find_first_not_of(BLANKS);
    return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

// The lengths of the digest texts: 96 hex digits, 64 Base64 characters, and
// 60 Base85 characters less 4 for each group of four zero bytes spelt `z`.
bool is_digest_text_length(std::size_t length)
{
    return length == 96 || length == 64 || (length >= 12 && length <= 60 && length % 4 == 0);
}

// How a line was read, which decides how the later lines of a list are.
enum class LineForm { Tagged, Escaped, TwoCharacters, OneBlank };

struct ParsedLine {
    ListEntry entry;
    LineForm form;
};

// Where a line's digest text and name are, before either is read.
struct LineParts {
    std::string_view text;
    std::string_view name;
    LineForm form;
};

// "DIGEST" and a blank or a tab, then (unless `one_blank`) a blank or a `*`
// if one follows, and the name. A second blank is thus never part of the
// name, as the program's own "DIGEST  NAME" lines have it.
std::optional<LineParts> untagged_parts(std::string_view body, bool one_blank)
{
    const std::size_t separator = body.find_first_of(BLANKS);
    if (separator == std::string_view::npos)
        return std::nullopt;
    std::string_view name = body.substr(separator + 1);
    LineForm form = LineForm::OneBlank;
    if (!one_blank && !name.empty() && (name.front() == ' ' || name.front() == '*')) {
        name.remove_prefix(1);
        form = LineForm::TwoCharacters;
    }
    return LineParts{body.substr(0, separator), name, form};
}

// "QUENVAR384 (NAME) = DIGEST". No digest text holds a blank, so the last
// ") = " of the line ends the name, whatever the name holds.
std::optional<LineParts> tagged_parts(std::string_view body)
{
    constexpr std::string_view OPENING = " (";
    constexpr std::string_view CLOSING = ") = ";
    if (!body.starts_with(LIST_TAG) || !body.substr(LIST_TAG.size()).starts_with(OPENING))
        return std::nullopt;
    const std::string_view rest = body.substr(LIST_TAG.size() + OPENING.size());
    const std::size_t closing = rest.rfind(CLOSING);
    if (closing == std::string_view::npos)
        return std::nullopt;
    return LineParts{rest.substr(closing + CLOSING.size()), rest.substr(0, closing), LineForm::Tagged};
}

// `\\`, `\n` and `\r`; any other backslash makes the line improperly
// formatted, since what the writer meant by it is unknown.
std::optional<std::string> unescaped(std::string_view name)
{
    std::string result;
    result.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            result.push_back(name[i]);
            continue;
        }
        if (++i == name.size())
            return std::nullopt;
        switch (name[i]) {
        case '\\':
            result.push_back('\\');
            break;
        case 'n':
            result.push_back('\n');
            break;
        case 'r':
            result.push_back('\r');
            break;
        default:
            return std::nullopt;
        }
    }
    return result;
}

// An escaped line is read as the program writes it, whatever list it is in.
std::optional<ParsedLine> parse_form(std::string_view line, bool escaped, bool one_blank)
{
    const std::string_view body = without_leading_blanks(line);
    auto parts = tagged_parts(body);
    if (!parts)
        parts = untagged_parts(body, one_blank && !escaped);
    if (!parts || parts->name.empty())
        return std::nullopt;
    const auto digest = decode_digest_text(parts->text);
    if (!digest)
        return std::nullopt;
    if (!escaped)
        return ParsedLine{{*digest, std::string(parts->name)}, parts->form};
    auto name = unescaped(parts->name);
    if (!name)
        return std::nullopt;
    return ParsedLine{{*digest, std::move(*name)}, LineForm::Escaped};
}

std::optional<ParsedLine> parse_line(std::string_view line, bool one_blank)
{
    // A Base85 text may start with a backslash. It is read as such first:
    // no digest text is one character longer than another (96 and 64, or a
    // multiple of 4 from 12 to 60), so a line is never both.
    if (auto parsed = parse_form(line, false, one_blank))
        return parsed;
    const std::string_view body = without_leading_blanks(line);
    if (body.starts_with('\\'))
        return parse_form(body.substr(1), true, one_blank);
    return std::nullopt;
}

bool has_digest_line_shape(std::string_view body)
{
    const std::size_t separator = body.find_first_of(BLANKS);
    return separator != std::string_view::npos && is_digest_text_length(separator) && separator + 1 < body.size();
}

// The byte-order marks that tell a list's encoding.
constexpr std::string_view UTF8_MARK = "\xEF\xBB\xBF";
constexpr std::string_view UTF16_LITTLE_MARK = "\xFF\xFE";
constexpr std::string_view UTF16_BIG_MARK = "\xFE\xFF";

bool is_surrogate(std::uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

bool is_high_surrogate(std::uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

} // namespace

std::optional<ListEntry> parse_list_line(std::string_view line, bool one_blank)
{
    auto parsed = parse_line(line, one_blank);
    if (!parsed)
        return std::nullopt;
    return std::move(parsed->entry);
}

bool is_list_comment(std::string_view line) noexcept
{
    const std::string_view body = without_leading_blanks(line);
    return body.starts_with('#') && !has_digest_line_shape(body);
}

ListReader::ListReader(bool zero, std::size_t max_line) noexcept : max_line(max_line), zero(zero) {}

bool ListReader::next(std::string_view& bytes, ListLine& line)
{
    if (state == State::Start && !take_start(bytes))
        return false;
    switch (state) {
    case State::Bytes:
        return take_bytes(bytes, line);
    case State::Utf16Little:
    case State::Utf16Big:
        return take_utf16(bytes, line);
    default:
        bytes = {};
        return false;
    }
}

// Holds the list's first bytes while they may begin a byte-order mark;
// false while they do not tell yet. The bytes that began no mark are the
// start of the first entry (none of them is a terminator); the byte that
// ended the likeness is left in `bytes`.
bool ListReader::take_start(std::string_view& bytes)
{
    constexpr std::pair<std::string_view, State> MARKS[] = {
        {UTF8_MARK, State::Bytes}, {UTF16_LITTLE_MARK, State::Utf16Little}, {UTF16_BIG_MARK, State::Utf16Big}};
    while (!bytes.empty()) {
        const std::string candidate = start + bytes.front();
        bool may_be_a_mark = false;
        for (const auto& [mark, encoding] : MARKS) {
            if (candidate == mark) {
                bytes.remove_prefix(1);
                start.clear();
                state = encoding;
                return true;
            }
            may_be_a_mark = may_be_a_mark || mark.starts_with(candidate);
        }
        if (!may_be_a_mark) {
            state = State::Bytes;
            return true;
        }
        start = candidate;
        bytes.remove_prefix(1);
    }
    return false;
}

bool ListReader::take_bytes(std::string_view& bytes, ListLine& line)
{
    const char terminator = zero ? '\0' : '\n';
    if (!start.empty()) {
        add(start);
        start.clear();
    }
    while (!bytes.empty()) {
        const std::size_t end = bytes.find(terminator);
        add(bytes.substr(0, end));
        if (end == std::string_view::npos) {
            bytes = {};
            return false;
        }
        bytes.remove_prefix(end + 1);
        if (finish_entry(true, line))
            return true;
    }
    return false;
}

bool ListReader::take_utf16(std::string_view& bytes, ListLine& line)
{
    while (!bytes.empty()) {
        const auto byte = static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
        if (odd_byte < 0) {
            odd_byte = byte;
            started = true;
            continue;
        }
        const std::uint32_t first = static_cast<std::uint32_t>(odd_byte);
        odd_byte = -1;
        const std::uint32_t unit = state == State::Utf16Little ? first | byte << 8 : first << 8 | byte;
        if (take_code_unit(unit, line))
            return true;
    }
    return false;
}

// One UTF-16 code unit: a terminator, half of a pair, or a character whose
// UTF-8 joins the entry. An unpaired surrogate stands for no character, so
// its entry is improperly formatted.
bool ListReader::take_code_unit(std::uint32_t unit, ListLine& line)
{
    if (high_surrogate != 0) {
        const std::uint32_t high = high_surrogate;
        high_surrogate = 0;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            add_code_point(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
            return false;
        }
        refuse();
    }
    if (is_high_surrogate(unit)) {
        high_surrogate = unit;
        started = true;
        return false;
    }
    if (is_surrogate(unit)) {
        refuse();
        return false;
    }
    if (unit == (zero ? 0u : '\n'))
        return finish_entry(true, line);
    add_code_point(unit);
    return false;
}

void ListReader::add_code_point(std::uint32_t c)
{
    char bytes[4];
    std::size_t count;
    if (c < 0x80) {
        bytes[0] = static_cast<char>(c);
        count = 1;
    } else if (c < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | c >> 6);
        bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        count = 2;
    } else if (c < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | c >> 12);
        bytes[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        count = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | c >> 18);
        bytes[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
        count = 4;
    }
    add(std::string_view(bytes, count));
}

// Bytes of the entry being read, with no terminator among them. A NUL in a
// line, or a byte past the limit, makes it improperly formatted; what
// follows is not kept.
void ListReader::add(std::string_view bytes)
{
    if (bytes.empty())
        return;
    started = true;
    if (refused)
        return;
    if (!zero && std::memchr(bytes.data(), '\0', bytes.size()) != nullptr) {
        refuse();
        return;
    }
    if (bytes.size() > max_line - text.size()) {
        refuse();
        return;
    }
    text.append(bytes);
}

void ListReader::refuse() noexcept
{
    started = true;
    refused = true;
    text.clear();
}

// The entry read is done: true when it is a line that counts, in `line`.
bool ListReader::finish_entry(bool terminated, ListLine& line)
{
    const bool was_refused = refused;
    started = refused = false;
    ++number;
    if (!was_refused && !zero && terminated && !text.empty() && text.back() == '\r')
        text.pop_back();
    if (!was_refused && text.empty())
        return false;
    line.number = number;
    line.entry.reset();
    if (!was_refused) {
        if (auto parsed = parse_line(text, blanks == Blanks::OneBlank)) {
            if (blanks == Blanks::Undecided && parsed->form == LineForm::OneBlank)
                blanks = Blanks::OneBlank;
            else if (blanks == Blanks::Undecided && parsed->form == LineForm::TwoCharacters)
                blanks = Blanks::AsTheyCome;
            line.entry = std::move(parsed->entry);
        } else if (is_list_comment(text)) {
            text.clear();
            return false;
        }
    }
    text.clear();
    return true;
}

bool ListReader::end(ListLine& line)
{
    if (state == State::Ended)
        return false;
    if (state == State::Start) {
        state = State::Bytes;
        add(start);
        start.clear();
    }
    if (high_surrogate != 0 || odd_byte >= 0)
        refuse();
    high_surrogate = 0;
    odd_byte = -1;
    const bool last = started && finish_entry(false, line);
    state = State::Ended;
    return last;
}

void ListReader::fail() noexcept
{
    state = State::Ended;
    text.clear();
    start.clear();
    started = refused = false;
}

} // namespace quenvar
