// --jobs end to end: every command runs serially and again with --jobs,
// standard output and standard error together in one pipe, and the two
// runs must print the very same bytes, in the same order, with the same
// status. Trees for --recursive hold links, a FIFO (POSIX) and folders at
// several depths.
//
// Settings, from the environment:
//   QUENVAR_PROGRAM   absolute path of the program under test (required)
//   QUENVAR_LAUNCHER  command that runs it, e.g. wine; empty runs it directly
#include "child_process.h"
#include "program_suite.h"
#include "suite_support.h"

#include <quenvar/encode.h>
#include <quenvar/hash.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quenvar::cli_test {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

struct Settings : SuiteSettings {};

Settings settings;

struct Outcome {
    std::string output;   // standard output and standard error as they came
    int status = -1;
    int signal = 0;
};

// A run that does not end by itself is killed after this long, so that a
// hang fails its case instead of the suite. No healthy run comes near it.
const std::vector<std::string> WATCHDOG = {"timeout", "-s", "KILL", "60"};

Outcome run_program(const std::vector<std::string>& arguments, const std::string& input = "",
                const std::string& output_path = "", const std::vector<std::string>& wrapper = {})
{
    ProcessRequest request;
    request.arguments = wrapper;
    if (!settings.launcher.empty())
        request.arguments.push_back(settings.launcher);
    request.arguments.push_back(settings.program);
    request.file = request.arguments.front();
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.working_directory = settings.work.string();
    request.input = input;
    request.output_path = output_path;
    request.error_to_output = output_path.empty();
    const ProcessResult result = run_process(request);
    return {output_path.empty() ? result.output : result.error, result.exit_status, result.signal};
}

// Byte i is i mod 251.
std::string counting_bytes(std::size_t count)
{
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

std::string digest_line(const std::string& bytes, const std::string& name)
{
    Digest digest;
    compute_digest(digest.data(), bytes.data(), bytes.size());
    return encode_hex(digest.data(), digest.size(), false) + "  " + name + "\n";
}

// "f12" and the like. (Built by appending: GCC 12 warns falsely of an
// overlap when a literal is put in front of a string.)
std::string numbered(const char* prefix, int number)
{
    std::string name = prefix;
    name += std::to_string(number);
    return name;
}

// Files of many sizes, so that later ones often finish first; two large ones
// hold back everything after them.
std::vector<std::string> file_names()
{
    std::vector<std::string> names;
    for (int i = 0; i < 24; ++i)
        names.push_back(numbered("f", 10 + i) + ".bin");
    return names;
}

std::size_t file_size(int i)
{
    return i == 2 || i == 13 ? 3 << 20 : static_cast<std::size_t>(i * 7919 % 50000);
}

void make_tree(const fs::path& root)
{
    fs::create_directories(root / "c" / "deeper");
    fs::create_directories(root / "e");
    write_file(root / "a.txt", "a\n");
    write_file(root / "B.txt", "B\n");
    write_file(root / "z.txt", counting_bytes(3 << 20));
    write_file(root / "c" / "d.txt", "d\n");
    write_file(root / "c" / "deeper" / "f.txt", "f\n");
    write_file(root / "\xc3\xbc.txt", "u\n");
    fs::create_directory_symlink("c", root / "link-to-c");
    fs::create_symlink("a.txt", root / "link-to-a");
    // A FIFO would block a Windows program, which cannot tell it from a file.
    if (!settings.windows_program) {
        fs::create_symlink("nowhere", root / "dangling");
        if (mkfifo((root / "fifo").c_str(), 0644) != 0)
            throw std::runtime_error("mkfifo failed");
    }
}

std::string first_bytes()
{
    return counting_bytes(file_size(0));
}

// What standard input holds for dash.list: a line of a list that names the
// second file, so that reading it as a list shows.
const std::string DASH_INPUT = digest_line(counting_bytes(file_size(1)), "f11.bin");

// For the stops: a sparse file far too large to be read in a test, a FIFO
// that nobody writes to, and lists that name them after a good file.
constexpr std::uintmax_t HUGE_SIZE = std::uintmax_t{1} << 40;

void make_stop_inputs()
{
    std::ofstream(settings.work / "huge.bin").close();
    std::error_code error;
    fs::resize_file(settings.work / "huge.bin", HUGE_SIZE, error);
    if (error)
        fs::remove(settings.work / "huge.bin");
    if (mkfifo((settings.work / "never.fifo").c_str(), 0644) != 0)
        throw std::runtime_error("mkfifo failed");
    const std::string first = digest_line(first_bytes(), "f10.bin");
    write_file(settings.work / "one.list", first);
    write_file(settings.work / "huge.list", first + digest_line("", "huge.bin"));
}

void make_fixtures()
{
    const std::vector<std::string> names = file_names();
    for (std::size_t i = 0; i < names.size(); ++i)
        write_file(settings.work / names[i], counting_bytes(file_size(static_cast<int>(i))));
    fs::create_directory(settings.work / "folder");
    make_tree(settings.work / "tree");
    // A list with every kind of line: good, changed, missing, a folder,
    // malformed, standard input.
    std::string mixed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string bytes = counting_bytes(file_size(static_cast<int>(i)));
        mixed += digest_line(i % 5 == 3 ? bytes + "changed" : bytes, names[i]);
        if (i % 7 == 2)
            mixed += "not a digest line\n";
    }
    mixed += digest_line("", "missing.bin") + digest_line("", "folder") + digest_line("", "-");
    write_file(settings.work / "mixed.list", mixed);
    // A "-" entry for DASH_INPUT, which is a list line itself.
    write_file(settings.work / "dash.list", digest_line(DASH_INPUT, "-") + digest_line(first_bytes(), names[0]));
    make_stop_inputs();
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::string input = "";
};

