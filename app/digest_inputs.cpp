#include "digest_inputs.h"

#include "digest_file.h"
#include "ordered_work.h"
#include "output.h"
#include "platform.h"
#include "progress.h"
#include "walk.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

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
    InputReading reading{};   // for a file, once computed
};

// False declines, for a later turn.
bool read_job(DigestJob& job, Turn turn, bool tick_progress, const std::atomic<bool>& stop)
{
    if (job.kind != FoundInput::Kind::File)
        return true;
    if (job.directory)
        return read_entry_in_turn(job.directory, job.entry, turn, tick_progress, stop, job.reading);
    return read_in_turn(input_name(job.name, job.standard_input), turn, tick_progress, stop, job.reading);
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

    // Each job is printed as its turn comes; false ends the run.
    bool emit(DigestJob& job)
    {
        if (Progress* progress = Progress::active())
            progress->input_done();
        if (skipped(job))
            return true;
        const bool digested = job.kind == FoundInput::Kind::File
                                  ? print_reading(input_name(job.name, job.standard_input), job.reading,
                                                  options)
                                  : report_unreadable_directory(job.name, job.error);
        if (digested)
            some_succeeded = true;
        else
            some_failed = true;
        return digested || (options.keep_going && !output_lost());
    }

    bool succeeded() const
    {
        if (output_lost())
            return false;
        return options.keep_going ? some_succeeded || !some_failed : !some_failed;
    }

private:
    const Options& options;
    bool some_succeeded = false;
    bool some_failed = false;
};

// A named input, or what a walk found.
template <typename Work>
bool submit(Work& work, FoundInput&& found)
{
    auto job = std::make_unique<DigestJob>();
    job->name = std::move(found.path);
    job->kind = found.kind;
    job->error = found.error;
    job->directory = std::move(found.directory);
    job->entry = std::move(found.name);
    return work.submit(std::move(job));
}

// A named directory, with --recursive, stands for its tree; any other name
// for itself (a directory then fails as it always does).
bool walked(const wchar_t* name, const Options& options)
{
    return options.recursive && platform::is_directory_path(name);
}

// The status line counts the files named from the start, and those of a
// tree as the walk finds them.
template <typename Work>
bool submit_argument(Work& work, const wchar_t* name, const Options& options)
{
    if (!walked(name, options))
        return submit(work, {name, FoundInput::Kind::File, 0, nullptr, {}});
    return walk_tree(name, [&](FoundInput&& found) {
        if (Progress* progress = Progress::active())
            progress->input_known(found.kind == FoundInput::Kind::File ? platform::file_size(found.path.c_str()) : 0);
        return submit(work, std::move(found));
    });
}

void count_named_inputs(int count, const wchar_t* const names[], const Options& options)
{
    Progress* const progress = Progress::active();
    if (!progress)
        return;
    for (int i = 0; i < count; ++i)
        if (!walked(names[i], options))
            progress->input_known(platform::file_size(names[i]));
}

} // namespace

bool digest_inputs(int count, const wchar_t* const names[], const Options& options)
{
    const unsigned workers = worker_count(options.jobs, Progress::active() != nullptr);
    if (count == 0 && workers == 0)
        return digest_file(nullptr, options);
    DigestRun run(options);
    auto work = ordered_work<DigestJob>(
        workers, window_for(workers),
        [serial = workers == 0](DigestJob& job, Turn turn, const std::atomic<bool>& stop) {
            return read_job(job, turn, serial, stop);
        },
        [&run](DigestJob& job) { return run.emit(job); },
        [] {
            if (Progress* progress = Progress::active())
                progress->tick();
        });
    if (count == 0) {
        if (Progress* progress = Progress::active())
            progress->input_known(-1);
        auto job = std::make_unique<DigestJob>();
        job->standard_input = true;
        work.submit(std::move(job));
    }
    count_named_inputs(count, names, options);
    for (int i = 0; i < count; ++i)
        if (!submit_argument(work, names[i], options))
            break;
    work.finish();
    return run.succeeded();
}

} // namespace quenvar
