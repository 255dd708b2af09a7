#include "check.h"

#include "digest_file.h"
#include "digest_list.h"
#include "output.h"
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
};

// Reads one line without its LF (and a CR right before it); false at the
// end of the input, and on a read error, which drops the part of a line read
// before it: a name cut short may name another file. `refused` is set for a
// line that cannot be a list line: one past MAX_LIST_LINE, whose rest is
// skipped, or one holding a NUL byte.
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
    if (c == EOF && std::ferror(stream))
        return false;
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
    if (standard_input && list_is_standard_input) {
        platform::put(L"WARNING: \"-\" cannot be read: the list itself is read from standard input\n", stderr);
        std::fflush(stderr);
        return Verdict::Unreadable;
    }
    Digest digest;
    if (!digest_input(standard_input ? nullptr : name.c_str(), digest))
        return Verdict::Unreadable;
    return digest == entry.digest ? Verdict::Ok : Verdict::Failed;
}

// False when the result line was lost, which ends the run.
bool check_entry(const ListEntry& entry, bool list_is_standard_input, Tally& tally)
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
    return result_line_written(written);
}

// A list that names nothing to check is broken, not empty of problems.
bool report_no_entries(const wchar_t* name)
{
    platform::print(stderr, L"Error: No properly formatted digest line found in \"%ls\"!\n",
                    name ? name : L"<STDIN>");
    std::fflush(stderr);
    return false;
}

// Checks every line of one list (null: standard input); false when the list
// could not be read, held no properly formatted line, or a result line was
// lost.
bool check_list(const wchar_t* name, Tally& tally)
{
    const BinaryInput list(name);
    if (!list.get())
        return false;
    std::string line;
    bool refused;
    unsigned entries = 0;
    while (read_list_line(list.get(), line, refused)) {
        if (line.empty() && !refused)
            continue;
        const auto entry = refused ? std::nullopt : parse_list_line(line);
        if (!entry) {
            ++tally.malformed;
            continue;
        }
        ++entries;
        if (!check_entry(*entry, name == nullptr, tally))
            return false;
    }
    if (std::ferror(list.get()))
        return list.report_read_error();
    return entries > 0 || report_no_entries(name);
}

// "-" names standard input as a list; a file of that name is "./-".
const wchar_t* list_name(const wchar_t* argument)
{
    return argument[0] == L'-' && argument[1] == L'\0' ? nullptr : argument;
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
    for (int i = 0; i < count && !output_lost(); ++i)
        if (!check_list(list_name(names[i]), tally))
            tally.all_lists_read = false;
    // Lost results end the run; counts of what was checked before would
    // stand for results that nobody saw.
    if (output_lost())
        return false;
    print_warnings(tally);
    return tally.all_lists_read && tally.checked > 0 && tally.unreadable == 0 && tally.mismatched == 0;
}

} // namespace quenvar
