/*
 * Reads the program under test and its launcher from environment variables and runs a suite's
 * cases, with the suite's own loader called between GoogleTest's option parsing and the first
 * case.
 */
#include "suite_settings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace quenvar::testing_support {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool load_program_under_test(ProgramUnderTest& program)
{
    program.program = environment("QUENVAR_PROGRAM");
    program.launcher = environment("QUENVAR_LAUNCHER");
    // The empty test comes first because front() on an empty string is undefined.
    if (program.program.empty() || program.program.front() != '/') {
        std::cerr << "QUENVAR_PROGRAM must name the program under test by its absolute path\n";
        return false;
    }
    const std::string extension = std::filesystem::path(program.program).extension().string();
    // Only these two spellings count: "/b/tool.EXE" gives true, "/b/tool.Exe" false.
    program.windows_program = extension == ".exe" || extension == ".EXE";
    return true;
}

int run_suite(int argc, char** argv, bool (*load_settings)(), testing::Environment* environment)
{
    testing::InitGoogleTest(&argc, argv);
    if (!load_settings()) {
        // Not yet registered with GoogleTest, so it must be freed here.
        delete environment;
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    testing::AddGlobalTestEnvironment(environment);
    return RUN_ALL_TESTS();
}

} // namespace quenvar::testing_support
