// Digest lists, read and written: the entries of a list (lines, or
// NUL-terminated entries), the forms of a digest line, and the tagged line.
// Names are bytes, as a list holds them; the library does no I/O: a reader
// is fed the list's bytes in pieces, as its caller reads them.
//
// The forms of a digest line, each with any digest text (hex of either case,
// Base64, Base85):
//   DIGEST  NAME            the program's own lines
//   DIGEST *NAME            a `*` before the name (binary mode, to other tools)
//   DIGEST NAME             a single blank, or a tab, between digest and name
//   QUENVAR384 (NAME) = DIGEST        tagged lines
// Any of them may start with blanks or tabs, and after those with a
// backslash: then the name is escaped, `\\` for a backslash, `\n` for a line
// feed and `\r` for a carriage return. A line whose first character after
// the blanks is `#` is a comment unless it has the shape of a digest line.
//
// A list whose first untagged, unescaped digest line is in the one-blank
// form (its name starts with neither a blank nor a `*`) is a one-blank list:
// in its later untagged lines the name is all that follows the blank or tab
// after the digest, a leading blank or `*` included. A list whose first such
// line has the two-character form reads each line as it comes.
#pragma once

#include <quenvar/encode.h>
#include <quenvar/export.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenvar {

// The tag of a tagged line, which names the hash function.
inline constexpr std::string_view LIST_TAG = "QUENVAR384";

// A list line this long cannot be a digest line of a name that any system
// opens; longer lines are improperly formatted and skipped unread, so that
// memory stays bounded whatever a list holds.
inline constexpr std::size_t MAX_LIST_LINE = 128 * 1024;

struct ListEntry {
    std::array<std::uint8_t, 48> digest;   // a quenvar::Digest
    std::string name;                      // the bytes of the name, unescaped
};

// One list line without its line end. Empty when the line is no digest line
// in any of the forms. With `one_blank`, the line is read as a line of a
// one-blank list (above). Digest texts are known by their exact lengths: the
// digest is the run of characters up to the first blank or tab, so no `*`,
// `#` or backslash inside a Base85 text is ever taken for a marker.
QUENVAR_API std::optional<ListEntry> parse_list_line(std::string_view line, bool one_blank = false);

// A line whose first character after blanks and tabs is `#` and whose first
// word is not of a digest text's length (96, 64, or a multiple of 4 from 12
// to 60) followed by a blank or a tab and a name. Comments are neither
// counted nor warned about; a line of a digest line's shape that does not
// read is improperly formatted, so that a damaged Base85 line starting with
// `#` is never passed over.
QUENVAR_API bool is_list_comment(std::string_view line) noexcept;

// One entry of a list as read: a digest line, or one that counts as
// improperly formatted. Empty lines and comments are passed over.
struct ListLine {
    std::optional<ListEntry> entry;    // empty: improperly formatted
    unsigned long long number = 0;     // 1 for the first line of the list
};

// Reads the entries of one list from its bytes, given in pieces of any size:
// lines ended by a line feed (a CR right before it is dropped), or with
// `zero` entries ended by a NUL, which keep every other byte. A line that
// holds a NUL byte, or is longer than `max_line` bytes, is improperly
// formatted (the rest of a long one is skipped unread).
//
// A UTF-8 byte-order mark at the start of the list is skipped. A list that
// starts with a UTF-16 byte-order mark (little- or big-endian) is UTF-16 and
// read as its UTF-8 would be, with a 16-bit line feed, CR and NUL; an entry
// that holds an unpaired surrogate, or the odd byte at the end of such a
// list, is improperly formatted. No other encoding is guessed.
class ListReader {
public:
    QUENVAR_API explicit ListReader(bool zero = false, std::size_t max_line = MAX_LIST_LINE) noexcept;

    // Takes bytes from the front of `bytes` until a line is complete: true
    // with that line in `line` (the bytes after it stay in `bytes`), false
    // once every byte has been taken and no line is complete.
    QUENVAR_API bool next(std::string_view& bytes, ListLine& line);

    // The list has ended: true with its last line if one is left, as often
    // as there is one, then false. Nothing is read after it.
    QUENVAR_API bool end(ListLine& line);

    // The reading of the list failed: the entry being read is dropped, since
    // a name cut short may name another file; nothing is read after it.
    QUENVAR_API void fail() noexcept;

    bool ended() const noexcept { return state == State::Ended; }

private:
    enum class State : std::uint8_t { Start, Bytes, Utf16Little, Utf16Big, Ended };
    enum class Blanks : std::uint8_t { Undecided, AsTheyCome, OneBlank };

    bool take_start(std::string_view& bytes);
    bool take_bytes(std::string_view& bytes, ListLine& line);
    bool take_utf16(std::string_view& bytes, ListLine& line);
    bool take_code_unit(std::uint32_t unit, ListLine& line);
    void add(std::string_view bytes);
    void add_code_point(std::uint32_t code_point);
    void refuse() noexcept;
    bool finish_entry(bool terminated, ListLine& line);

    std::string text;              // of the entry being read, as UTF-8
    std::string start;             // the list's first bytes, until they tell its encoding
    std::size_t max_line;
    unsigned long long number = 0;
    std::uint32_t high_surrogate = 0;   // UTF-16: waiting for its pair
    int odd_byte = -1;                  // UTF-16: the first byte of a code unit
    bool zero;
    bool refused = false;               // the entry being read is improperly formatted
    bool started = false;               // the entry being read has begun
    State state = State::Start;
    Blanks blanks = Blanks::Undecided;
};

// The name as a tagged line holds it, and whether the line must then start
// with the backslash that marks an escaped name: a name with a line feed or
// a carriage return is escaped (and its backslashes doubled), any other is
// written as it is. For bytes, or any wider character that holds the same
// ASCII values.
template <typename Char>
struct TaggedName {
    std::basic_string<Char> text;
    bool escaped;
};

template <typename Char>
TaggedName<Char> tagged_name(std::basic_string_view<Char> name)
{
    const Char breaks[] = {Char('\n'), Char('\r'), Char(0)};
    if (name.find_first_of(breaks) == name.npos)
        return {std::basic_string<Char>(name), false};
    std::basic_string<Char> text;
    text.reserve(name.size() + 8);
    for (const Char c : name) {
        if (c == Char('\\') || c == Char('\n') || c == Char('\r')) {
            text.push_back(Char('\\'));
            text.push_back(c == Char('\n') ? Char('n') : c == Char('\r') ? Char('r') : Char('\\'));
        } else {
            text.push_back(c);
        }
    }
    return {std::move(text), true};
}

// The whole tagged line of a digest text and a name, without its line end:
// "QUENVAR384 (NAME) = DIGEST", escaped as tagged_name says; with `zero`
// (a NUL-terminated entry, which holds any name) the name as it is.
inline std::string tagged_line(std::string_view digest_text, std::string_view name, bool zero = false)
{
    const TaggedName<char> shown = zero ? TaggedName<char>{std::string(name), false} : tagged_name(name);
    std::string line = shown.escaped ? "\\" : "";
    line.append(LIST_TAG).append(" (").append(shown.text).append(") = ").append(digest_text);
    return line;
}

} // namespace quenvar
