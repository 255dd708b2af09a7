#include "digest_inputs.h"

#include "digest_file.h"
#include "look_ahead.h"
#include "ordered_work.h"
#include "output.h"
#include "platform.h"
#include "progress.h"
#include "side_by_side.h"
#include "walk.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quenvar {
namespace {

// One input of the run: named, found in a walk, or standard input.
struct DigestJob {
    std::wstring name;
    bool standard_input = false;
    FoundInput::Kind kind = FoundInput::Kind::File;
    int error = 0;            // an unreadable directory's errno
    // A file found in a walk: its directory and its name there.
    platform::DirectoryHandle directory;
    std::wstring entry;
    long long size = 0;       // as found, for the status line
    InputReading reading{};   // for a file, once computed
};

// False declines, for a later turn.
bool read_job(DigestJob& job, Turn turn, bool tick_progress, const std::atomic<bool>& stop)
{
    if (job.kind != FoundInput::Kind::File)
        return true;
    if (job.directory) {
        if (Progress* progress = Progress::active())
            progress->reading(job.name.c_str());
        return read_entry_in_turn(job.directory, job.entry, turn, tick_progress, stop, job.reading);
    }
    return read_in_turn(input_name(job.name, job.standard_input), turn, tick_progress, stop, job.reading);
}

// The opening of a job's input ahead of its turn, for reading side by side
// (FileLanes); false declines, as read_job does ahead.
bool open_job_ahead(DigestJob& job, std::FILE*& stream, InputReading*& reading)
{
    reading = &job.reading;
    if (job.kind != FoundInput::Kind::File)
        return true;
    if (job.directory) {
        if (Progress* progress = Progress::active())
            progress->reading(job.name.c_str());
        return open_entry_in_turn(job.directory, job.entry, Turn::Ahead, stream, job.reading);
    }
    const wchar_t* const name = input_name(job.name, job.standard_input);
    return name && open_ahead(name, stream, job.reading);
}

// A walk's file that turned out, when it was listed or when it was opened,
// to be one that is skipped: its warning, and neither a success nor a
// failure. (Only a walk's files are opened so that these come back.)
bool skipped(DigestJob& job)
{
    using Result = InputReading::Result;
    if (job.kind == FoundInput::Kind::Special)
        job.reading.result = Result::Special;
    else if (job.kind == FoundInput::Kind::LinkToNothing)
        job.reading.result = Result::LinkToNothing;
    else if (job.kind != FoundInput::Kind::File)
        return false;
    if (job.reading.result != Result::Special && job.reading.result != Result::LinkToNothing)
        return false;
    report_reading_failure(job.name.c_str(), job.reading);
    return true;
}

bool report_unreadable_directory(const std::wstring& path, int error)
{
    platform::print(stderr, L"Error: Directory \"%ls\" could not be read! [errno: %d]\n", path.c_str(), error);
    std::fflush(stderr);
    return false;
}

class DigestRun {
public:
    explicit DigestRun(const Options& options) : options(options) {}

    // Each job is printed as its turn comes; false ends the run. With
    // `more` ready after it, its line may wait for theirs (output.h); lines
    // that wait go out before anything else is printed, an exception too.
    bool emit(DigestJob& job, bool more)
    {
        try {
            return emit_now(job, more);
        } catch (...) {
            held_lines_flushed();
            throw;
        }
    }

    bool succeeded() const
    {
        if (output_lost())
            return false;
        return options.keep_going ? some_succeeded || !some_failed : !some_failed;
    }

private:
    bool emit_now(DigestJob& job, bool more)
    {
        if (Progress* progress = Progress::active()) {
            progress->input_done(job.size, job.reading.bytes_read);
            progress->tick();
        }
        if (!is_digest_line(job) && !held_lines_flushed())
            return false;
        if (skipped(job))
            return true;
        const bool digested = job.kind == FoundInput::Kind::File
                                  ? print_reading(input_name(job.name, job.standard_input), job.reading,
                                                  options, more)
                                  : report_unreadable_directory(job.name, job.error);
        if (digested)
            some_succeeded = true;
        else
            some_failed = true;
        return digested || (options.keep_going && !output_lost());
    }

    static bool is_digest_line(const DigestJob& job)
    {
        return job.kind == FoundInput::Kind::File && job.reading.result == InputReading::Result::Digested;
    }