void PrintTo(const Case& c, std::ostream* stream)
{
    *stream << c.name;
}

std::vector<Case> cases()
{
    const std::vector<std::string> files = file_names();
    const std::vector<std::string> first_half(files.begin(), files.begin() + 12);
    const std::vector<std::string> second_half(files.begin() + 12, files.end());
    const std::vector<std::string> failing_middle = joined(joined(first_half, {"missing.bin"}), second_half);
    return {
        {"all_inputs", files},
        {"first_fails", joined({"missing.bin"}, files)},
        {"first_fails_keep_going", joined({"--keep-going", "missing.bin"}, files)},
        {"middle_fails", failing_middle},
        {"middle_fails_keep_going", joined({"--keep-going"}, failing_middle)},
        {"last_fails", joined(files, {"missing.bin"})},
        {"last_fails_keep_going", joined(joined({"--keep-going"}, files), {"missing.bin"})},
        {"directory_without_recursion", joined(first_half, {"folder", "f10.bin"})},
        {"every_input_fails_keep_going", {"--keep-going", "missing.bin", "folder", "absent.bin"}},
        {"other_forms", joined({"--base85", "--short"}, files)},
        {"zero_terminated", joined({"--zero"}, files)},
        {"recursive_tree", {"--recursive", "tree"}},
        {"recursive_tree_keep_going", {"--recursive", "--keep-going", "tree", "f10.bin"}},
        {"recursive_among_files", {"--recursive", "f10.bin", "tree/", "folder", "f11.bin"}},
        {"check_mixed_list", {"--check", "mixed.list"}, "standard input"},
        {"check_quiet_and_warn", {"--check", "--quiet", "--warn", "mixed.list"}, "standard input"},
        {"check_status", {"--check", "--status", "mixed.list"}},
        {"check_ignore_missing", {"--check", "--ignore-missing", "mixed.list"}},
        {"check_several_lists", {"--check", "mixed.list", "missing.list", "folder", "mixed.list"}},
        // Standard input is read by the "-" entry first, then as a list.
        {"check_dash_entry_then_standard_input_as_list", {"--check", "dash.list", "-"}, DASH_INPUT},
        {"check_standard_input_as_list_then_dash_entry", {"--check", "-", "dash.list"}, DASH_INPUT},
    };
}

class JobsCase : public testing::TestWithParam<Case> {};

