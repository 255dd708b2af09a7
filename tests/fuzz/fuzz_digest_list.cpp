// A list line of any bytes is either refused or parsed into a digest and a
// name that account for the whole line: the name is what follows the two
// blanks, and the digest, encoded again in the line's encoding, reads back
// the same. Hex (of either case) and Base64 texts of a digest are canonical,
// so they must come back unchanged; Base85 may spell a zero group "!!!!!"
// where the encoder writes "z", so there only the digest must survive.
#include "digest_list.h"

#include <quenvar/encode.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

std::string lowered(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    const auto entry = quenvar::parse_list_line(line);
    if (!entry)
        return 0;
    require(!entry->name.empty() && line.size() >= entry->name.size() + 2);
    const std::string text = line.substr(0, line.size() - entry->name.size() - 2);
    require(line.substr(text.size(), 2) == "  " && line.substr(text.size() + 2) == entry->name);

    // A text of hex digits alone is read as hex or not at all.
    require(text.size() == 96 || text.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos);

    const auto& d = entry->digest;
    std::string again;
    if (text.size() == 96) {
        again = quenvar::encode_hex(d.data(), d.size(), false);
        require(lowered(again) == lowered(text));
    } else if (text.size() == 64) {
        again = quenvar::encode_base64(d.data(), d.size());
        require(again == text);
    } else {
        again = quenvar::encode_base85(d.data(), d.size());
    }
    const auto reread = quenvar::decode_digest_text(again);
    require(reread && *reread == d);
    return 0;
}
