// Standard output carries the results: a line that does not get there is a
// lost result, and a run that lost one ends, unsuccessfully. Called from the
// one thread that writes the results.
#pragma once

namespace quenvar {

// After a result line: flushes standard output, given what the line's print
// call returned. False when the line was lost; the first loss is reported
// with the system's reason, and every later call returns false unasked.
bool result_line_written(int written) noexcept;

// True once a result line was lost: nothing further is to be digested.
bool output_lost() noexcept;

// The exit status of a run that would end with `status`: what standard
// output still holds is flushed (a loss found now is reported as a lost
// line is), and anything lost on standard output or standard error makes
// the status 1.
int final_status(int status) noexcept;

} // namespace quenvar