TEST_P(JobsCase, PrintsWhatASerialRunPrints)
{
    const Case& c = GetParam();
    const Outcome serial = run_program(c.arguments, c.input);
    EXPECT_EQ(serial.signal, 0);
    for (const std::string jobs : {"--jobs=3", "--JOBS=16", "--jobs"}) {
        SCOPED_TRACE(jobs);
        const Outcome parallel = run_program(joined({jobs}, c.arguments), c.input);
        EXPECT_EQ(parallel.output, serial.output);
        EXPECT_EQ(parallel.status, serial.status);
        EXPECT_EQ(parallel.signal, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, JobsCase, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A walk shows what it found: every regular file once, in the order of the
// names' bytes (capitals first), depth first, links to folders not followed
// and special files skipped with a warning.
TEST(Recursive, WalksDepthFirstInNameOrder)
{
    const Outcome run = run_program({"--jobs=4", "--keep-going", "--recursive", "tree"});
    const std::string separator = settings.windows_program ? "\\" : "/";
    const std::string tree = "tree" + separator;
    std::string expected = digest_line("B\n", tree + "B.txt") + digest_line("a\n", tree + "a.txt") +
                           digest_line("d\n", tree + "c" + separator + "d.txt") +
                           digest_line("f\n", tree + "c" + separator + "deeper" + separator + "f.txt");
    if (!settings.windows_program)
        expected += "WARNING: \"" + tree + "dangling\" is a link to nothing, so it is skipped\n"
                    "WARNING: \"" + tree + "fifo\" is not a regular file, so it is skipped\n";
    expected += digest_line("a\n", tree + "link-to-a") + digest_line(counting_bytes(3 << 20), tree + "z.txt") +
                digest_line("u\n", tree + "\xc3\xbc.txt");
    std::string output = run.output;
    if (settings.windows_program)
        for (std::size_t at; (at = output.find("\r\n")) != std::string::npos;)
            output.erase(at, 1);
    EXPECT_EQ(output, expected);
    EXPECT_EQ(run.status, 0);
}

// Links that lead nowhere (missing targets, loops) and a FIFO are skipped
// with a warning each and the walk goes on, without --keep-going; a link to
// a folder above is not followed. A link to nothing named on the command
// line is an input that failed to open.
TEST(Recursive, SkipsLinksToNothingAndGoesOn)
{
    if (settings.windows_program)
        GTEST_SKIP() << "Wine shows neither links to nothing nor link loops to a Windows program";
    const fs::path root = settings.work / "links";
    fs::create_directories(root / "d");
    write_file(root / "a.txt", "a\n");
    write_file(root / "d" / "e.txt", "e\n");
    fs::create_symlink("nowhere", root / "gone");
    fs::create_symlink("../../missing/x", root / "d" / "far");
    fs::create_symlink("loop2", root / "loop1");
    fs::create_symlink("loop1", root / "loop2");
    fs::create_symlink("self", root / "self");
    fs::create_directory_symlink("..", root / "up");
    ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0644), 0);
    const auto skipped = [](const std::string& path, const char* why) {
        return "WARNING: \"links/" + path + "\" " + why + ", so it is skipped\n";
    };
    const std::string expected = digest_line("a\n", "links/a.txt") + digest_line("e\n", "links/d/e.txt") +
                                 skipped("d/far", "is a link to nothing") + skipped("gone", "is a link to nothing") +
                                 skipped("loop1", "is a link to nothing") + skipped("loop2", "is a link to nothing") +
                                 skipped("pipe", "is not a regular file") + skipped("self", "is a link to nothing");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--recursive", "links"}, {"--jobs=3", "--recursive", "links"}}) {
        const Outcome run = run_program(arguments);
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(run.status, 0);
    }
    const Outcome named = run_program({"--recursive", "links/gone", "links/a.txt"});
    EXPECT_EQ(named.output, "Error: File \"links/gone\" could not be opened for reading! [errno: 2]\n");
    EXPECT_EQ(named.status, 1);
}

