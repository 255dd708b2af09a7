// The settings and the main that the end-to-end suites share.
#pragma once

#include <string>

namespace testing {
class Environment;
}

namespace quenvar::testing_support {

// The program under test, from the environment:
//   QUENVAR_PROGRAM   absolute path of the program under test (required)
//   QUENVAR_LAUNCHER  command that runs it, e.g. wine; empty runs it directly
struct ProgramUnderTest {
    std::string program;
    std::string launcher;
    bool windows_program = false;   // the Windows build: CR LF line ends, its own errors
};

// The variable's value; empty when it is not set.
std::string environment(const char* name);

// Fills in `program`; false, after saying why on standard error, when
// QUENVAR_PROGRAM is no absolute path.
bool load_program_under_test(ProgramUnderTest& program);

// The main of an end-to-end suite: GoogleTest takes its own options first,
// then load_settings reads the suite's (status 2 when it fails), and the
// cases run with `environment` (which GoogleTest then owns) around them. A
// program that stops reading its input must not end the suite, so SIGPIPE
// is ignored.
int run_suite(int argc, char** argv, bool (*load_settings)(), testing::Environment* environment);

} // namespace quenvar::testing_support
