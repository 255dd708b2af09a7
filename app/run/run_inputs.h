// The run of the inputs of digest mode and of check mode, shaped once for
// both: how many workers read, how many files each reads side by side, how
// many jobs wait, the descriptors kept free for them, and the look-ahead that
// lets check mode's status line know the whole of its lists before the
// checking has come to their end (digest mode counts its trees with a walk of
// their own, run/digest_inputs.cpp). A mode gives what it finds (its jobs, in order) and how each job is
// printed; the run reads each job's input through the one way in
// (inputs/input.h).
#pragma once

#include "digest_file.h"
#include "input.h"
#include "look_ahead.h"
#include "ordered_work.h"
#include "progress.h"
#include "side_by_side.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

namespace quenvar {

// One input of a run, as its job holds it: what to read, if anything, and
// what reading it came to.
struct InputJob {
    bool to_read = false;     // false: nothing to read (what a walk passed over, a list's other lines)
    Input input;
    long long size = 0;       // as found, for the status line; -1: known once read
    Reading reading;
};

// How a run reads, from --jobs and whether a status line is drawn.
//
// Without --jobs, and with --jobs=1, the run stays on the submitting thread,
// unless a status line is drawn: then one worker reads. Each worker holds
// `files_each` inputs open at a time (their digests computed side by side,
// as many as the engine runs fastest together; then there are no more
// workers than processors the run may use), so there are never more files
// read at once than the process may still open, less FILES_BESIDE_WORKERS:
// a list or a folder being read on the submitting thread, and one to spare.
struct RunShape {
    static constexpr std::size_t FILES_BESIDE_WORKERS = 2;

    unsigned workers = 0;
    std::size_t files_each = 1;
    // Jobs submitted that no worker has taken yet: enough for every worker
    // to have its next inputs ready, few enough that what they hold until
    // they start (a walk's directory) stays small.
    std::size_t queue = 1;
    // Jobs held in all, their results waiting to be printed in order: enough
    // that the results of many small files wait behind a large one while
    // the workers go on (a result is a name and a digest), few enough to
    // stay small.
    std::size_t window = 1;

    bool serial() const noexcept { return workers == 0; }
    // What a walk keeps free beside the workers (Room).
    std::size_t files_read_at_once() const noexcept { return workers * files_each; }
};

RunShape run_shape(unsigned jobs, bool status_line) noexcept;

namespace run_detail {

void draw_progress() noexcept;

template <typename Job>
bool read_job(Job& job, Turn turn, const std::atomic<bool>& stop, bool serial)
{
    InputJob& in = job.in;
    return !in.to_read || read_input(in.input, turn, progress_watch(&stop, serial), in.reading);
}

// The opening of a job's input ahead of its turn, for reading side by side.
template <typename Job>
bool open_job_ahead(Job& job, std::FILE*& stream, Reading*& reading)
{
    InputJob& in = job.in;
    reading = &in.reading;
    if (!in.to_read)
        return true;
    if (!open_input(in.input, Turn::Ahead, stream, in.reading))
        return false;
    if (stream && Progress::active())
        Progress::active()->reading(in.input.name.c_str());
    return true;
}

// The finder's hands when it runs on the submitting thread: straight into
// the work.
template <typename Job, typename Work>
class WorkSink {
public:
    explicit WorkSink(Work& work) noexcept : work(work) {}

    // False once the run has ended.
    bool submit(std::unique_ptr<Job> job) { return work.submit(std::move(job)); }
    // Waits until every job submitted so far has been printed.
    bool drain() { return work.drain(); }
    // Runs `find` with these hands once everything before has been printed,
    // so that what it reads is read in its serial turn (standard input, a
    // FIFO).
    template <typename Find>
    bool here(Find&& find)
    {
        return work.drain() && find(*this);
    }

private:
    Work& work;
};

// What the finder hands over from a thread of its own: a job, or a finding
// to run on the submitting thread in its turn.
template <typename Job, typename Work>
struct Found {
    std::unique_ptr<Job> job;
    std::function<bool(WorkSink<Job, Work>&)> here;
    std::size_t cost = 0;
};

// The memory that found jobs may hold while they wait to be submitted: ten
// thousand names or more.
inline constexpr std::size_t LOOK_AHEAD_BYTES = 8 * 1024 * 1024;

// The finder's hands on the look-ahead's thread.
template <typename Job, typename Work>
class AheadSink {
public:
    using Put = typename LookAhead<Found<Job, Work>>::Put;

    explicit AheadSink(const Put& put) noexcept : put(put) {}

    bool submit(std::unique_ptr<Job> job)
    {
        const Input& input = job->in.input;
        const std::size_t cost = sizeof(Job) + (input.name.capacity() + input.entry.capacity()) * sizeof(wchar_t);
        return put({std::move(job), {}, cost});
    }
    bool drain() { return put.settle(); }
    template <typename Find>
    bool here(Find&& find)
    {
        return put({nullptr, std::forward<Find>(find), sizeof(Found<Job, Work>)});
    }

private:
    const Put& put;
};

} // namespace run_detail

// Runs the jobs that `find` finds and hands to its sink (submit, drain,
// here), each job's input read by the run's workers ahead of its turn or in
// it, and each job given to `emit` (bool(Job&, bool more)) in the order
// found, on this thread; false from emit ends the run. With `look_ahead`
// the finder runs on a thread of its own, so that the status line learns
// how much there is. `find` is called with one sink or the other: a
// generic callable.
template <typename Job, typename Emit, typename Find>
void run_jobs(const RunShape& shape, bool look_ahead, Emit emit, Find find)
{
    using namespace run_detail;
    const auto tick = [] { draw_progress(); };
    auto work = ordered_work<Job>(
        shape.workers, shape.window,
        [serial = shape.serial()](Job& job, Turn turn, const std::atomic<bool>& stop) {
            return read_job(job, turn, stop, serial);
        },
        std::move(emit), tick,
        [files_each = shape.files_each] {
            return FileLanes<Job, decltype(&open_job_ahead<Job>)>(
                files_each, &open_job_ahead<Job>, progress_watch(nullptr, false).bytes);
        });
    work.limit_queue(shape.queue);
    using Work = decltype(work);
    WorkSink<Job, Work> direct(work);
    if (!look_ahead) {
        find(direct);
        work.finish();
        return;
    }
    using Item = Found<Job, Work>;
    run_ahead<Item>(
        LOOK_AHEAD_BYTES, [](const Item& item) { return item.cost; },
        [&](const typename LookAhead<Item>::Put& put) {
            AheadSink<Job, Work> sink(put);
            find(sink);
        },
        [&](Item item) { return item.job ? work.submit(std::move(item.job)) : direct.here(item.here); }, tick,
        [&] { return work.drain(); });
    work.finish();
}

} // namespace quenvar
