#include "check.h"

#include "digest_file.h"
#include "digest_list.h"
#include "platform.h"

#include <cstdio>
#include <string>

namespace quenvar {
namespace {

// A list line this long cannot be the program's own (a digest text, two
// blanks and a name no system opens); longer lines are refused unread, so
// that memory stays bounded whatever a list holds.
constexpr std::size_t MAX_LIST_LINE = 128 * 1024;

struct Tally {
    unsigned malformed = 0;
    unsigned unreadable = 0;
    unsigned mismatched = 0;
    unsigned checked = 0;
    bool all_lists_read = true;
    bool all_written = true;
};

// Reads one line without its LF (and a CR right before it); false at the
// end of the input. `refused` is set for a line that cannot be a list line:
// one past MAX_LIST_LINE, whose rest is skipped, or one holding a NUL byte.
bool read_list_line(std::FILE* stream, std::string& line, bool& refused)
{
    line.clear();
    refused = false;
    int c = std::getc(stream);
    if (c == EOF)
        return false;
    for (; c != EOF && c != '\n'; c = std::getc(stream)) {
        if (c == '\0' || line.size() == MAX_LIST_LINE)
            refused = true;
        if (!refused)
            line.push_back(static_cast<char>(c));
    }
    if (c == '\n' && !line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

enum class Verdict { Ok, Failed, Unreadable };

Verdict verdict_of(const ListEntry& entry, const std::wstring& name, bool list_is_standard_input)
{
    // "-" is standard input, as in the digest lines, unless the list itself
    // is read from there.
    const bool standard_input = name == L"-";
    if (standard_input && list_is_standard_input)
        return Verdict::Unreadable;
    Digest digest;
    if (!digest_input(standard_input ? nullptr : name.c_str(), digest))
        return Verdict::Unreadable;
    return digest == entry.digest ? Verdict::Ok : Verdict::Failed;
}

void check_entry(const ListEntry& entry, bool list_is_standard_input, Tally& tally)
{
    const std::wstring name = platform::name_from_console_text(entry.name);
    int written = 0;
    switch (verdict_of(entry, name, list_is_standard_input)) {
    case Verdict::Ok:
        written = platform::print(stdout, L"%ls: OK\n", name.c_str());
        break;
    case Verdict::Failed:
        ++tally.mismatched;
        written = platform::print(stdout, L"%ls: FAILED\n", name.c_str());
        break;
    case Verdict::Unreadable:
        ++tally.unreadable;
        written = platform::print(stdout, L"%ls: FAILED open or read\n", name.c_str());
        break;
    }
    ++tally.checked;
    if (!result_line_written(written))
        tally.all_written = false;
}

// Checks every line of one list; false when the list could not be read.
bool check_list(const wchar_t* name, Tally& tally)
{
    const BinaryInput list(name);
    if (!list.get())
        return false;
    std::string line;
    bool refused;
    while (read_list_line(list.get(), line, refused)) {
        if (line.empty() && !refused)
            continue;
        const auto entry = refused ? std::nullopt : parse_list_line(line);
        if (entry)
            check_entry(*entry, name == nullptr, tally);
        else
            ++tally.malformed;
    }
    return std::ferror(list.get()) ? list.report_read_error() : true;
}

void print_warnings(const Tally& tally)
{
    if (tally.malformed)
        platform::print(stderr, L"WARNING: %u line(s) improperly formatted\n", tally.malformed);
    if (tally.unreadable)
        platform::print(stderr, L"WARNING: %u listed file(s) could not be read\n", tally.unreadable);
    if (tally.mismatched)
        platform::print(stderr, L"WARNING: %u computed digest(s) did NOT match\n", tally.mismatched);
}

} // namespace

bool check_lists(int count, const wchar_t* const names[], const Options&)
{
    // Every line of every list is checked: keep-going changes nothing here.
    Tally tally;
    if (count == 0)
        tally.all_lists_read = check_list(nullptr, tally);
    for (int i = 0; i < count; ++i)
        if (!check_list(names[i], tally))
            tally.all_lists_read = false;
    print_warnings(tally);
    return tally.all_lists_read && tally.all_written && tally.checked > 0 &&
           tally.unreadable == 0 && tally.mismatched == 0;
}

} // namespace quenvar