// A list made of a tree reads back from the same folder.
TEST(Recursive, ListReadsBack)
{
    const std::string list = (settings.work / "tree.list").string();
    const Outcome made = run_program({"--jobs", "--keep-going", "--recursive", "tree"}, "", list);
    const Outcome checked = run_program({"--check", "--jobs=5", "tree.list"});
    EXPECT_EQ(checked.status, 0) << made.output << checked.output;
    EXPECT_EQ(checked.output.find("FAILED"), std::string::npos) << checked.output;
}

// Output that cannot be written ends a parallel run as it ends a serial one.
TEST(LostOutput, EndsTheRunOnce)
{
    const std::vector<std::string> arguments = joined({"--keep-going"}, file_names());
    const Outcome serial = run_program(arguments, "", "/dev/full");
    const Outcome parallel = run_program(joined({"--jobs=8"}, arguments), "", "/dev/full");
    EXPECT_EQ(parallel.output, serial.output);
    EXPECT_NE(serial.output.find("Failed to write"), std::string::npos) << serial.output;
    EXPECT_EQ(parallel.status, 1);
}

// A run that stops (a failure without --keep-going, or a lost result line)
// opens nothing that a serial run does not open, and cancels what its
// workers read: it ends at once, and a FIFO that nobody writes to is never
// opened. The test holds the FIFO open with bytes in it, so that an open
// would not wait and a read would take them.
struct StopCase {
    std::string name;
    std::vector<std::string> arguments;
    std::string output_path = "";
};

void PrintTo(const StopCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class Stop : public testing::TestWithParam<StopCase> {};

TEST_P(Stop, ReadsNothingPastIt)
{
    const StopCase& c = GetParam();
    const bool needs_huge = std::find(c.arguments.begin(), c.arguments.end(), "huge.bin") != c.arguments.end() ||
                            std::find(c.arguments.begin(), c.arguments.end(), "huge.list") != c.arguments.end();
    if (needs_huge && !fs::exists(settings.work / "huge.bin"))
        GTEST_SKIP() << "the file system holds no sparse file of 1 TiB";
    const int fifo = open((settings.work / "never.fifo").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    const std::string held = "bytes that only a reader of the FIFO takes\n";
    ASSERT_EQ(write(fifo, held.data(), held.size()), static_cast<ssize_t>(held.size()));

    const Outcome serial = run_program(c.arguments, "", c.output_path, WATCHDOG);
    for (const std::string jobs : {"--jobs=2", "--jobs=4", "--jobs=16"}) {
        SCOPED_TRACE(jobs);
        const Outcome parallel = run_program(joined({jobs}, c.arguments), "", c.output_path, WATCHDOG);
        EXPECT_EQ(parallel.signal, 0) << "killed: the run did not end";
        EXPECT_EQ(parallel.output, serial.output);
        EXPECT_EQ(parallel.status, serial.status);
    }
    std::string left(held.size() + 1, '\0');
    const ssize_t read_back = read(fifo, left.data(), left.size());
    close(fifo);
    EXPECT_EQ(read_back, static_cast<ssize_t>(held.size()));
    EXPECT_EQ(serial.signal, 0);
    EXPECT_EQ(serial.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Stop,
    testing::Values(StopCase{"failure_then_fifo", {"missing.bin", "never.fifo", "f10.bin"}},
                    StopCase{"failure_then_huge_file", {"missing.bin", "huge.bin"}},
                    StopCase{"failure_then_huge_file_and_fifo", {"f10.bin", "missing.bin", "huge.bin", "never.fifo"}},
                    StopCase{"lost_output_then_huge_file_and_fifo",
                             {"--keep-going", "f10.bin", "huge.bin", "never.fifo"},
                             "/dev/full"},
                    StopCase{"check_lost_output_then_fifo_list", {"--check", "one.list", "never.fifo"}, "/dev/full"},
                    StopCase{"check_lost_output_then_huge_file", {"--check", "huge.list"}, "/dev/full"}),
    [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

} // namespace
} // namespace quenvar::cli_test

namespace quenvar::testing_support {
const ProgramSuite PROGRAM_SUITE{cli_test::settings, "jobs", nullptr, cli_test::make_fixtures};
}
