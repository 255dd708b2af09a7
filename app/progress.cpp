#include "progress.h"

#include "platform.h"

#include <cstdio>
#include <iterator>

namespace quenvar {
namespace {

Progress* active_meter = nullptr;

// Lines that wrap would not be rewritten in place on a narrow terminal.
constexpr std::size_t MAX_WIDTH = 79;
constexpr std::int32_t REDRAW_MILLISECONDS = 100;

// Whatever goes to standard error, and to standard output when that is the
// same terminal, must not land on the status line.
bool standard_output_shown = false;

void clear_active(std::FILE* stream) noexcept
{
    if (active_meter && (stream == stderr || (stream == stdout && standard_output_shown)))
        active_meter->clear();
}

// One decimal, without floating point: 1536 in units of 1024 is "1.5".
std::string tenths(std::uint64_t value, std::uint64_t unit)
{
    const std::uint64_t scaled = value * 10 / unit;
    return std::to_string(scaled / 10) + "." + std::to_string(scaled % 10);
}

std::string byte_count(std::uint64_t bytes)
{
    static const char* const UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    std::uint64_t unit = 1024;
    std::size_t index = 0;
    while (index + 1 < std::size(UNITS) && bytes >= unit * 1024) {
        unit *= 1024;
        ++index;
    }
    return tenths(bytes, unit) + " " + UNITS[index];
}

std::string duration(std::uint64_t seconds)
{
    const auto two_digits = [](std::uint64_t n) {
        std::string digits = std::to_string(n);
        return digits.size() < 2 ? digits.insert(0, 1, '0') : digits;
    };
    if (seconds >= 3600)
        return std::to_string(seconds / 3600) + ":" + two_digits(seconds / 60 % 60) + ":" + two_digits(seconds % 60);
    return std::to_string(seconds / 60) + ":" + two_digits(seconds % 60);
}

} // namespace

Progress::Progress(bool shown) noexcept : shown(shown), started_ms(platform::clock_ms())
{
    if (!shown)
        return;
    active_meter = this;
    standard_output_shown = platform::is_terminal(stdout);
    platform::set_output_hook(&clear_active);
}

Progress::~Progress()
{
    if (!shown)
        return;
    clear();
    platform::set_output_hook(nullptr);
    active_meter = nullptr;
}

Progress* Progress::active() noexcept
{
    return active_meter;
}

void Progress::input_known(long long size) noexcept
{
    // An input of no known size (a pipe, a file that is missing) adds
    // nothing to the whole; what it gives is still counted as done.
    ++inputs_known;
    if (size > 0)
        bytes_known += static_cast<std::uint64_t>(size);
}

void Progress::input_done() noexcept
{
    ++inputs_done;
}

void Progress::self_test_at(unsigned position, unsigned count, unsigned percent) noexcept
{
    test_position = position;
    test_count = count;
    test_percent = percent;
}

std::string Progress::text() const
{
    if (test_count != 0)
        return "Self-test: known answer " + std::to_string(test_position) + " of " + std::to_string(test_count) +
               " (" + std::to_string(test_percent) + "%)";
    const std::uint64_t done = bytes_done.load(std::memory_order_relaxed);
    const std::uint64_t elapsed_ms = static_cast<std::uint32_t>(platform::clock_ms() - started_ms);
    const std::uint64_t rate = elapsed_ms > 0 ? done * 1000 / elapsed_ms : 0;
    std::string line;
    // A share of the whole only while the bytes read have not outrun the
    // sizes known (an input of no known size, a file that grows).
    const bool whole_known = bytes_known > 0 && done <= bytes_known;
    if (whole_known) {
        line = "[";
        line += std::to_string(done * 100 / bytes_known);
        line += "%] ";
        line += byte_count(done);
        line += " of ";
        line += byte_count(bytes_known);
    } else {
        line = byte_count(done);
    }
    line += ", " + byte_count(rate) + "/s";
    if (whole_known && rate > 0)
        line += ", " + duration((bytes_known - done + rate - 1) / rate) + " left";
    if (inputs_known > 0)
        line += ", " + std::to_string(inputs_done) + " of " + std::to_string(inputs_known) + " files";
    return line;
}

void Progress::tick() noexcept
{
    if (!shown)
        return;
    const std::int32_t now = platform::clock_ms();
    if (drawn_once && now - drawn_ms < REDRAW_MILLISECONDS)
        return;
    drawn_once = true;
    drawn_ms = now;
    try {
        std::string line = text();
        if (line.size() > MAX_WIDTH)
            line.resize(MAX_WIDTH);
        draw(line);
    } catch (...) {
        // Out of memory for a status line: skip this drawing.
    }
}

void Progress::clear() noexcept
{
    if (!shown || drawing || drawn_width == 0)
        return;
    try {
        draw("");
    } catch (...) {
    }
}

void Progress::draw(const std::string& line)
{
    // The new text, then blanks over what is left of the old one, then back
    // to where the new text ends: one write, so the line never flickers.
    std::wstring text = L"\r";
    text.append(line.begin(), line.end());
    if (drawn_width > line.size()) {
        text.append(drawn_width - line.size(), L' ');
        text += L'\r';
        text.append(line.begin(), line.end());
    }
    drawing = true;
    platform::put(text.c_str(), stderr);
    drawing = false;
    std::fflush(stderr);
    drawn_width = line.size();
}

} // namespace quenvar
