// Digest mode: the names of the command line, trees walked, one line each.
#include "digest_inputs.h"

#include "digest_file.h"
#include "output.h"
#include "platform.h"
#include "threads.h"
#include "progress.h"
#include "run_inputs.h"
#include "walk.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenvar {
namespace {

using platform::Kind;

// One input of the run: named, standard input, or what a walk found (a file
// to read, one passed over, a directory that could not be read).
struct DigestJob {
    InputJob in;
    Kind found = Kind::Regular;   // a walk's Special, LinkToNothing or unreadable Directory: not read
    int error = 0;                // an unreadable directory's errno
};

bool report_unreadable_directory(const std::wstring& path, int error)
{
    platform::print(stderr, L"Error: Directory \"%ls\" could not be read! [errno: %d]\n", path.c_str(), error);
    std::fflush(stderr);
    return false;
}

// What a walk passed over, when it was listed or when it was opened:
// its warning, and neither a success nor a failure.
bool passed_over(const DigestJob& job)
{
    if (job.found == Kind::Special || job.found == Kind::LinkToNothing) {
        Reading listed;
        listed.kind = job.found;
        report_reading_failure(job.in.input.name.c_str(), listed);
        return true;
    }
    const Reading& reading = job.in.reading;
    if (job.in.input.source == Source::Found && reading.end == Reading::End::NotRead &&
        (reading.kind == Kind::Special || reading.kind == Kind::LinkToNothing)) {
        report_reading_failure(job.in.input.name.c_str(), reading);
        return true;
    }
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
            // A file of a tree was counted with the size it had then; the
            // size it had when opened stands for that.
            const bool found = job.in.input.source == Source::Found;
            progress->input_done(found ? std::max(job.in.reading.size, 0LL) : job.in.size,
                                 job.in.reading.bytes_read);
            progress->tick();
        }
        if (!job.in.reading.digested() && !held_lines_flushed())
            return false;
        if (passed_over(job))
            return true;
        const bool digested = job.found == Kind::Directory
                                  ? report_unreadable_directory(job.in.input.name, job.error)
                                  : print_reading(shown_name(job.in.input), job.in.reading, options, more);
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

std::unique_ptr<DigestJob> named_job(const wchar_t* name, long long size)
{
    auto job = std::make_unique<DigestJob>();
    job->in.to_read = true;
    job->in.input.source = name ? Source::Named : Source::StandardInput;
    if (name)
        job->in.input.name = name;
    job->in.size = size;
    return job;
}

std::unique_ptr<DigestJob> found_job(FoundInput&& found)
{
    auto job = std::make_unique<DigestJob>();
    job->in.to_read = found.is_file();
    job->found = job->in.to_read ? Kind::Regular : found.input.listed;
    job->error = found.error;
    job->in.input = std::move(found.input);
    return job;
}

// A named directory, with --recursive, stands for its tree; any other name
// for itself (a directory then fails as it always does).
bool walked(const wchar_t* name, const Options& options)
{
    return options.recursive && platform::probe(name).kind == Kind::Directory;
}

// The status line counts the files named from the start (`size` is what
// named_input_sizes found), and those of a tree as TreeCount finds them. A
// walk keeps the files the workers read at once free (Room).
template <typename Sink>
bool submit_argument(Sink& sink, const wchar_t* name, long long size, const Options& options,
                     std::size_t files_read_at_once)
{
    if (!walked(name, options))
        return sink.submit(named_job(name, size));
    const Room room{[&] { return sink.drain(); }, files_read_at_once};
    return walk_tree(
        name, [&](FoundInput&& found) { return sink.submit(found_job(std::move(found))); }, room);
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
        sizes[static_cast<std::size_t>(i)] = size_to_read(names[i]);
        progress->input_found(sizes[static_cast<std::size_t>(i)]);
    }
    return sizes;
}

