// Reading back the program's own digest lines: "DIGEST  NAME". The digest
// text is read by the library's decode_digest_text (<quenvar/encode.h>).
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

// One list line without its line end (a CR before the LF already dropped).
// Empty optional when the line is not properly formatted.
std::optional<ListEntry> parse_list_line(std::string_view line);

} // namespace quenvar
