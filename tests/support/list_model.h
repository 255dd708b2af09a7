// A plain model of how a list's bytes split into entries, the oracle of the
// list fuzzers: entries end at a line feed (a CR right before it dropped) or
// with --zero at a NUL; an entry longer than the line limit, or a line
// holding a NUL, is refused; empty entries are left out but keep their
// line numbers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quenvar::model {

struct ListEntryBytes {
    unsigned long long number;   // 1 for the first entry
    std::string text;            // without its terminator
    bool refused;
};

inline std::vector<ListEntryBytes> list_entries(const std::string& bytes, bool zero, std::size_t max_line)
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

} // namespace quenvar::model
