// Check mode: every entry of every list, read and judged, with the counts.
#include "check.h"

#include "digest_file.h"
#include "input.h"
#include "list_lines.h"
#include "output.h"
#include "platform.h"
#include "progress.h"
#include "run_inputs.h"

#include <quenvar/list.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenvar {
namespace {

// What the reading of one list gives, in list order: its entries, its
// improperly formatted lines, and how it ended.
struct CheckJob {
    enum class Kind { Entry, Malformed, EndOfList };
    Kind kind = Kind::Entry;

    // An entry: the listed file and its reading, and the listed digest.
    InputJob in;
    Digest expected{};
    bool dash_holds_the_list = false;   // "-" in a list read from standard input

    // An improperly formatted line, and the end of a list: which list.
    const wchar_t* list = nullptr;      // null: standard input
    unsigned long long line_number = 0;

    // The end of a list.
    enum class ListEnd { Read, NotOpened, ReadError, NoEntries };
    ListEnd end = ListEnd::Read;
    Reading list_failure{};             // why the list did not open
};

enum class Verdict { Ok, Failed, Unreadable, Missing };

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

void warn_of_malformed_line(const wchar_t* name, unsigned long long line_number)
{
    platform::print(stderr, L"WARNING: \"%ls\", line %llu: improperly formatted digest line\n",
                    display_name(name), line_number);
    std::fflush(stderr);
}

// A list that names nothing to check is broken, not empty of problems.
bool report_no_entries(const wchar_t* name)
{
    platform::print(stderr, L"Error: No properly formatted digest line found in \"%ls\"!\n",
                    display_name(name));
    std::fflush(stderr);
    return false;
}

// With missing files passed over, a list of nothing but missing files would
// otherwise pass unseen.
bool report_nothing_verified(const wchar_t* name)
{
    platform::print(stderr, L"Error: No file listed in \"%ls\" could be verified!\n", display_name(name));
    std::fflush(stderr);
    return false;
}

// Every file of the list read and none matched: more likely a list of
// another function's digests than files that all changed.
void warn_of_no_match(const wchar_t* name)
{
    platform::print(stderr, L"WARNING: No digest in \"%ls\" matched; was it made by another program?\n",
                    display_name(name));
    std::fflush(stderr);
}

void warn_of_dash_in_standard_input()
{
    platform::put(L"WARNING: \"-\" cannot be read: the list itself is read from standard input\n", stderr);
    std::fflush(stderr);
}

// Prints the jobs of all lists as their turn comes, and counts what went
// wrong; one object for the whole run, on the thread that prints.
class CheckRun {
public:
    explicit CheckRun(const Options& options) : options(options) {}

    // False when a result line was lost, which ends the run. With `more`
    // ready after it, a verdict line that comes alone (no message beside
    // it) may wait for theirs (output.h); lines that wait go out before
    // anything else is printed, an exception too.
    bool emit(CheckJob& job, bool more)
    {
        try {
            return emit_now(job, more && verdict_comes_alone(job));
        } catch (...) {
            held_lines_flushed();
            throw;
        }
    }

    void print_warnings() const
    {
        if (!options.status_only)
            print_check_counts(counts, stderr);
    }

    bool succeeded() const { return all_lists_read && check_counts_pass(counts, options.strict); }

private:
    static bool standard_input(const CheckJob& job) { return job.in.input.source == Source::StandardInput; }

    static bool verdict_comes_alone(const CheckJob& job)
    {
        return job.kind == CheckJob::Kind::Entry && !standard_input(job) && job.in.reading.digested();
    }

    bool emit_now(CheckJob& job, bool may_wait)
    {
        if (!may_wait && !held_lines_flushed())
            return false;
        switch (job.kind) {
        case CheckJob::Kind::Entry:
            // A regular file "-" is likely what the entry meant: a list made
            // of "quenvar -- *" names it so.
            if (standard_input(job) && !job.dash_holds_the_list && !options.status_only &&
                platform::probe(L"-").kind == platform::Kind::Regular)
                warn_of_file_named_dash();
            if (Progress* progress = Progress::active()) {
                progress->input_done(job.in.size, job.in.reading.bytes_read);
                progress->tick();
            }
            return emit_entry(job, may_wait);
        case CheckJob::Kind::Malformed:
            ++counts.malformed;
            if (options.warn && !options.status_only)
                warn_of_malformed_line(job.list, job.line_number);
            return true;
        case CheckJob::Kind::EndOfList:
            end_list(job);
            return true;
        }
        return true;
    }

