#include "check.h"

#include "digest_file.h"
#include "digest_list.h"
#include "output.h"
#include "platform.h"

#include <cstdio>
#include <cwchar>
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
    bool all_lists_read = true;
};

// Reads one entry without its terminator: a line feed (and a CR right before
// it), or with `zero` a NUL byte, which keeps every other byte of the entry.
// False at the end of the input, and on a read error, which drops the part
// of an entry read before it: a name cut short may name another file.
// `refused` is set for an entry that cannot be a list line: one past
// MAX_LIST_LINE, whose rest is skipped, or a line holding a NUL byte.
bool read_list_entry(std::FILE* stream, bool zero, std::string& line, bool& refused)
{
    const int terminator = zero ? '\0' : '\n';
    line.clear();
    refused = false;
    int c = std::getc(stream);
    if (c == EOF)
        return false;
    for (; c != EOF && c != terminator; c = std::getc(stream)) {
        if (c == '\0' || line.size() == MAX_LIST_LINE)
            refused = true;
        if (!refused)
            line.push_back(static_cast<char>(c));
    }
    if (c == EOF && std::ferror(stream))
        return false;
    if (!zero && c == '\n' && !line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

enum class Verdict { Ok, Failed, Unreadable, Missing };

FailureReports failure_reports(const Options& options)
{
    if (options.status_only)
        return FailureReports::None;
    return options.ignore_missing ? FailureReports::AllButMissing : FailureReports::All;
}

Verdict verdict_of(const ListEntry& entry, const std::wstring& name, bool list_is_standard_input,
                   const Options& options)
{
    // "-" is standard input, as in the digest lines, unless the list itself
    // is read from there.
    const bool standard_input = name == L"-";
    if (standard_input && list_is_standard_input) {
        if (!options.status_only) {
            platform::put(L"WARNING: \"-\" cannot be read: the list itself is read from standard input\n",
                          stderr);
            std::fflush(stderr);
        }
        return Verdict::Unreadable;
    }
    Digest digest;
    switch (digest_input(standard_input ? nullptr : name.c_str(), digest, failure_reports(options))) {
    case InputResult::Digested:
        return digest == entry.digest ? Verdict::Ok : Verdict::Failed;
    case InputResult::Missing:
        return options.ignore_missing ? Verdict::Missing : Verdict::Unreadable;
    case InputResult::Failed:
        break;
    }
    return Verdict::Unreadable;
}

const wchar_t* result_text(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Ok:
        return L"OK";
    case Verdict::Failed:
        return L"FAILED";
    default:
        return L"FAILED open or read";
    }
}

bool result_line_shown(Verdict verdict, const Options& options)
{
    return !options.status_only && verdict != Verdict::Missing && !(options.quiet && verdict == Verdict::Ok);
}

// What the line's print call returned.
int print_result_line(const std::wstring& name, Verdict verdict, const Options& options)
{
    // A NUL cannot stand in a format string; it goes in as a character.
    constexpr std::wint_t NUL = 0;
    if (options.zero)
        return platform::print(stdout, L"%ls: %ls%lc", name.c_str(), result_text(verdict), NUL);
    return platform::print(stdout, L"%ls: %ls\n", name.c_str(), result_text(verdict));
}

// False when the result line was lost, which ends the run.
bool check_entry(const ListEntry& entry, bool list_is_standard_input, const Options& options, Tally& tally,
                 bool& verified)
{
    const std::wstring name = platform::name_from_console_text(entry.name);
    const Verdict verdict = verdict_of(entry, name, list_is_standard_input, options);
    verified = verdict == Verdict::Ok || verdict == Verdict::Failed;
    if (verdict == Verdict::Missing)
        return true;
    if (verdict == Verdict::Failed)
        ++tally.mismatched;
    if (verdict == Verdict::Unreadable)
        ++tally.unreadable;
    return !result_line_shown(verdict, options) || result_line_written(print_result_line(name, verdict, options));
}

const wchar_t* shown_list_name(const wchar_t* name)
{
    return name ? name : L"<STDIN>";
}

void warn_of_malformed_line(const wchar_t* name, unsigned long long line_number)
{
    platform::print(stderr, L"WARNING: \"%ls\", line %llu: improperly formatted digest line\n",
                    shown_list_name(name), line_number);
    std::fflush(stderr);
}

// A list that names nothing to check is broken, not empty of problems.
bool report_no_entries(const wchar_t* name)
{
    platform::print(stderr, L"Error: No properly formatted digest line found in \"%ls\"!\n",
                    shown_list_name(name));
    std::fflush(stderr);
    return false;
}

// With missing files passed over, a list of nothing but missing files would
// otherwise pass unseen.
bool report_nothing_verified(const wchar_t* name)
{
    platform::print(stderr, L"Error: No file listed in \"%ls\" could be verified!\n", shown_list_name(name));
    std::fflush(stderr);
    return false;
}

// Checks every entry of one list (null: standard input); false when the
// list could not be read, held no properly formatted line, verified no file
// although missing ones were passed over, or a result line was lost.
bool check_list(const wchar_t* name, const Options& options, Tally& tally)
{
    const BinaryInput list(name);
    if (!list.get())
        return list.report_unusable();
    std::string line;
    bool refused;
    unsigned long long line_number = 0;
    unsigned entries = 0, verified = 0;
    while (read_list_entry(list.get(), options.zero, line, refused)) {
        ++line_number;
        if (line.empty() && !refused)
            continue;
        const auto entry = refused ? std::nullopt : parse_list_line(line);
        if (!entry) {
            ++tally.malformed;
            if (options.warn && !options.status_only)
                warn_of_malformed_line(name, line_number);
            continue;
        }
        ++entries;
        bool entry_verified;
        if (!check_entry(*entry, name == nullptr, options, tally, entry_verified))
            return false;
        verified += entry_verified;
    }
    if (std::ferror(list.get()))
        return list.report_read_error();
    if (entries == 0)
        return report_no_entries(name);
    return verified > 0 || !options.ignore_missing || report_nothing_verified(name);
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

bool check_lists(int count, const wchar_t* const names[], const Options& options)
{
    // Every line of every list is checked: keep-going changes nothing here.
    Tally tally;
    if (count == 0)
        tally.all_lists_read = check_list(nullptr, options, tally);
    for (int i = 0; i < count && !output_lost(); ++i)
        if (!check_list(list_name(names[i]), options, tally))
            tally.all_lists_read = false;
    // Lost results end the run; counts of what was checked before would
    // stand for results that nobody saw.
    if (output_lost())
        return false;
    if (!options.status_only)
        print_warnings(tally);
    return tally.all_lists_read && tally.unreadable == 0 && tally.mismatched == 0 &&
           !(options.strict && tally.malformed > 0);
}

} // namespace quenvar
