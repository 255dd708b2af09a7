// The status line of --progress: how far the run has come, on standard
// error while it is a terminal. It is rewritten in place at most ten times a
// second, cleared before any other message is written to standard error,
// and before a result line when standard output is a terminal too (the
// platform calls back before each write), and removed at the end, so that
// it never mixes with what the run prints.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace quenvar {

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

    // From the drawing thread only, which is the one that made the meter:
    // an input became known (its size in bytes, or -1 when not known).
    void input_known(long long size) noexcept;
    // An input was finished.
    void input_done() noexcept;
    // The self-test is at known answer `position` of `count`, `percent` of
    // the way through it.
    void self_test_at(unsigned position, unsigned count, unsigned percent) noexcept;
    // Draws the line anew if a tenth of a second has passed since the last
    // time, or if it has never been drawn.
    void tick() noexcept;
    // Takes the line off the terminal until the next tick.
    void clear() noexcept;

private:
    std::string text() const;
    void draw(const std::string& line);

    const bool shown;
    std::atomic<std::uint64_t> bytes_done{0};
    std::uint64_t bytes_known = 0;
    unsigned long long inputs_known = 0;
    unsigned long long inputs_done = 0;
    unsigned test_position = 0, test_count = 0, test_percent = 0;
    std::int32_t started_ms;
    std::int32_t drawn_ms = 0;
    bool drawn_once = false;
    std::size_t drawn_width = 0;   // what is on the terminal now
    bool drawing = false;
};

} // namespace quenvar