    Verdict verdict_of(const CheckJob& job) const
    {
        if (job.dash_holds_the_list) {
            if (!options.status_only)
                warn_of_dash_in_standard_input();
            return Verdict::Unreadable;
        }
        const Reading& reading = job.in.reading;
        if (reading.digested())
            return reading.digest == job.expected ? Verdict::Ok : Verdict::Failed;
        const bool missing = reading.end == Reading::End::NotRead && reading.kind == platform::Kind::Failed &&
                             reading.error == ENOENT;
        if (missing && options.ignore_missing)
            return Verdict::Missing;
        if (!options.status_only)
            report_reading_failure(shown_name(job.in.input), reading);
        return Verdict::Unreadable;
    }

    bool emit_entry(const CheckJob& job, bool may_wait)
    {
        const Verdict verdict = verdict_of(job);
        if (verdict == Verdict::Missing)
            return true;
        if (verdict == Verdict::Ok || verdict == Verdict::Failed)
            ++list_verified;
        if (verdict == Verdict::Ok)
            ++list_matched;
        if (verdict == Verdict::Failed)
            ++counts.mismatched;
        if (verdict == Verdict::Unreadable)
            ++counts.unreadable;
        const bool shown = !options.status_only && !(options.quiet && verdict == Verdict::Ok);
        if (!shown)
            return true;
        // Bytes of the line at most: a character of the name may take four
        // as UTF-8, and twice that escaped.
        const std::wstring& name = job.in.input.name;
        const std::size_t bound = 8 * name.size() + 32;
        if (may_wait && line_may_wait(bound))
            return result_line_waits(print_result_line(name, verdict), bound);
        return result_line_written(print_result_line(name, verdict));
    }

    // What the line's print call returned.
    int print_result_line(const std::wstring& name, Verdict verdict) const
    {
        // A NUL cannot stand in a format string; it goes in as a character.
        constexpr std::wint_t NUL = 0;
        if (options.zero)
            return platform::print(stdout, L"%ls: %ls%lc", name.c_str(), result_text(verdict), NUL);
        return platform::print(stdout, L"%ls: %ls\n", name.c_str(), result_text(verdict));
    }

    // A list fails when it could not be read, held no properly formatted
    // line, or verified no file although missing ones were passed over.
    void end_list(const CheckJob& job)
    {
        if (list_verified >= 2 && list_matched == 0 && !options.status_only)
            warn_of_no_match(job.list);
        bool read = true;
        switch (job.end) {
        case CheckJob::ListEnd::NotOpened:
            read = report_reading_failure(job.list, job.list_failure);
            break;
        case CheckJob::ListEnd::ReadError:
            read = report_reading_failure(job.list, job.list_failure);
            break;
        case CheckJob::ListEnd::NoEntries:
            read = report_no_entries(job.list);
            break;
        case CheckJob::ListEnd::Read:
            read = list_verified > 0 || !options.ignore_missing || report_nothing_verified(job.list);
            break;
        }
        if (!read)
            all_lists_read = false;
        list_verified = list_matched = 0;
    }

