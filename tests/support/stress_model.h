// A plain model of the stress test, used as the oracle of its tests and its
// fuzzer: which lines a byte stream yields, and the exact report they give.
#pragma once

#include <quenvar/encode.h>
#include <quenvar/hash.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace quenvar::model {

// The lines the stress test digests, by the chunk rules: a chunk is up to
// 1023 bytes up to and including a line feed; its text ends at a NUL; a
// chunk that does not end its line makes the next chunk be skipped. A named
// file's CR LF is read as LF first.
inline std::vector<std::string> processed_lines(std::string bytes, bool text_mode)
{
    if (text_mode) {
        std::string translated;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
                translated += bytes[i];
        bytes = translated;
    }
    std::vector<std::string> lines;
    bool continuation = false;
    for (std::size_t p = 0; p < bytes.size();) {
        std::size_t end = std::min(bytes.size(), p + 1023);
        const std::size_t feed = bytes.find('\n', p);
        if (feed != std::string::npos && feed < end)
            end = feed + 1;
        std::string text = bytes.substr(p, end - p);
        p = end;
        text = text.substr(0, text.find('\0'));
        const bool completed = !text.empty() && text.back() == '\n';
        while (completed && !text.empty() && text.back() == '\n')
            text.pop_back();
        if (!continuation && !text.empty())
            lines.push_back(text);
        continuation = !completed;
    }
    return lines;
}

// The report for these lines: each digest (hex, upper case), a note for a
// repeated digest (the run stops there unless keep_going), the table, the
// closing line.
inline std::string expected_report(const std::vector<std::string>& lines, bool keep_going)
{
    std::string out;
    std::set<Digest> seen;
    static std::uint64_t counts[DIGEST_SIZE][256];
    std::fill(&counts[0][0], &counts[0][0] + DIGEST_SIZE * 256, 0);
    bool collided = false;
    for (const std::string& line : lines) {
        Digest d;
        compute_digest(d.data(), line.data(), line.size());
        out += encode_hex(d.data(), d.size(), false) + "\n";
        for (std::size_t i = 0; i < DIGEST_SIZE; ++i)
            ++counts[i][d[i]];
        if (!seen.insert(d).second) {
            out += "Collision detected: \"" + line + "\"\n";
            collided = true;
            if (!keep_going)
                break;
        }
    }
    out += "\n[STATS]\n";
    for (unsigned i = 0; i < DIGEST_SIZE; ++i) {
        const auto [lo, hi] = std::minmax_element(std::begin(counts[i]), std::end(counts[i]));
        char entry[64];
        std::snprintf(entry, sizeof entry, "%02u: %06llu <-> %06llu [%.2f]", i,
                      static_cast<unsigned long long>(*lo), static_cast<unsigned long long>(*hi),
                      *hi ? double(*lo) / double(*hi) : 0.0);
        out += entry;
        out += i % 3 == 2 ? "\n" : "  ";
    }
    out += collided ? "\nStress-test ended *with* collision! ["
                    : "\nStress-test completed successfully. [";
    return out + std::to_string(seen.size()) + "]\n";
}

} // namespace quenvar::model
