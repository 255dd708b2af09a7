#include "digest_list.h"

#include <quenvar/encode.h>

namespace quenvar {
namespace {

// Where a line's digest text and name are, before either is read.
struct LineParts {
    std::string_view text;
    std::string_view name;
};

constexpr std::string_view BLANKS = " \t";

std::string_view without_leading_blanks(std::string_view line)
{
    const std::size_t start = line.find_first_not_of(BLANKS);
    return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

// "DIGEST" and a blank or a tab, then a blank or a `*` if one follows, and
// the name. A second blank is thus never part of the name, as the
// program's own "DIGEST  NAME" lines have it.
std::optional<LineParts> untagged_parts(std::string_view body)
{
    const std::size_t separator = body.find_first_of(BLANKS);
    if (separator == std::string_view::npos)
        return std::nullopt;
    std::string_view name = body.substr(separator + 1);
    if (!name.empty() && (name.front() == ' ' || name.front() == '*'))
        name.remove_prefix(1);
    return LineParts{body.substr(0, separator), name};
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
    return LineParts{rest.substr(closing + CLOSING.size()), rest.substr(0, closing)};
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

std::optional<ListEntry> parse_form(std::string_view line, bool escaped)
{
    const std::string_view body = without_leading_blanks(line);
    auto parts = tagged_parts(body);
    if (!parts)
        parts = untagged_parts(body);
    if (!parts || parts->name.empty())
        return std::nullopt;
    const auto digest = decode_digest_text(parts->text);
    if (!digest)
        return std::nullopt;
    if (!escaped)
        return ListEntry{*digest, std::string(parts->name)};
    auto name = unescaped(parts->name);
    if (!name)
        return std::nullopt;
    return ListEntry{*digest, std::move(*name)};
}

bool starts_as_comment(std::string_view line)
{
    const std::string_view body = without_leading_blanks(line);
    return !body.empty() && body.front() == '#';
}

} // namespace

std::optional<ListEntry> parse_list_line(std::string_view line)
{
    // A Base85 text may start with a backslash. It is read as such first:
    // no digest text is one character longer than another (96 and 64, or a
    // multiple of 4 from 12 to 60), so a line is never both.
    if (auto entry = parse_form(line, false))
        return entry;
    if (line.starts_with('\\'))
        return parse_form(line.substr(1), true);
    return std::nullopt;
}

bool is_list_comment(std::string_view line)
{
    // A Base85 text may start with `#` as well: a digest line is never a comment.
    return starts_as_comment(line) && !parse_list_line(line);
}

bool ListReader::next(ListLine& line)
{
    bool refused;
    while (read_entry(refused)) {
        ++number;
        if (text.empty() && !refused)
            continue;
        line.number = number;
        line.entry = refused ? std::nullopt : parse_list_line(text);
        if (!line.entry && !refused && starts_as_comment(text))
            continue;
        return true;
    }
    return false;
}

bool ListReader::read_entry(bool& refused)
{
    const int terminator = zero ? '\0' : '\n';
    text.clear();
    refused = false;
    int c = std::getc(stream);
    if (c == EOF)
        return false;
    for (; c != EOF && c != terminator; c = std::getc(stream)) {
        if (c == '\0' || text.size() == max_line)
            refused = true;
        if (!refused)
            text.push_back(static_cast<char>(c));
    }
    if (c == EOF && std::ferror(stream))
        return false;
    if (!zero && c == '\n' && !text.empty() && text.back() == '\r')
        text.pop_back();
    return true;
}

TaggedName tagged_name(const wchar_t* name)
{
    const std::wstring_view view(name);
    if (view.find_first_of(L"\n\r") == std::wstring_view::npos)
        return {std::wstring(view), false};
    std::wstring text;
    text.reserve(view.size() + 8);
    for (const wchar_t c : view) {
        if (c == L'\\')
            text += L"\\\\";
        else if (c == L'\n')
            text += L"\\n";
        else if (c == L'\r')
            text += L"\\r";
        else
            text.push_back(c);
    }
    return {std::move(text), true};
}

} // namespace quenvar
