// Standard output carries the results: a line that does not get there is a
// lost result, and a run that lost one ends, unsuccessfully. Called from the
// one thread that writes the results.
#pragma once

#include <cstddef>

namespace quenvar {

// After a result line: flushes standard output, given what the line's print
// call returned. False when the line was lost; the first loss is reported
// with the system's reason, and every later call returns false unasked.
bool result_line_written(int written) noexcept;

// Several lines in one write. With more results ready to be printed at
// once (--jobs), a line may wait in standard output's buffer and go out
// with the next ones: only where a write cannot end inside a line, so not
// on a terminal (which shows each line as it comes) nor in a regular file
// (where a full disk or a size limit cuts a write short), and only while
// the buffer holds the waiting lines whole. Whatever else is printed goes
// after held_lines_flushed(), so that the order of all output stays.

// Whether a line of at most `bound` bytes may wait; flushes the lines
// waiting first when the buffer could not hold it beside them (false when
// they were lost).
bool line_may_wait(std::size_t bound) noexcept;

// After a line that line_may_wait allowed: what its print call returned.
// False when the line was lost.
bool result_line_waits(int written, std::size_t bound) noexcept;

// Pushes out the lines waiting. False when they were lost, which is
// reported as result_line_written reports it.
bool held_lines_flushed() noexcept;

// True once a result line was lost: nothing further is to be digested.
bool output_lost() noexcept;

// The exit status of a run that would end with `status`: what standard
// output still holds is flushed (a loss found now is reported as a lost
// line is), and anything lost on standard output or standard error makes
// the status 1.
int final_status(int status) noexcept;

} // namespace quenvar
