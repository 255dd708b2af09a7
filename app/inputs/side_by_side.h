// Several files of one worker read and digested side by side: one message's
// steps each wait for the step before, so a worker that holds a few files
// interleaves their steps (hash_advance) and keeps more of its processor
// busy. A slot takes the next file as soon as its own file has ended.
#pragma once

#include "input.h"

#include <quenvar/engine.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace quenvar {

// How many files a worker reads side by side: as many messages as the
// engine runs fastest together on this processor (best_message_count(): 4
// with its vector code, where pieces of READ_BLOCK_SIZE keep each file
// aligned; else 1 on x86-64 and 3 on 32-bit x86).
std::size_t files_side_by_side() noexcept;

class ReadSideBySide {
public:
    // Room for `count` files (1 to MAX_MESSAGES_ADVANCED), with a
    // READ_BLOCK_SIZE buffer each; `bytes` (if not null) is told of the
    // bytes read.
    explicit ReadSideBySide(std::size_t count, void (*bytes)(std::uint64_t count) = nullptr);
    ~ReadSideBySide();
    ReadSideBySide(const ReadSideBySide&) = delete;
    ReadSideBySide& operator=(const ReadSideBySide&) = delete;

    bool full() const noexcept { return used + finished.size() >= capacity; }
    bool empty() const noexcept { return used == 0 && finished.empty(); }

    // Takes an open stream, which it closes once read, to be digested into
    // `reading`; `owner` comes back from next_done. Not when full.
    void add(std::FILE* stream, Reading& reading, void* owner) noexcept;

    // An owner whose work is done already (nothing to read, or an open that
    // failed): it comes back from the next next_done.
    void add_done(void* owner) noexcept;

    // Reads and digests the held files until one of them has ended, and
    // gives its owner (null when nothing is held). A raised `stop` ends
    // every held file before its next block, as Stopped.
    void* next_done(const std::atomic<bool>& stop) noexcept;

private:
    struct File {
        std::FILE* stream;
        Reading* reading;
        void* owner;
        unsigned char* buffer;
    };

    void feed(std::size_t slot) noexcept;
    void end(std::size_t slot, Reading::End how) noexcept;
    void stop_all() noexcept;

    const std::size_t capacity;
    void (*const bytes)(std::uint64_t count);
    std::unique_ptr<unsigned char[]> buffers;
    // files[i] is read into messages[i]; both hold the `used` files first.
    File files[MAX_MESSAGES_ADVANCED];
    HashMessage messages[MAX_MESSAGES_ADVANCED];
    std::size_t used = 0;
    std::vector<void*> finished;   // owners to give back, at most `capacity`
};

// The lanes of an OrderedWork worker (see ordered_work.h) that reads files
// side by side. `open(job, stream, reading)` opens what the job reads ahead
// of its turn: false declines; true with `stream` to be read into
// `reading`, or null when nothing is to be read.
template <typename Job, typename Open>
class FileLanes {
public:
    FileLanes(std::size_t count, Open open, void (*bytes)(std::uint64_t count) = nullptr)
        : reader(count, bytes), open(open)
    {
    }

    bool full() const noexcept { return reader.full(); }
    bool empty() const noexcept { return reader.empty(); }

    // False when the job must wait for its turn; then nothing is held.
    bool start(Job& job)
    {
        std::FILE* stream = nullptr;
        Reading* reading = nullptr;
        if (!open(job, stream, reading))
            return false;
        if (stream)
            reader.add(stream, *reading, &job);
        else
            reader.add_done(&job);
        return true;
    }

    Job* next_done(const std::atomic<bool>& stop) noexcept { return static_cast<Job*>(reader.next_done(stop)); }

private:
    ReadSideBySide reader;
    Open open;
};

} // namespace quenvar