    const Options& options;
    CheckCounts counts;
    std::uint64_t list_verified = 0;   // of the list being printed
    std::uint64_t list_matched = 0;
    bool all_lists_read = true;
};

template <typename Sink>
bool submit_entry(Sink& sink, const ListEntry& entry, bool list_is_standard_input)
{
    auto job = std::make_unique<CheckJob>();
    Input& input = job->in.input;
    input.name = platform::name_from_console_text(entry.name);
    job->expected = entry.digest;
    // "-" is standard input, as in the digest lines, unless the list itself
    // is read from there. A listed FIFO or device could keep the check
    // waiting for ever: it is refused unopened.
    input.source = input.name == L"-" ? Source::StandardInput : Source::Listed;
    job->dash_holds_the_list = input.source == Source::StandardInput && list_is_standard_input;
    job->in.to_read = !job->dash_holds_the_list;
    if (Progress* progress = Progress::active()) {
        job->in.size = input.source == Source::StandardInput ? -1 : size_to_read(input.name.c_str());
        progress->input_found(job->in.size);
    }
    return sink.submit(std::move(job));
}

template <typename Sink>
bool submit_malformed(Sink& sink, const wchar_t* list, unsigned long long line_number)
{
    auto job = std::make_unique<CheckJob>();
    job->kind = CheckJob::Kind::Malformed;
    job->list = list;
    job->line_number = line_number;
    return sink.submit(std::move(job));
}

template <typename Sink>
bool submit_end(Sink& sink, const wchar_t* list, CheckJob::ListEnd end, const Reading& failure = {})
{
    auto job = std::make_unique<CheckJob>();
    job->kind = CheckJob::Kind::EndOfList;
    job->list = list;
    job->end = end;
    job->list_failure = failure;
    return sink.submit(std::move(job));
}

// A list is an input like any named one: standard input, or a file (a FIFO
// too, read in its turn).
Input list_input(const wchar_t* name)
{
    Input input;
    input.source = name ? Source::Named : Source::StandardInput;
    if (name)
        input.name = name;
    return input;
}

// How the reading of a list came to its end.
enum class ListRead { Ended, Failed, Stopped };

// Hands each line of the list to `take` (false: stop).
template <typename Take>
ListRead read_list(std::FILE* stream, bool zero, Take take)
{
    ListLines lines(stream, zero);
    ListLine line;
    for (;;) {
        switch (lines.next(line)) {
        case ListLines::Next::Line:
            if (!take(line))
                return ListRead::Stopped;
            break;
        case ListLines::Next::Ended:
            return ListRead::Ended;
        case ListLines::Next::Failed:
            return ListRead::Failed;
        }
    }
}

// Submits a job for each line of a list opened as `opening` tells, and one
// for its end; false once the run has ended.
template <typename Sink>
bool submit_opened_list(Sink& sink, const wchar_t* name, std::FILE* stream, const Reading& opening,
                        const Options& options)
{
    if (!stream)
        return submit_end(sink, name, CheckJob::ListEnd::NotOpened, opening);
    const OpenStream closer(stream);
    bool any_entry = false;
    const ListRead read = read_list(stream, options.zero, [&](const ListLine& line) {
        any_entry = any_entry || line.entry;
        return line.entry ? submit_entry(sink, *line.entry, name == nullptr)
                          : submit_malformed(sink, name, line.number);
    });
    if (read == ListRead::Stopped)
        return false;
    if (read == ListRead::Failed) {
        Reading failure;
        failure.end = Reading::End::ReadError;
        return submit_end(sink, name, CheckJob::ListEnd::ReadError, failure);
    }
    return submit_end(sink, name, any_entry ? CheckJob::ListEnd::Read : CheckJob::ListEnd::NoEntries);
}

// Reads one list (null: standard input). A list that is a regular file is
// read at once (on the look-ahead's thread, with a status line); standard
// input or what is no regular file is read in its serial turn: once every
// entry before it has been checked ("-" entries read standard input too),
// and not at all after a stop.
template <typename Sink>
bool submit_list(Sink& sink, const wchar_t* name, const Options& options)
{
    Input list = list_input(name);
    std::FILE* stream = nullptr;
    Reading opening;
    if (open_input(list, Turn::Ahead, stream, opening))
        return submit_opened_list(sink, name, stream, opening, options);
    Progress* const progress = Progress::active();
    if (progress)
        progress->search_begun();
    return sink.here([name, &options, progress](auto& here) {
        Input list = list_input(name);
        std::FILE* stream = nullptr;
        Reading opening;
        open_input(list, Turn::Alone, stream, opening);
        const bool go_on = submit_opened_list(here, name, stream, opening, options);
        if (progress)
            progress->search_ended();
        return go_on;
    });
}

// "-" names standard input as a list; a file of that name is "./-".
const wchar_t* list_name(const wchar_t* argument)
{
    return argument[0] == L'-' && argument[1] == L'\0' ? nullptr : argument;
}

} // namespace

void print_check_counts(const CheckCounts& counts, std::FILE* stream)
{
    // The checked formats take unsigned long long, which std::uint64_t need not be.
    using Count = unsigned long long;
    if (counts.malformed)
        platform::print(stream, L"WARNING: %llu line(s) improperly formatted\n", Count{counts.malformed});
    if (counts.unreadable)
        platform::print(stream, L"WARNING: %llu listed file(s) could not be read\n", Count{counts.unreadable});
    if (counts.mismatched)
        platform::print(stream, L"WARNING: %llu computed digest(s) did NOT match\n", Count{counts.mismatched});
}

bool check_counts_pass(const CheckCounts& counts, bool strict)
{
    return counts.unreadable == 0 && counts.mismatched == 0 && !(strict && counts.malformed > 0);
}

bool check_lists(int count, const wchar_t* const names[], const Options& options)
{
    // Every line of every list is checked: keep-going changes nothing here.
    CheckRun run(options);
    Progress* const progress = Progress::active();
    std::vector<const wchar_t*> lists;
    for (int i = 0; i < count; ++i)
        lists.push_back(list_name(names[i]));
    if (count == 0)
        lists.push_back(nullptr);
    // With a status line, the lists that are regular files are read on a
    // thread of their own, ahead of the checking, so that the line knows
    // the whole before the checking has come to its end.
    if (progress)
        progress->search_begun();
    run_jobs<CheckJob>(run_shape(options.jobs, progress != nullptr), progress != nullptr,
                       [&run](CheckJob& job, bool more) { return run.emit(job, more); },
                       [&](auto& sink) {
                           for (const wchar_t* list : lists)
                               if (!submit_list(sink, list, options))
                                   return;
                           if (progress)
                               progress->search_ended();
                       });
    // Lost results end the run; counts of what was checked before would
    // stand for results that nobody saw.
    if (output_lost())
        return false;
    run.print_warnings();
    return run.succeeded();
}

} // namespace quenvar
