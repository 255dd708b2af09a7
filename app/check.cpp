#include "check.h"

#include "digest_file.h"
#include "look_ahead.h"
#include "ordered_work.h"
#include "output.h"
#include "platform.h"
#include "progress.h"
#include "side_by_side.h"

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

    // An entry: the listed name and digest, and the reading of the file.
    std::wstring name;
    Digest expected{};
    bool standard_input = false;
    bool dash_holds_the_list = false;   // "-" in a list read from standard input
    long long size = 0;                 // as found, for the status line
    InputReading reading{};

    // An improperly formatted line, and the end of a list: which list.
    const wchar_t* list = nullptr;      // null: standard input
    unsigned long long line_number = 0;

    // The end of a list.
    enum class ListEnd { Read, NotOpened, ReadError, NoEntries };
    ListEnd end = ListEnd::Read;
    InputReading list_failure{};        // why the list did not open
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
    static bool verdict_comes_alone(const CheckJob& job)
    {
        return job.kind == CheckJob::Kind::Entry && !job.standard_input &&
               job.reading.result == InputReading::Result::Digested;
    }

    bool emit_now(CheckJob& job, bool may_wait)
    {
        if (!may_wait && !held_lines_flushed())
            return false;
        switch (job.kind) {
        case CheckJob::Kind::Entry:
            // A regular file "-" is likely what the entry meant: a list made
            // of "quenvar -- *" names it so.
            if (job.standard_input && !job.dash_holds_the_list && !options.status_only &&
                platform::file_size(L"-") >= 0)
                warn_of_file_named_dash();
            if (Progress* progress = Progress::active()) {
                progress->input_done(job.size, job.reading.bytes_read);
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
        const InputReading& reading = job.reading;
        if (reading.result == InputReading::Result::Digested)
            return reading.digest == job.expected ? Verdict::Ok : Verdict::Failed;
        const bool missing = reading.result == InputReading::Result::NotOpened && reading.open_error == ENOENT;
        if (missing && options.ignore_missing)
            return Verdict::Missing;
        if (!options.status_only)
            report_reading_failure(input_name(job.name, job.standard_input), reading);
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
        const std::size_t bound = 8 * job.name.size() + 32;
        if (may_wait && line_may_wait(bound))
            return result_line_waits(print_result_line(job.name, verdict), bound);
        return result_line_written(print_result_line(job.name, verdict));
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

template <typename Work>
bool submit_entry(Work& work, const ListEntry& entry, bool list_is_standard_input)
{
    auto job = std::make_unique<CheckJob>();
    job->name = platform::name_from_console_text(entry.name);
    job->expected = entry.digest;
    // "-" is standard input, as in the digest lines, unless the list itself
    // is read from there.
    job->standard_input = job->name == L"-";
    job->dash_holds_the_list = job->standard_input && list_is_standard_input;
    if (Progress* progress = Progress::active()) {
        job->size = job->standard_input ? -1 : platform::size_to_read(job->name.c_str());
        progress->input_found(job->size);
    }
    return work.submit(std::move(job));
}

template <typename Work>
bool submit_malformed(Work& work, const wchar_t* list, unsigned long long line_number)
{
    auto job = std::make_unique<CheckJob>();
    job->kind = CheckJob::Kind::Malformed;
    job->list = list;
    job->line_number = line_number;
    return work.submit(std::move(job));
}

template <typename Work>
bool submit_end(Work& work, const wchar_t* list, CheckJob::ListEnd end, InputReading::Result failure = {},
                int open_error = 0)
{
    auto job = std::make_unique<CheckJob>();
    job->kind = CheckJob::Kind::EndOfList;
    job->list = list;
    job->end = end;
    job->list_failure.result = failure;
    job->list_failure.open_error = open_error;
    return work.submit(std::move(job));
}

// Reads one list (null: standard input) and submits a job for each of its
// lines and one for its end; false once the run has ended. A list that is
// standard input, or no regular file, is opened in its serial turn: once
// every entry before it has been checked ("-" entries read standard input
// too), and not at all after a stop.
template <typename Work>
bool submit_opened_list(Work& work, const wchar_t* name, std::FILE* opened, const Options& options);

template <typename Work>
bool submit_list(Work& work, const wchar_t* name, const Options& options)
{
    std::FILE* opened = nullptr;
    if (!name || platform::open_regular_file(name, opened) != platform::RegularOpen::Opened)
        if (!work.drain())
            return false;
    return submit_opened_list(work, name, opened, options);
}

// How the reading of a list came to its end.
enum class ListRead { Ended, Failed, Stopped };

// Feeds the list's bytes to `reader` as they come and hands each line to
// `take` (false: stop). A piece ends at a line feed or a NUL, so that a line
// from a pipe is checked once it has come, not when a block has filled.
template <typename Take>
ListRead read_list(std::FILE* stream, ListReader& reader, Take take)
{
    char piece[4096];
    ListLine line;
    int c = 0;
    while (c != EOF) {
        std::size_t length = 0;
        while (length < sizeof piece && (c = std::getc(stream)) != EOF) {
            piece[length++] = static_cast<char>(c);
            if (c == '\n' || c == '\0')
                break;
        }
        for (std::string_view bytes(piece, length); reader.next(bytes, line);)
            if (!take(line))
                return ListRead::Stopped;
    }
    if (std::ferror(stream)) {
        reader.fail();
        return ListRead::Failed;
    }
    while (reader.end(line))
        if (!take(line))
            return ListRead::Stopped;
    return ListRead::Ended;
}

// The same for a list that open_regular_file opened (null: open it here).
template <typename Work>
bool submit_opened_list(Work& work, const wchar_t* name, std::FILE* opened, const Options& options)
{
    const BinaryInput list(name, opened);
    if (!list.get())
        return submit_end(work, name, CheckJob::ListEnd::NotOpened, list.failure(), list.open_error());
    ListReader reader(options.zero);
    bool any_entry = false;
    const ListRead read = read_list(list.get(), reader, [&](const ListLine& line) {
        any_entry = any_entry || line.entry;
        return line.entry ? submit_entry(work, *line.entry, name == nullptr)
                          : submit_malformed(work, name, line.number);
    });
    if (read == ListRead::Stopped)
        return false;
    if (read == ListRead::Failed)
        return submit_end(work, name, CheckJob::ListEnd::ReadError, InputReading::Result::ReadError);
    return submit_end(work, name, any_entry ? CheckJob::ListEnd::Read : CheckJob::ListEnd::NoEntries);
}

// "-" names standard input as a list; a file of that name is "./-".
const wchar_t* list_name(const wchar_t* argument)
{
    return argument[0] == L'-' && argument[1] == L'\0' ? nullptr : argument;
}

// What the reading of the lists ahead hands over: a job, or a list that is
// to be read on the submitting thread, in its turn.
struct FoundCheck {
    std::unique_ptr<CheckJob> job;
    bool list_here = false;
    const wchar_t* list = nullptr;   // null: standard input
};

// The memory that found jobs may hold while they wait to be submitted: ten
// thousand names or more.
constexpr std::size_t LOOK_AHEAD_BYTES = 8 * 1024 * 1024;

std::size_t cost_of(const FoundCheck& found)
{
    return sizeof(FoundCheck) + (found.job ? sizeof(CheckJob) + found.job->name.capacity() * sizeof(wchar_t) : 0);
}

// Takes a look-ahead's jobs as the work takes them.
struct FoundChecks {
    const LookAhead<FoundCheck>::Put& put;
    bool submit(std::unique_ptr<CheckJob> job) const { return put({std::move(job)}); }
};

// With a status line, the lists that are regular files are read on a thread
// of their own, ahead of the checking, so that the line knows the whole
// before the checking has come to its end. Standard input, a FIFO or a
// device as a list is read on this thread in its serial turn, as always: what
// reads it first does not change, and a stop never waits for its writer.
template <typename Work, typename Idle>
void submit_lists_ahead(Work& work, const std::vector<const wchar_t*>& lists, const Options& options, Idle idle)
{
    Progress* const progress = Progress::active();
    progress->search_begun();
    run_ahead<FoundCheck>(
        LOOK_AHEAD_BYTES, &cost_of,
        [&](const LookAhead<FoundCheck>::Put& put) {
            const FoundChecks found{put};
            for (const wchar_t* list : lists) {
                std::FILE* opened = nullptr;
                if (list && platform::open_regular_file(list, opened) == platform::RegularOpen::Opened) {
                    if (!submit_opened_list(found, list, opened, options))
                        return;
                    continue;
                }
                progress->search_begun();
                if (!put({nullptr, true, list}))
                    return;
            }
            progress->search_ended();
        },
        [&](FoundCheck found) {
            if (!found.list_here)
                return work.submit(std::move(found.job));
            const bool go_on = submit_list(work, found.list, options);
            progress->search_ended();
            return go_on;
        },
        idle);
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

namespace {

// The opening of an entry's file ahead of its turn, for reading side by
// side (FileLanes); false declines, as read_in_turn does ahead.
bool open_entry_ahead(CheckJob& job, std::FILE*& stream, InputReading*& reading)
{
    reading = &job.reading;
    if (job.kind != CheckJob::Kind::Entry || job.dash_holds_the_list)
        return true;
    const wchar_t* const name = input_name(job.name, job.standard_input);
    return name && open_ahead(name, stream, job.reading);
}

} // namespace

bool check_lists(int count, const wchar_t* const names[], const Options& options)
{
    // Every line of every list is checked: keep-going changes nothing here.
    CheckRun run(options);
    const unsigned workers = worker_count(options.jobs, Progress::active() != nullptr);
    const auto tick = [] {
        if (Progress* progress = Progress::active())
            progress->tick();
    };
    const std::size_t files_each = files_per_worker(workers, options.jobs, files_side_by_side());
    auto work = ordered_work<CheckJob>(
        workers, window_for(workers, files_each),
        // Standard input is read in its turn: two entries "-" read it one
        // after the other, as a serial run does. A listed FIFO or device
        // could keep the check waiting for ever: it is refused unread.
        [serial = workers == 0](CheckJob& job, Turn turn, const std::atomic<bool>& stop) {
            return job.kind != CheckJob::Kind::Entry || job.dash_holds_the_list ||
                   read_in_turn(input_name(job.name, job.standard_input), turn, serial, stop, job.reading,
                                SpecialFiles::Refused);
        },
        [&run](CheckJob& job, bool more) { return run.emit(job, more); }, tick,
        [files_each] { return FileLanes<CheckJob, decltype(&open_entry_ahead)>(files_each, &open_entry_ahead); });
    work.limit_queue(queue_for(workers, files_each));
    std::vector<const wchar_t*> lists;
    for (int i = 0; i < count; ++i)
        lists.push_back(list_name(names[i]));
    if (count == 0)
        lists.push_back(nullptr);
    if (Progress::active()) {
        submit_lists_ahead(work, lists, options, tick);
    } else {
        for (const wchar_t* list : lists)
            if (!submit_list(work, list, options))
                break;
    }
    work.finish();
    // Lost results end the run; counts of what was checked before would
    // stand for results that nobody saw.
    if (output_lost())
        return false;
    run.print_warnings();
    return run.succeeded();
}

} // namespace quenvar
