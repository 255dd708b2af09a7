// The harness of an end-to-end suite, which starts the built program as a
// process of its own: the program under test and its launcher, read from
// the environment once; a fresh working folder for the run, and a Wine
// prefix when the launcher is Wine; and the suite's main. A suite describes
// itself in PROGRAM_SUITE and links quenvar_test_support for the rest.
//
// Settings of every suite, from the environment:
//   QUENVAR_PROGRAM   absolute path of the program under test (required)
//   QUENVAR_LAUNCHER  command that runs it, e.g. wine; empty runs it directly
#pragma once

#include <filesystem>
#include <string>

namespace quenvar::testing_support {

// What every suite knows of its run; a suite's own settings derive from it.
struct SuiteSettings {
    std::string program;
    std::string launcher;
    bool windows_program = false;   // the Windows build: CR LF line ends, its own errors
    std::filesystem::path work;     // the working folder of every run
};

// A suite's part. The hooks may be null.
struct ProgramSuite {
    // Filled in before load_settings is called.
    SuiteSettings& settings;
    // Names the working folder (quenvar-NAME-...) and the Wine prefix
    // (quenvar-NAME-wine-...).
    const char* name;
    // The suite's own settings, once the program's are read; false, after
    // saying why on standard error, ends the run with status 2.
    bool (*load_settings)() = nullptr;
    // The suite's fixtures, once the working folder is made, before the
    // Wine prefix and the first case.
    void (*set_up)() = nullptr;
    // After the last case, before the Wine prefix and the folder go.
    void (*tear_down)() = nullptr;
};

// Defined by each suite, read by the harness's main.
extern const ProgramSuite PROGRAM_SUITE;

// The variable's value; empty when it is not set.
std::string environment(const char* name);

} // namespace quenvar::testing_support
