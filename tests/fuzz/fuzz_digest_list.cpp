// The list format on arbitrary bytes, in two directions.
//
// Reading: the entry reader, fed the bytes in pieces of any size, splits
// them and reads their lines as a plain model of its rules does (byte-order
// marks and UTF-16, terminator, CR LF, NUL bytes, the line limit, comments,
// the one-blank rule), and every line it takes for a digest line is one that
// some form writes: the line is, byte for byte, one of the forms around the
// digest text it holds and the name it gives, escaped if it starts with a
// backslash.
//
// Writing: a digest and a name written in any form, the tagged line among
// them, read back as exactly that digest and name.
//
// Input: the first byte's low bit chooses the direction. Reading: bit 1 is
// --zero, bits 2 to 4 pick the line limit, bits 5 to 7 the size of the
// pieces; the rest is the list. Writing: the second byte picks the form, the
// next 48 bytes are the digest (zeros where the input is short), the rest is
// the name.
#include "list_model.h"

#include <quenvar/encode.h>
#include <quenvar/list.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

std::string escaped(std::string_view name)
{
    std::string text;
    for (const char c : name)
        text += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    return text;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The name a written name part stands for: itself, or unescaped.
std::optional<std::string> name_of(std::string_view part, bool escape)
{
    if (!escape)
        return std::string(part);
    std::string name;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] != '\\') {
            name += part[i];
            continue;
        }
        const char next = i + 1 < part.size() ? part[++i] : '\0';
        if (next != '\\' && next != 'n' && next != 'r')
            return std::nullopt;
        name += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
    }
    return name;
}

// Whether `line` is one of the written forms of `entry`: blanks, a
// backslash if escaped and blanks again, a digest text of one of the lengths
// a digest has, and a name part that stands for the name.
bool is_a_form_of(std::string_view line, const quenvar::ListEntry& entry)
{
    std::vector<std::size_t> lengths = {96, 64};
    for (std::size_t n = 12; n <= 60; n += 4)
        lengths.push_back(n);
    while (!line.empty() && is_blank(line[0]))
        line.remove_prefix(1);
    for (const bool escape : {false, true}) {
        if (escape && !line.starts_with('\\'))
            continue;
        std::string_view rest = line.substr(escape ? 1 : 0);
        while (!rest.empty() && is_blank(rest[0]))
            rest.remove_prefix(1);
        const auto fits = [&](std::string_view text, std::string_view part) {
            const auto digest = quenvar::decode_digest_text(text);
            return digest && *digest == entry.digest && name_of(part, escape) == entry.name;
        };
        for (const std::size_t n : lengths) {
            if (rest.size() < n)
                continue;
            const std::string_view opening = "QUENVAR384 (", closing = ") = ";
            const std::string_view head = rest.substr(0, rest.size() - n);
            if (head.starts_with(opening) && head.size() >= opening.size() + closing.size() &&
                head.ends_with(closing) &&
                fits(rest.substr(head.size()), head.substr(opening.size(), head.size() - opening.size() - closing.size())))
                return true;
            for (const std::string_view between : {" ", "\t", "  ", "\t ", " *", "\t*"})
                if (rest.substr(n).starts_with(between) && fits(rest.substr(0, n), rest.substr(n + between.size())))
                    return true;
        }
    }
    return false;
}

void check_reading(const std::string& bytes, bool zero, std::size_t max_line, std::size_t piece)
{
    quenvar::ListReader reader(zero, max_line);
    std::vector<quenvar::ListLine> lines;
    quenvar::ListLine line;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        for (std::string_view rest = std::string_view(bytes).substr(at, piece); reader.next(rest, line);)
            lines.push_back(line);
    while (reader.end(line))
        lines.push_back(line);

    const auto texts = quenvar::model::list_entries(bytes, zero, max_line);
    for (const auto& entry : texts)
        require(quenvar::is_list_comment(entry.text) == quenvar::model::is_comment(entry.text));
    const auto expected = quenvar::model::list_lines(bytes, zero, max_line);
    require(lines.size() == expected.size());
    std::size_t text = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        require(lines[i].number == expected[i].number);
        require(lines[i].entry.has_value() == expected[i].entry.has_value());
        if (!lines[i].entry)
            continue;
        require(lines[i].entry->digest == expected[i].entry->digest && lines[i].entry->name == expected[i].entry->name);
        require(!lines[i].entry->name.empty());
        while (texts[text].number != lines[i].number)
            ++text;
        require(is_a_form_of(texts[text].text, *lines[i].entry));
    }
}

void check_writing(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return;
    const unsigned form = data[0];
    std::array<std::uint8_t, 48> digest{};
    for (std::size_t i = 0; i < digest.size() && 1 + i < size; ++i)
        digest[i] = data[1 + i];
    const std::size_t name_start = 1 + digest.size();
    if (size <= name_start)
        return;
    const std::string name(reinterpret_cast<const char*>(data + name_start), size - name_start);

    const quenvar::OutputFormat formats[] = {quenvar::OutputFormat::Hex, quenvar::OutputFormat::Base64,
                                             quenvar::OutputFormat::Base85};
    const std::string text = quenvar::digest_text(digest, formats[form % 3], form & 4);
    // A Base64 or Base85 text of hex digits alone is read as a hex digest
    // cut short, so not at all (for a real digest the odds are below 1 in
    // 10^29): no form of it reads back.
    if (text.size() != 96 && text.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos)
        return;
    const bool escape = form & 8;
    const std::string shown = escape ? escaped(name) : name;
    const std::string blanks[] = {"", " ", "\t", " \t "};
    const std::string lead = std::string(escape ? "\\" : "") + blanks[(form >> 4) & 3];
    const std::string between[] = {"  ", " *", "\t*", "\t ", " ", "\t"};
    const unsigned shape = form >> 6;
    std::string line;
    if (shape == 0) {
        line = lead + "QUENVAR384 (" + shown + ") = " + text;
    } else {
        std::string gap = between[(shape - 1) * 2 + (form >> 1 & 1)];
        // Without a marker, a name that starts with one would lose it: the
        // writer puts a marker in.
        if ((gap == " " || gap == "\t") && (shown[0] == ' ' || shown[0] == '*'))
            gap += ' ';
        line = lead + text + gap + shown;
    }
    const auto entry = quenvar::parse_list_line(line);
    require(entry && entry->digest == digest && entry->name == name);

    // A one-blank list's line holds the name as it is, escaped or not.
    if (!escape) {
        const std::string separator = form & 2 ? "\t" : " ";
        const auto one_blank = quenvar::parse_list_line(blanks[(form >> 4) & 3] + text + separator + name, true);
        require(one_blank && one_blank->digest == digest && one_blank->name == name);
    }
    // The library's tagged line, escaped as it must be, or with --zero not.
    for (const bool zero : {false, true}) {
        const auto tagged = quenvar::parse_list_line(quenvar::tagged_line(text, name, zero));
        require(tagged && tagged->digest == digest && tagged->name == name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        check_writing(data + 1, size - 1);
        return 0;
    }
    const bool zero = data[0] & 2;
    const std::size_t max_line = 60 + 20 * static_cast<std::size_t>(data[0] >> 2 & 7);
    const std::size_t pieces[] = {size, 1, 2, 3, 5, 16, 61, 4096};
    check_reading(std::string(reinterpret_cast<const char*>(data + 1), size - 1), zero, max_line,
                  pieces[data[0] >> 5 & 7]);
    return 0;
}
