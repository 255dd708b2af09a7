// A list line of any bytes is either refused or parsed into a digest and a
// name that reproduce the line: the digest text re-encodes to what was read.
#include "digest_list.h"

#include <quenvar/encode.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    const auto entry = quenvar::parse_list_line(line);
    if (!entry)
        return 0;
    const std::string text = line.substr(0, line.size() - entry->name.size() - 2);
    const auto& d = entry->digest;
    std::string again;
    if (text.size() == 96)
        again = quenvar::encode_hex(d.data(), d.size(), text.find_first_of("abcdef") != std::string::npos);
    else if (text.size() == 64)
        again = quenvar::encode_base64(d.data(), d.size());
    else
        again = quenvar::encode_base85(d.data(), d.size());
    // Hex of mixed case is accepted; compare it without regard to case.
    if (text.size() == 96) {
        for (auto& c : again)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string lowered = text;
        for (auto& c : lowered)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (again != lowered)
            std::abort();
    } else if (again != text) {
        std::abort();
    }
    if (entry->name.empty() || line.substr(text.size(), 2) != "  ")
        std::abort();
    return 0;
}
