// The status line of --progress: how far the run has come, on standard
// error while it is a terminal. It is rewritten in place at most ten times a
// second, cleared before any other message is written to standard error,
// and before a result line when standard output is a terminal too (the
// platform calls back before each write), and removed at the end, so that
// it never mixes with what the run prints. It is cut to the terminal's
// width, asked again after a resize, so that it never wraps.
//
// A share of the whole and a time left are shown only once the whole is
// known: every search for inputs (a walk, the reading of a list) has ended,
// and every input whose size could not be told beforehand (a FIFO, standard
// input) has been read. Until then the line says what is known.
#pragma once

#include "threads.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace quenvar {

// The bytes reading a path will give, as far as its status tells: a
// regular file's size; 0 for what names nothing, a directory or what cannot
// be asked (none of them is read); -1 for anything else (a FIFO, a device,
// a socket), whose bytes are known only once read.
long long size_to_read(const wchar_t* path) noexcept;

class Progress {
public:
    // The meter of the run. It draws only when `shown`, and is then the one
    // that reads of inputs report to (see active()).
    explicit Progress(bool shown) noexcept;
    ~Progress();   // removes the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The meter that is shown, or null. Set before any worker starts and
    // cleared after the last one ends.
    static Progress* active() noexcept;

    // From any thread: bytes of an input have been read.
    void add_bytes_done(std::uint64_t bytes) noexcept { bytes_done.fetch_add(bytes, std::memory_order_relaxed); }
    // From any thread: an input was found, of `size` bytes as
    // size_to_read tells it (-1: known only once read).
    void input_found(long long size) noexcept;
    // From any thread: a search for inputs has begun, or has ended. Until
    // each one begun has ended, the line counts the inputs found so far.
    void search_begun() noexcept { searches.fetch_add(1, std::memory_order_relaxed); }
    void search_ended() noexcept { searches.fetch_sub(1, std::memory_order_release); }
    // From any thread: the input now being read, which the line names.
    void reading(const wchar_t* name) noexcept;

    // From the drawing thread only, which is the one that made the meter:
    // an input found with `size` was finished after reading `bytes_read`,
    // which is its part of the whole from now on.
    void input_done(long long size, std::uint64_t bytes_read) noexcept;
    // The self-test is at known answer `position` of `count`, `percent` of
    // the way through it.
    void self_test_at(unsigned position, unsigned count, unsigned percent) noexcept;
    // Draws the line anew if a tenth of a second has passed since the last
    // time, if it has never been drawn, or if the whole has become known or
    // has changed.
    void tick() noexcept;
    // Takes the line off the terminal until the next tick.
    void clear() noexcept;

private:
    enum class Stage { Searching, SizesUnknown, WholeKnown };
    Stage stage() const noexcept;
    std::wstring text(Stage stage) const;
    void draw(const std::wstring& line);
    void ask_width() noexcept;

    const bool shown;
    std::atomic<std::uint64_t> bytes_done{0};
    std::atomic<std::int64_t> bytes_known{0};       // the whole, as far as found
    std::atomic<std::uint64_t> inputs_found{0};
    std::atomic<std::int64_t> sizes_unknown{0};     // inputs found with no size, not yet done
    std::atomic<int> searches{0};
    unsigned long long inputs_done = 0;
    unsigned test_position = 0, test_count = 0, test_percent = 0;

    mutable platform::Mutex name_lock;
    std::wstring name_read;   // under name_lock

    std::int32_t started_ms;
    std::int32_t drawn_ms = 0;
    bool drawn_once = false;
    Stage drawn_stage = Stage::Searching;
    std::int64_t drawn_whole = 0;
    std::size_t width = 0;            // the columns the line may fill
    std::size_t drawn_columns = 0;    // what is on the terminal now
    bool drawing = false;
};

} // namespace quenvar
