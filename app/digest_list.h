// Reading back the program's own digest lines: "DIGEST  NAME".
#pragma once

#include <quenvar/hash.h>

#include <optional>
#include <string>
#include <string_view>

namespace quenvar {

struct ListEntry {
    Digest digest;
    std::string name;   // the bytes after the two blanks, as written
};

// Turns a digest text in any of the program's encodings back into bytes: 96
// hex digits of either case, 64 Base64 characters, or 12 to 60 Base85
// characters ("z" for four zero bytes) that make exactly 48 bytes. A text of
// hex digits alone is hex or nothing, whatever its length.
std::optional<Digest> decode_digest_text(std::string_view text);

// One list line without its line end (a CR before the LF already dropped).
// Empty optional when the line is not properly formatted.
std::optional<ListEntry> parse_list_line(std::string_view line);

} // namespace quenvar
