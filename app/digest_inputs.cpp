#include "digest_inputs.h"

#include "digest_file.h"
#include "ordered_work.h"
#include "output.h"
#include "platform.h"
#include "progress.h"
#include "side_by_side.h"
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
    InputReading reading{};   // for a file, once computed
};

void warn_of_special_file(const std::wstring& path)
{
    platform::print(stderr, L"WARNING: \"%ls\" is not a regular file, so it is skipped\n", path.c_str());
    std::fflush(stderr);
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
        if (Progress* progress = Progress::active())
            progress->input_done();
        if (job.kind == FoundInput::Kind::Special) {
            if (!held_lines_flushed())
                return false;
            warn_of_special_file(job.name);
            return true;
        }
        const bool digested = job.kind == FoundInput::Kind::File
                                  ? print_reading(job.standard_input ? nullptr : job.name.c_str(), job.reading,
                                                  options, more)
                                  : held_lines_flushed() && report_unreadable_directory(job.name, job.error);
        if (digested)
            some_succeeded = true;
        else
            some_failed = true;
        return digested || (options.keep_going && !output_lost());
    }

    const Options& options;
    bool some_succeeded = false;
    bool some_failed = false;
};

template <typename Work>
bool submit(Work& work, std::wstring name, FoundInput::Kind kind, int error = 0)
{
    auto job = std::make_unique<DigestJob>();
    job->name = std::move(name);
    job->kind = kind;
    job->error = error;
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
        return submit(work, name, FoundInput::Kind::File);
    return walk_tree(name, [&](FoundInput&& found) {
        if (Progress* progress = Progress::active())
            progress->input_known(found.kind == FoundInput::Kind::File ? platform::file_size(found.path.c_str()) : 0);
        return submit(work, std::move(found.path), found.kind, found.error);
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
    const std::size_t files_each = files_per_worker(workers, options.jobs, files_side_by_side());
    DigestRun run(options);
    auto work = ordered_work<DigestJob>(
        workers, window_for(workers, files_each),
        [serial = workers == 0](DigestJob& job, Turn turn, const std::atomic<bool>& stop) {
            return job.kind != FoundInput::Kind::File ||
                   read_in_turn(job.standard_input ? nullptr : job.name.c_str(), turn, serial, stop, job.reading);
        },
        [&run](DigestJob& job, bool more) { return run.emit(job, more); },
        [] {
            if (Progress* progress = Progress::active())
                progress->tick();
        },
        [files_each] {
            return FileLanes<DigestJob, ReadTarget (*)(DigestJob&)>(files_each, [](DigestJob& job) {
                return ReadTarget{job.kind == FoundInput::Kind::File, job.standard_input ? nullptr : job.name.c_str(),
                                  &job.reading};
            });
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
