// The status line of --progress: what it counts, and when it is drawn.
#include "progress.h"

#include "platform.h"
#include "status_line.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace quenvar {

long long size_to_read(const wchar_t* path) noexcept
{
    const platform::Probe probe = platform::probe(path);
    switch (probe.kind) {
    case platform::Kind::Regular:
        return probe.size;
    case platform::Kind::Special:
        return -1;
    default:
        return 0;
    }
}
namespace {

Progress* active_meter = nullptr;

// Where the terminal's width cannot be told.
constexpr std::size_t DEFAULT_WIDTH = 79;
constexpr std::int32_t REDRAW_MILLISECONDS = 100;

// Whatever goes to standard error, and to standard output when that is the
// same terminal, must not land on the status line.
bool standard_output_shown = false;

void clear_active(std::FILE* stream) noexcept
{
    if (active_meter && (stream == stderr || (stream == stdout && standard_output_shown)))
        active_meter->clear();
}

// Ranks for leaving figures out of a line too long: the higher goes first.
enum Rank : unsigned { ESSENTIAL, USEFUL, HANDY, SPARE };

} // namespace

Progress::Progress(bool shown) noexcept : shown(shown), started_ms(platform::clock_ms())
{
    if (!shown)
        return;
    active_meter = this;
    standard_output_shown = platform::is_terminal(stdout);
    platform::set_output_hook(&clear_active);
    platform::watch_terminal_size(true);
    ask_width();
}

Progress::~Progress()
{
    if (!shown)
        return;
    clear();
    platform::watch_terminal_size(false);
    platform::set_output_hook(nullptr);
    active_meter = nullptr;
}

Progress* Progress::active() noexcept
{
    return active_meter;
}

void Progress::input_found(long long size) noexcept
{
    if (size < 0)
        sizes_unknown.fetch_add(1, std::memory_order_relaxed);
    else
        bytes_known.fetch_add(size, std::memory_order_relaxed);
    inputs_found.fetch_add(1, std::memory_order_relaxed);
}

void Progress::reading(const wchar_t* name) noexcept
{
    const platform::LockGuard guard(name_lock);
    try {
        name_read = name;
    } catch (...) {
        name_read.clear();   // out of memory for a name: the line goes without
    }
}

void Progress::input_done(long long size, std::uint64_t bytes_read) noexcept
{
    // What the input gave replaces what it was thought to hold: the whole
    // stays true of a file that changed, and takes in a FIFO once read.
    if (size < 0)
        sizes_unknown.fetch_sub(1, std::memory_order_relaxed);
    bytes_known.fetch_add(static_cast<std::int64_t>(bytes_read) - std::max(size, 0LL), std::memory_order_relaxed);
    ++inputs_done;
}

void Progress::self_test_at(unsigned position, unsigned count, unsigned percent) noexcept
{
    test_position = position;
    test_count = count;
    test_percent = percent;
}

Progress::Stage Progress::stage() const noexcept
{
    // Acquire: once the last search has ended, all it found is counted.
    if (searches.load(std::memory_order_acquire) > 0)
        return Stage::Searching;
    return sizes_unknown.load(std::memory_order_relaxed) > 0 ? Stage::SizesUnknown : Stage::WholeKnown;
}

