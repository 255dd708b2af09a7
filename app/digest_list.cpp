#include "digest_list.h"

#include <quenvar/encode.h>

namespace quenvar {

std::optional<ListEntry> parse_list_line(std::string_view line)
{
    // No digest text holds a blank, so the first blank ends it.
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || line.substr(blank, 2) != "  " ||
        line.size() <= blank + 2)
        return std::nullopt;
    const auto digest = decode_digest_text(line.substr(0, blank));
    if (!digest)
        return std::nullopt;
    return ListEntry{*digest, std::string(line.substr(blank + 2))};
}

} // namespace quenvar