// With a status line, the trees named are counted on a thread of their own
// while they are digested: their files are counted and their sizes summed,
// nothing kept, and no descriptor is held but the folders on the count's
// own path, so that the line knows the whole as soon as the count has
// ended, long before the digesting walk gets there. If the tree changes
// meanwhile, what the digesting reads corrects the whole.
//
// The count's folders are descriptors the run may need: it goes alongside
// only while many more are free than the run reads at once, and is done
// before the digesting otherwise (or when no thread is to be had). A count
// that finds no descriptor free gives up, and the line shows no share.
class TreeCount {
public:
    // Descriptors free beyond the run's own for the count to go alongside:
    // the folders of a path deeper than most trees.
    static constexpr std::size_t ROOM_FOR_COUNT = 256;

    TreeCount(Progress& progress, std::vector<std::wstring> roots, std::size_t files_of_the_run)
        : progress(progress), roots(std::move(roots))
    {
        progress.search_begun();
        const std::size_t wanted = files_of_the_run + RunShape::FILES_BESIDE_WORKERS + ROOM_FOR_COUNT;
        if (platform::openable_files(wanted) >= wanted && thread.start(&TreeCount::run_on, this))
            running = true;
        else
            run();
    }

    ~TreeCount()
    {
        stopping.store(true, std::memory_order_relaxed);
        if (running)
            thread.join();
    }

    TreeCount(const TreeCount&) = delete;
    TreeCount& operator=(const TreeCount&) = delete;

private:
    static void run_on(void* self) noexcept { static_cast<TreeCount*>(self)->run(); }

    void run() noexcept
    {
        bool counted = true;
        try {
            for (const std::wstring& root : roots)
                if (!(counted = count(root)))
                    break;
        } catch (...) {
            counted = false;   // out of memory
        }
        // A whole only of what was counted to its end.
        if (counted)
            progress.search_ended();
    }

    bool count(const std::wstring& root)
    {
        TreeWalk walk(root);
        FoundInput found;
        while (!stopping.load(std::memory_order_relaxed) && walk.next(found)) {
            if (found.input.listed == Kind::Directory && (found.error == EMFILE || found.error == ENFILE))
                return false;
            long long size = 0;
            if (found.is_file()) {
                const platform::Probe probe = platform::probe(*found.input.directory, found.input.entry);
                size = probe.kind == Kind::Regular ? probe.size : 0;
            }
            found.input.directory.reset();
            progress.input_found(size);
        }
        return !stopping.load(std::memory_order_relaxed);
    }

    Progress& progress;
    const std::vector<std::wstring> roots;
    std::atomic<bool> stopping{false};
    platform::Thread thread;
    bool running = false;
};

std::vector<std::wstring> walked_roots(int count, const wchar_t* const names[], const Options& options)
{
    std::vector<std::wstring> roots;
    for (int i = 0; i < count; ++i)
        if (walked(names[i], options))
            roots.emplace_back(names[i]);
    return roots;
}

} // namespace

bool digest_inputs(int count, const wchar_t* const names[], const Options& options)
{
    Progress* const progress = Progress::active();
    const RunShape shape = run_shape(options.jobs, progress != nullptr);
    DigestRun run(options);
    const std::vector<long long> sizes = named_input_sizes(count, names, options);
    std::optional<TreeCount> tree_count;
    if (progress) {
        std::vector<std::wstring> roots = walked_roots(count, names, options);
        if (!roots.empty())
            tree_count.emplace(*progress, std::move(roots), shape.files_read_at_once());
    }
    run_jobs<DigestJob>(shape, false, [&run](DigestJob& job, bool more) { return run.emit(job, more); },
                        [&](auto& sink) {
                            if (count == 0) {
                                if (progress)
                                    progress->input_found(-1);
                                sink.submit(named_job(nullptr, -1));
                                return;
                            }
                            for (int i = 0; i < count; ++i)
                                if (!submit_argument(sink, names[i], sizes.empty() ? 0 : sizes[std::size_t(i)],
                                                     options, shape.files_read_at_once()))
                                    return;
                        });
    return run.succeeded();
}

} // namespace quenvar
