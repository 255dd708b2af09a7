#include "program_suite.h"

#include "suite_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace quenvar::testing_support {
namespace {

class SuiteEnvironment : public testing::Environment {
public:
    explicit SuiteEnvironment(const ProgramSuite& suite) : suite(suite) {}

    void SetUp() override
    {
        const std::string prefix = std::string("quenvar-") + suite.name + "-";
        suite.settings.work = make_temporary_folder(prefix);
        if (suite.set_up)
            suite.set_up();
        if (is_wine(suite.settings.launcher))
            wine.create(suite.settings.launcher, prefix + "wine-");
    }

    void TearDown() override
    {
        if (suite.tear_down)
            suite.tear_down();
        wine.remove();
        std::filesystem::remove_all(suite.settings.work);
    }

private:
    const ProgramSuite& suite;
    WinePrefix wine;
};

// False, after saying why, when QUENVAR_PROGRAM is no absolute path.
bool load_program_under_test(SuiteSettings& settings)
{
    settings.program = environment("QUENVAR_PROGRAM");
    settings.launcher = environment("QUENVAR_LAUNCHER");
    if (settings.program.empty() || settings.program.front() != '/') {
        std::cerr << "QUENVAR_PROGRAM must name the program under test by its absolute path\n";
        return false;
    }
    const std::string extension = std::filesystem::path(settings.program).extension().string();
    settings.windows_program = extension == ".exe" || extension == ".EXE";
    return true;
}

bool load_settings(const ProgramSuite& suite)
{
    if (!load_program_under_test(suite.settings))
        return false;
    return !suite.load_settings || suite.load_settings();
}

} // namespace

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace quenvar::testing_support

// GoogleTest takes its own options first, then the settings are read
// (status 2 when they fail), and the cases run inside the suite's
// environment, which GoogleTest then owns. A program that stops reading its
// input must not end the suite, so SIGPIPE is ignored.
int main(int argc, char** argv)
{
    using namespace quenvar::testing_support;
    testing::InitGoogleTest(&argc, argv);
    if (!load_settings(PROGRAM_SUITE))
        return 2;
    std::signal(SIGPIPE, SIG_IGN);
    testing::AddGlobalTestEnvironment(new SuiteEnvironment(PROGRAM_SUITE));
    return RUN_ALL_TESTS();
}
