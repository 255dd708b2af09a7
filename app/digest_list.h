// The list format, read and written: the entries of a list (lines, or with
// --zero NUL-terminated entries), and the forms of a digest line that check
// mode reads. The digest text itself is read by the library's
// decode_digest_text (<quenvar/encode.h>).
//
// The forms of a digest line, each with any digest text (hex of either case,
// Base64, Base85):
//   DIGEST  NAME            the program's own lines
//   DIGEST *NAME            a `*` before the name (binary mode, to other tools)
//   DIGEST NAME             a single blank, or a tab, between digest and name
//   QUENVAR384 (NAME) = DIGEST        tagged lines, as --tag writes them
// Any of them may start with blanks or tabs, and any may start with a
// backslash: then the name is escaped, `\\` for a backslash, `\n` for a line
// feed and `\r` for a carriage return. Lines whose first character after the
// blanks is `#` are comments.
#pragma once

#include <quenvar/hash.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace quenvar {

// The tag of a tagged line, which names the hash function.
inline constexpr std::string_view LIST_TAG = "QUENVAR384";

struct ListEntry {
    Digest digest;
    std::string name;   // the bytes of the name, unescaped
};

// One list line without its line end (a CR before the LF already dropped).
// Empty optional when the line is not a digest line in any of the forms.
// Digest texts are known by their exact lengths: the digest is the run of
// characters up to the first blank or tab, so no `*`, `#` or backslash
// inside a Base85 text is ever taken for a marker.
std::optional<ListEntry> parse_list_line(std::string_view line);

// A line that is no digest line and whose first character after blanks and
// tabs is `#`. Comments are neither counted nor warned about.
bool is_list_comment(std::string_view line);

// A list line this long cannot be a digest line of a name that any system
// opens; longer lines are refused unread, so that memory stays bounded
// whatever a list holds.
inline constexpr std::size_t MAX_LIST_LINE = 128 * 1024;

// One entry of a list as read: a digest line, or a line that counts as
// improperly formatted. Empty lines and comments are passed over.
struct ListLine {
    std::optional<ListEntry> entry;    // empty: improperly formatted
    unsigned long long number = 0;     // 1 for the first line of the list
};

// Reads the entries of a list from a stream: lines ended by a line feed
// (a CR right before it is dropped), or with `zero` entries ended by a NUL,
// which keep every other byte. A line that holds a NUL byte, or is longer
// than `max_line`, is improperly formatted (the rest of a long one is
// skipped unread). A read error ends the list and drops the entry read
// before it: a name cut short may name another file.
class ListReader {
public:
    ListReader(std::FILE* stream, bool zero, std::size_t max_line = MAX_LIST_LINE) noexcept
        : stream(stream), zero(zero), max_line(max_line)
    {
    }

    // False at the end of the list and after a read error (the stream's
    // error indicator then tells).
    bool next(ListLine& line);

private:
    bool read_entry(bool& refused);

    std::FILE* stream;
    bool zero;
    std::size_t max_line;
    std::string text;
    unsigned long long number = 0;
};

// The name as a tagged line holds it, and whether the line must then start
// with the backslash that marks an escaped name: a name with a line feed or
// a carriage return is escaped (and its backslashes doubled), any other is
// written as it is.
struct TaggedName {
    std::wstring text;
    bool escaped;
};
TaggedName tagged_name(const wchar_t* name);

} // namespace quenvar