std::wstring Progress::text(Stage stage) const
{
    if (test_count != 0) {
        const std::string line = "Self-test: known answer " + std::to_string(test_position) + " of " +
                                 std::to_string(test_count) + " (" + std::to_string(test_percent) + "%)";
        return fitted_status_line({{line, ESSENTIAL}}, {}, width);
    }
    const std::uint64_t done = bytes_done.load(std::memory_order_relaxed);
    const std::int64_t known = bytes_known.load(std::memory_order_relaxed);
    const std::uint64_t elapsed_ms = static_cast<std::uint32_t>(platform::clock_ms() - started_ms);
    const std::uint64_t rate = elapsed_ms > 0 ? done * 1000 / elapsed_ms : 0;
    const std::string rate_text = byte_count(rate) + "/s";
    const std::uint64_t found = inputs_found.load(std::memory_order_relaxed);
    std::vector<StatusPart> parts;
    // A share only of a whole that is known, and that the bytes read have
    // not outrun (a file that grew while it was read).
    const auto whole = static_cast<std::uint64_t>(std::max<std::int64_t>(known, 0));
    if (stage == Stage::Searching) {
        parts = {{"scanning, " + grouped(found) + " files so far", ESSENTIAL},
                 {grouped(inputs_done) + " done", HANDY},
                 {byte_count(done), USEFUL},
                 {rate_text, SPARE}};
    } else if (stage == Stage::WholeKnown && whole > 0 && done <= whole) {
        // Appended piece by piece: GCC 12 warns falsely of "[" + string.
        std::string share = "[";
        share += std::to_string(done * 100 / whole);
        share += "%] ";
        share += byte_count(done);
        share += " of ";
        share += byte_count(whole);
        parts = {{share, ESSENTIAL}, {rate_text, SPARE}};
        if (rate > 0)
            parts.push_back({duration((whole - done + rate - 1) / rate) + " left", USEFUL});
        parts.push_back({grouped(inputs_done) + " of " + grouped(found) + " files", HANDY});
    } else {
        parts = {{byte_count(done), ESSENTIAL}, {rate_text, HANDY}};
        if (found > 0)
            parts.push_back({grouped(inputs_done) + " of " + grouped(found) + " files", USEFUL});
    }
    std::wstring name;
    {
        const platform::LockGuard guard(name_lock);
        name = name_read;
    }
    return fitted_status_line(parts, name, width);
}

void Progress::ask_width() noexcept
{
    // The last column is left free: a character there leaves the cursor
    // waiting to wrap, and the Windows console wraps at once.
    const int columns = platform::terminal_columns(stderr);
    width = columns > 0 ? static_cast<std::size_t>(columns - 1) : DEFAULT_WIDTH;
}

void Progress::tick() noexcept
{
    if (!shown)
        return;
    const std::int32_t now = platform::clock_ms();
    const Stage now_stage = stage();
    const std::int64_t whole = bytes_known.load(std::memory_order_relaxed);
    // A line with a share comes at once when the whole has just become
    // known, or has changed (an input gave more or less than was thought).
    const bool whole_news = now_stage == Stage::WholeKnown && (drawn_stage != now_stage || drawn_whole != whole);
    if (drawn_once && !whole_news && now - drawn_ms < REDRAW_MILLISECONDS)
        return;
    drawn_once = true;
    drawn_ms = now;
    drawn_stage = now_stage;
    drawn_whole = whole;
    if (platform::terminal_size_changed())
        ask_width();
    try {
        draw(text(now_stage));
    } catch (...) {
        // Out of memory for a status line: skip this drawing.
    }
}

void Progress::clear() noexcept
{
    if (!shown || drawing || drawn_columns == 0)
        return;
    try {
        draw(L"");
    } catch (...) {
    }
}

void Progress::draw(const std::wstring& line)
{
    // The new text, then blanks over what is left of the old one, then back
    // to where the new text ends: one write, so the line never flickers. The
    // blanks stop short of the last column, also on a terminal that has
    // just become narrower.
    const std::size_t columns = display_columns(line);
    const std::size_t old_columns = std::min(drawn_columns, width);
    const std::wstring blanks(old_columns > columns ? old_columns - columns : 0, L' ');
    drawing = true;
    if (blanks.empty())
        platform::print(stderr, L"\r%ls", line.c_str());
    else
        platform::print(stderr, L"\r%ls%ls\r%ls", line.c_str(), blanks.c_str(), line.c_str());
    drawing = false;
    std::fflush(stderr);
    drawn_columns = columns;
}

} // namespace quenvar