    const Options& options;
    bool some_succeeded = false;
    bool some_failed = false;
};

// A named input, or what a walk found.
template <typename Work>
bool submit(Work& work, FoundInput&& found, long long size)
{
    auto job = std::make_unique<DigestJob>();
    job->name = std::move(found.path);
    job->kind = found.kind;
    job->error = found.error;
    job->directory = std::move(found.directory);
    job->entry = std::move(found.name);
    job->size = size;
    return work.submit(std::move(job));
}

// A named directory, with --recursive, stands for its tree; any other name
// for itself (a directory then fails as it always does).
bool walked(const wchar_t* name, const Options& options)
{
    return options.recursive && platform::is_directory_path(name);
}

// The status line counts the files named from the start (`size` is what
// named_input_sizes found), and those of a tree as the walk finds them. A
// walk keeps `files_read_at_once` descriptors free for the workers (Room).
template <typename Work>
bool submit_argument(Work& work, const wchar_t* name, long long size, const Options& options,
                     std::size_t files_read_at_once)
{
    if (!walked(name, options))
        return submit(work, {name, FoundInput::Kind::File, 0, nullptr, {}}, size);
    Progress* const progress = Progress::active();
    const Room room{[&] { return work.drain(); }, files_read_at_once};
    return walk_tree(
        name,
        [&](FoundInput&& found) {
            long long found_size = 0;
            if (progress) {
                if (found.kind == FoundInput::Kind::File)
                    found_size = platform::size_to_read(found.path.c_str());
                progress->input_found(found_size);
            }
            return submit(work, std::move(found), found_size);
        },
        room);
}

// The sizes of the inputs named, counted in the status line at once; none
// when no line is shown.
std::vector<long long> named_input_sizes(int count, const wchar_t* const names[], const Options& options)
{
    Progress* const progress = Progress::active();
    if (!progress)
        return {};
    std::vector<long long> sizes(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        if (walked(names[i], options))
            continue;
        sizes[static_cast<std::size_t>(i)] = platform::size_to_read(names[i]);
        progress->input_found(sizes[static_cast<std::size_t>(i)]);
    }
    return sizes;
}

bool walks_any(int count, const wchar_t* const names[], const Options& options)
{
    for (int i = 0; i < count; ++i)
        if (walked(names[i], options))
            return true;
    return false;
}

// A job found ahead, with what it costs while it waits to be submitted.
struct FoundJob {
    std::unique_ptr<DigestJob> job;
    std::size_t cost = 0;
};

// The memory that found jobs may hold while they wait to be submitted: ten
// thousand names or more. Each file found holds its directory open, so the
// jobs held may pass from one directory to the next a few times only: over
// a tree of many small directories the walk would otherwise soon find few
// descriptors free, and make room (Room) by waiting for all it found.
constexpr std::size_t LOOK_AHEAD_BYTES = 8 * 1024 * 1024;
constexpr std::size_t MOST_DIRECTORIES_AHEAD = 8;
constexpr std::size_t DIRECTORY_COST = LOOK_AHEAD_BYTES / MOST_DIRECTORIES_AHEAD;

std::size_t cost_of(const FoundJob& found)
{
    return found.cost;
}

// Takes a look-ahead's jobs as the work takes them, and prices them.
class FoundJobs {
public:
    explicit FoundJobs(const LookAhead<FoundJob>::Put& put) : put(put) {}

    bool submit(std::unique_ptr<DigestJob> job)
    {
        std::size_t cost = sizeof(DigestJob) + (job->name.capacity() + job->entry.capacity()) * sizeof(wchar_t);
        if (job->directory && job->directory != last_directory) {
            cost += DIRECTORY_COST;
            last_directory = job->directory;   // held, so that its address stays its own
        }
        return put({std::move(job), cost});
    }

    // Waits until what was put has been submitted and printed.
    bool drain() const { return put.settle(); }

private:
    const LookAhead<FoundJob>::Put& put;
    platform::DirectoryHandle last_directory;
};

// With a status line, the trees are walked on a thread of their own, ahead
// of the digesting, so that the line knows the whole before the digesting
// has come to its end.
template <typename Work, typename Idle>
void submit_found_ahead(Work& work, int count, const wchar_t* const names[], const std::vector<long long>& sizes,
                        const Options& options, std::size_t files_read_at_once, Idle idle)
{
    Progress* const progress = Progress::active();
    if (progress)
        progress->search_begun();
    run_ahead<FoundJob>(
        LOOK_AHEAD_BYTES, &cost_of,
        [&](const LookAhead<FoundJob>::Put& put) {
            FoundJobs found(put);
            for (int i = 0; i < count; ++i)
                if (!submit_argument(found, names[i], sizes.empty() ? 0 : sizes[static_cast<std::size_t>(i)], options,
                                     files_read_at_once))
                    return;
            if (progress)
                progress->search_ended();
        },
        [&](FoundJob found) { return work.submit(std::move(found.job)); }, idle, [&] { return work.drain(); });
}

} // namespace

bool digest_inputs(int count, const wchar_t* const names[], const Options& options)
{
    const unsigned workers = worker_count(options.jobs, Progress::active() != nullptr);
    if (count == 0 && workers == 0)
        return digest_file(nullptr, options);
    DigestRun run(options);
    const auto tick = [] {
        if (Progress* progress = Progress::active())
            progress->tick();
    };
    const std::size_t files_each = files_per_worker(workers, options.jobs, files_side_by_side());
    const std::size_t files_read_at_once = workers * files_each;
    auto work = ordered_work<DigestJob>(
        workers, window_for(workers, files_each),
        [serial = workers == 0](DigestJob& job, Turn turn, const std::atomic<bool>& stop) {
            return read_job(job, turn, serial, stop);
        },
        [&run](DigestJob& job, bool more) { return run.emit(job, more); }, tick,
        [files_each] { return FileLanes<DigestJob, decltype(&open_job_ahead)>(files_each, &open_job_ahead); });
    work.limit_queue(queue_for(workers, files_each));
    if (count == 0) {
        if (Progress* progress = Progress::active())
            progress->input_found(-1);
        auto job = std::make_unique<DigestJob>();
        job->standard_input = true;
        job->size = -1;
        work.submit(std::move(job));
    }
    const std::vector<long long> sizes = named_input_sizes(count, names, options);
    if (Progress::active() && walks_any(count, names, options)) {
        submit_found_ahead(work, count, names, sizes, options, files_read_at_once, tick);
    } else {
        for (int i = 0; i < count; ++i)
            if (!submit_argument(work, names[i], sizes.empty() ? 0 : sizes[static_cast<std::size_t>(i)], options,
                                 files_read_at_once))
                break;
    }
    work.finish();
    return run.succeeded();
}

} // namespace quenvar
