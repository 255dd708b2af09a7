// Starts a program as a separate process and collects what it writes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quenvar::testing_support {

struct ProcessRequest {
    std::string file;                     // what is executed; searched in PATH without a slash
    std::vector<std::string> arguments;   // argument 0 first, as the process is to see it
    std::string working_directory;        // empty: the caller's
    std::string input;                    // fed through a pipe to standard input
    std::string input_path;               // when set, standard input is this file instead
    std::string output_path;              // when set, standard output goes here uncaptured
    std::string error_path;               // when set, standard error goes here uncaptured
    bool error_to_output = false;         // standard error shares standard output, in the order written
};

struct ProcessResult {
    std::string output;   // standard output, byte for byte
    std::string error;    // standard error, byte for byte
    int exit_status = -1; // -1 when the process did not exit normally
    int signal = 0;       // the terminating signal, if any
};

// Throws std::runtime_error when the process cannot be started.
ProcessResult run_process(const ProcessRequest& request);

// Whether a tool the suites lean on is installed and works: the command
// (searched in PATH) exits with 0, all its standard streams on /dev/null.
bool command_succeeds(const std::vector<std::string>& arguments);

} // namespace quenvar::testing_support
