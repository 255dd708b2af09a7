// A plain model of how a list's bytes split into entries and how its lines
// read, the oracle of the list fuzzers.
//
// Entries: a UTF-8 byte-order mark first is dropped; after a UTF-16 mark the
// rest is UTF-16 of that byte order, turned into UTF-8 entry by entry (an
// unpaired surrogate refuses its entry, an odd last byte the last entry).
// Entries end at a line feed (a CR right before it dropped) or with --zero
// at a NUL; an entry longer than the line limit, or a line holding a NUL, is
// refused; empty entries are left out but keep their line numbers.
//
// Lines: a comment starts with `#` after blanks and is not of a digest
// line's shape; the first plain digest line (neither tagged nor escaped)
// that has one character between its digest and its name makes the list a
// one-blank list.
#pragma once

#include <quenvar/encode.h>
#include <quenvar/list.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenvar::model {

struct ListEntryBytes {
    unsigned long long number;   // 1 for the first entry
    std::string text;            // without its terminator
    bool refused;
};

inline std::vector<ListEntryBytes> byte_entries(const std::string& bytes, bool zero, std::size_t max_line)
{
    const char terminator = zero ? '\0' : '\n';
    std::vector<ListEntryBytes> entries;
    unsigned long long number = 0;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find(terminator, start);
        const bool terminated = end != std::string::npos;
        if (!terminated)
            end = bytes.size();
        std::string text = bytes.substr(start, end - start);
        start = end + 1;
        ++number;
        const bool refused = text.size() > max_line || (!zero && text.find('\0') != std::string::npos);
        if (!zero && terminated && !text.empty() && text.back() == '\r')
            text.pop_back();
        if (refused || !text.empty())
            entries.push_back({number, text, refused});
    }
    return entries;
}

inline void append_utf8(std::string& text, std::uint32_t c)
{
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | c >> 6);
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | c >> 12);
        text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | c >> 18);
        text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

inline std::vector<ListEntryBytes> utf16_entries(const std::string& bytes, bool little_endian, bool zero,
                                                 std::size_t max_line)
{
    std::vector<std::uint32_t> units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const std::uint32_t first = static_cast<unsigned char>(bytes[i]);
        const std::uint32_t second = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(little_endian ? first | second << 8 : first << 8 | second);
    }
    const bool odd_byte = bytes.size() % 2 == 1;
    const std::uint32_t terminator = zero ? 0 : '\n';
    std::vector<ListEntryBytes> entries;
    unsigned long long number = 0;
    for (std::size_t start = 0; start < units.size() || (start == units.size() && odd_byte);) {
        std::size_t end = start;
        while (end < units.size() && units[end] != terminator)
            ++end;
        const bool terminated = end < units.size();
        std::string text;
        bool unpaired = false, nul = false;
        for (std::size_t i = start; i < end; ++i) {
            const std::uint32_t unit = units[i];
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < end && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
                ++i;
            } else if (unit >= 0xD800 && unit <= 0xDFFF) {
                unpaired = true;
            } else {
                nul = nul || unit == 0;
                append_utf8(text, unit);
            }
        }
        ++number;
        const bool refused = unpaired || nul || text.size() > max_line || (!terminated && odd_byte);
        if (!zero && terminated && !text.empty() && text.back() == '\r')
            text.pop_back();
        if (refused || !text.empty())
            entries.push_back({number, text, refused});
        start = end + 1;
    }
    return entries;
}

inline std::vector<ListEntryBytes> list_entries(const std::string& bytes, bool zero, std::size_t max_line)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return byte_entries(bytes.substr(3), zero, max_line);
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        return utf16_entries(bytes.substr(2), bytes[0] == '\xFF', zero, max_line);
    return byte_entries(bytes, zero, max_line);
}

inline std::string_view after_blanks(std::string_view line)
{
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t'))
        line.remove_prefix(1);
    return line;
}

inline std::size_t first_blank(std::string_view body)
{
    std::size_t at = 0;
    while (at < body.size() && body[at] != ' ' && body[at] != '\t')
        ++at;
    return at;
}

inline bool is_comment(std::string_view line)
{
    const std::string_view body = after_blanks(line);
    if (body.empty() || body[0] != '#')
        return false;
    const std::size_t word = first_blank(body);
    const bool digest_length = word == 96 || word == 64 || (word >= 12 && word <= 60 && word % 4 == 0);
    return !(digest_length && word + 1 < body.size());
}

// The lines of one list as check mode reads them, in order: what each entry
// that counts reads as, with the one-blank rule applied.
struct ModelLine {
    unsigned long long number;
    std::optional<ListEntry> entry;
};

inline std::vector<ModelLine> list_lines(const std::string& bytes, bool zero, std::size_t max_line)
{
    std::vector<ModelLine> lines;
    bool decided = false, one_blank = false;
    for (const ListEntryBytes& entry : list_entries(bytes, zero, max_line)) {
        if (entry.refused) {
            lines.push_back({entry.number, std::nullopt});
            continue;
        }
        auto read = parse_list_line(entry.text, one_blank);
        const std::string_view body = after_blanks(entry.text);
        const std::size_t separator = first_blank(body);
        const bool plain = read && decode_digest_text(body.substr(0, separator)).has_value();
        if (!decided && plain) {
            decided = true;
            one_blank = body[separator + 1] != ' ' && body[separator + 1] != '*';
        }
        // In a one-blank list a plain line's name is all after the blank.
        if (plain && one_blank && read->name != body.substr(separator + 1))
            read.reset();
        if (!read && is_comment(entry.text))
            continue;
        lines.push_back({entry.number, std::move(read)});
    }
    return lines;
}

} // namespace quenvar::model
