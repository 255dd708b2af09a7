// Faults and hostile input, end to end: standard output that cannot take
// the digest lines, a read that fails in the middle of a file, a file that
// the user may not read, names that are no plain words, a sparse file past
// 4 GiB, a stress input of a million lines, a tree that changes during a
// walk, and no leak on any road. Every
// case starts the program as a process of its own, natively or through a
// launcher (wine for the Windows build); expected digests come from the
// library.
//
// Settings, from the environment:
//   QUENVAR_PROGRAM       absolute path of the program under test (required)
//   QUENVAR_LAUNCHER      command that runs it, e.g. wine; empty runs it directly
//   QUENVAR_FAULT_LAUNCH  absolute path of the fault_launch tool (required)
//   QUENVAR_SANITIZED     1 when the program carries the sanitizer runtimes:
//                         their own memory makes the peak figures meaningless
#include "child_process.h"
#include "program_suite.h"
#include "suite_support.h"

#include <quenvar/encode.h>
#include <quenvar/hash.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quenvar::fault_test {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

struct Settings : SuiteSettings {
    std::string fault_launch;
    bool sanitized = false;
};

Settings settings;

// The tool's status for a condition that cannot be made on this machine.
constexpr int CANNOT_MAKE_CONDITION = 77;

// ---------------------------------------------------------------------------
// Expected texts

std::string digest_text(const std::string& bytes)
{
    Digest digest;
    compute_digest(digest.data(), bytes.data(), bytes.size());
    return encode_hex(digest.data(), digest.size(), false);
}

std::string digest_line(const std::string& bytes, const std::string& name)
{
    return digest_text(bytes) + "  " + name + "\n";
}

std::string open_error(const std::string& name, int error)
{
    return "Error: File \"" + name + "\" could not be opened for reading! [errno: " + std::to_string(error) +
           "]\n";
}

std::string io_error(const std::string& name)
{
    return "Error: File \"" + name + "\" encountered an I/O error!\n";
}

const std::string WRITE_ERROR = "Error: Failed to write to the standard output! ";
const std::string LINE_BREAK_WARNING =
    "WARNING: A line break in the name above keeps this line from being read back; use \"--zero\" for such "
    "names\n";

// The numbers of the lines "PREFIX[errno: N]" that make up the text, in
// order; -1 for a line of another form.
std::vector<int> reported_errors(const std::string& text, const std::string& prefix)
{
    std::vector<int> numbers;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string head = prefix + "[errno: ";
        const std::string number = line.substr(std::min(head.size(), line.size()));
        const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
        const bool well_formed = line.rfind(head, 0) == 0 && number.size() > 1 && number.back() == ']' &&
                                 std::all_of(number.begin(), number.end() - 1, is_digit);
        numbers.push_back(well_formed ? std::stoi(number) : -1);
    }
    return numbers;
}

// Upper-case hexadecimal of a whole digest, with the CR of a Windows line end.
bool is_digest_text(const std::string& line)
{
    const std::size_t length = line.size() - (!line.empty() && line.back() == '\r');
    const auto is_hex_digit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    return length == 2 * DIGEST_SIZE &&
           std::all_of(line.begin(), line.begin() + static_cast<long>(length), is_hex_digit);
}

// ---------------------------------------------------------------------------
// Running the program

struct Launch {
    std::vector<std::string> arguments{};   // the program's, after argument 0
    std::vector<std::string> conditions{};  // fault_launch options, e.g. --closed-output
    std::vector<std::string> wrapper{};     // a command that runs the launcher and the program, e.g. strace
    std::string program{};                  // what runs; empty: the program under test where it was built
    std::string input_path{};               // standard input; empty: an empty pipe
    std::string output_path{};              // when set, standard output goes here uncaptured
    std::string error_path{};               // when set, standard error goes here uncaptured
    bool measure_memory = false;
};

struct Outcome {
    std::string output;
    std::string error;
    int status = -1;   // -1 when the process did not exit normally
    int signal = 0;
    long peak_kib = -1;   // with measure_memory only
};

void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// Windows text streams end lines with CR LF; nothing else is changed.
std::string without_carriage_returns(std::string text)
{
    replace_all(text, "\r\n", "\n");
    return text;
}

std::vector<std::string> command_line(const Launch& launch, const fs::path& report)
{
    std::vector<std::string> command;
    if (!launch.conditions.empty() || launch.measure_memory) {
        command.push_back(settings.fault_launch);
        command.insert(command.end(), launch.conditions.begin(), launch.conditions.end());
        if (launch.measure_memory)
            command.insert(command.end(), {"--report", report.string()});
        command.push_back("--");
    }
    command.insert(command.end(), launch.wrapper.begin(), launch.wrapper.end());
    if (!settings.launcher.empty())
        command.push_back(settings.launcher);
    command.push_back(launch.program.empty() ? settings.program : launch.program);
    command.insert(command.end(), launch.arguments.begin(), launch.arguments.end());
    return command;
}

Outcome run_program(const Launch& launch)
{
    const fs::path report = settings.work / "peak-memory.report";
    ProcessRequest request;
    request.arguments = command_line(launch, report);
    request.file = request.arguments.front();
    request.working_directory = settings.work.string();
    request.input_path = launch.input_path;
    request.output_path = launch.output_path;
    request.error_path = launch.error_path;
    const ProcessResult result = run_process(request);

    Outcome run{result.output, result.error, result.exit_status, result.signal};
    if (settings.windows_program) {
        run.output = without_carriage_returns(run.output);
        run.error = without_carriage_returns(run.error);
    }
    if (launch.measure_memory && run.status == 0) {
        std::istringstream figures(read_file(report));
        if (!(figures >> run.status >> run.signal >> run.peak_kib))
            throw std::runtime_error("no memory report from fault_launch");
        fs::remove(report);
    }
    return run;
}

// Byte i is i mod 251: no period divides the block size, so a block that is
// lost, repeated or reordered changes the digest.
std::string counting_bytes(std::size_t count)
{
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

const std::string ALPHA = "alpha\n";
const std::string GAMMA = "gamma\n";
const std::string DELTA = "delta\n";

// Whether strace can trace the program here (installed, and ptrace allowed).
bool strace_works()
{
    static const bool works = command_succeeds({"strace", "-f", "-o", "/dev/null", "true"});
    return works;
}

// The program, with its children, under strace with the given options.
std::vector<std::string> traced(const std::vector<std::string>& options)
{
    std::vector<std::string> wrapper = {"strace", "-f"};
    // LeakSanitizer cannot work under a tracer and would fail the run.
    if (settings.sanitized)
        wrapper.insert(wrapper.end(), {"-E", "ASAN_OPTIONS=detect_leaks=0"});
    wrapper.insert(wrapper.end(), options.begin(), options.end());
    return wrapper;
}

// ---------------------------------------------------------------------------
// Standard output that takes nothing
//
// The first result line that cannot be written is reported once; nothing
// further is digested or checked, keep-going or not, and the status is 1.

class OutputFault : public testing::Test {
protected:
    void SetUp() override
    {
        write_file(settings.work / "alpha.txt", ALPHA);
        write_file(settings.work / "gamma.txt", GAMMA);
        write_file(settings.work / "delta.txt", DELTA);
        // More than a pipe holds, so no buffer can hide the failure.
        write_file(settings.work / "large.bin", counting_bytes(200000));
        write_file(settings.work / "list.txt", digest_line(ALPHA, "alpha.txt") + digest_line(GAMMA, "gamma.txt"));
    }

    // Later inputs must not even be opened: missing.txt would say so.
    const std::vector<std::vector<std::string>> command_lines = {
        {"alpha.txt"},
        {"--keep-going", "alpha.txt", "missing.txt", "large.bin"},
        {"--base64", "large.bin", "missing.txt"},
        {"--check", "list.txt", "missing.txt"},
        {"--check", "--keep-going", "list.txt"},
        {"--jobs=4", "--keep-going", "alpha.txt", "missing.txt", "large.bin"},
        {"--check", "--jobs=3", "list.txt", "missing.txt"},
    };
};

std::string write_error(int error)
{
    return WRITE_ERROR + "[errno: " + std::to_string(error) + "]\n";
}

TEST_F(OutputFault, ClosedPipeEndsThePosixProgramBySignal)
{
    if (settings.windows_program)
        GTEST_SKIP() << "Windows has no such signal";
    for (const std::vector<std::string>& arguments : command_lines) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Outcome run = run_program({.arguments = arguments, .conditions = {"--closed-output"}});
        EXPECT_EQ(run.signal, SIGPIPE);
        EXPECT_EQ(run.status, -1);
        EXPECT_EQ(run.error, "");
    }
}

// With the signal ignored on POSIX, and always on Windows, the write fails
// with EPIPE (the Windows runtime's own errno for it is EINVAL; the system's
// error says what it is).
TEST_F(OutputFault, ClosedPipeIsReportedOnceAndEndsTheRun)
{
    for (const std::vector<std::string>& arguments : command_lines) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Outcome run =
            run_program({.arguments = arguments, .conditions = {"--closed-output", "--ignore-sigpipe"}});
        EXPECT_EQ(run.error, write_error(EPIPE));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.signal, 0);
    }
}

// No descriptor 1 at all: the input file takes the lowest free descriptor,
// so on POSIX the digest line would go into the input file, were it not
// opened for reading only.
TEST_F(OutputFault, NoStandardOutputAtAll)
{
    for (const std::vector<std::string>& arguments : command_lines) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Outcome run = run_program({.arguments = arguments, .conditions = {"--no-output"}});
        EXPECT_EQ(run.error, write_error(EBADF));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.signal, 0);
    }
    EXPECT_EQ(read_file(settings.work / "alpha.txt"), ALPHA);
}

// ---------------------------------------------------------------------------
// Standard input that the program was started without
//
// The first file opened must not take its number: a list opened as
// descriptor 0 would be read again by its own "-" entry, which would pass
// with the digest of what the list buffer had left (nothing, for a short
// list). A missing standard input fails to read.

std::string unreadable_count(int count)
{
    return "WARNING: " + std::to_string(count) + " listed file(s) could not be read\n";
}

TEST(NoStandardInput, ReadsFailAndNoFileTakesItsPlace)
{
    write_file(settings.work / "alpha.txt", ALPHA);
    write_file(settings.work / "dash-first.sums", digest_line("", "-") + digest_line(ALPHA, "alpha.txt"));
    const std::string checked = "-: FAILED open or read\nalpha.txt: OK\n";
    const std::string unread = io_error("<STDIN>") + unreadable_count(1);
    const struct {
        std::vector<std::string> arguments;
        std::string output;
        std::string error;
    } cases[] = {
        {{"--check", "dash-first.sums"}, checked, unread},
        {{"--check", "--jobs=2", "dash-first.sums"}, checked, unread},
        {{"--check"}, "", io_error("<STDIN>")},
        {{}, "", io_error("<STDIN>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Outcome run = run_program({.arguments = c.arguments, .conditions = {"--no-input"}});
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.signal, 0);
    }
}

// A file that may grow no further takes the lines that fit whole, then
// nothing; the run ends at the first line refused.
TEST_F(OutputFault, FileSizeLimit)
{
    const std::string lines = digest_line(ALPHA, "alpha.txt") + digest_line(GAMMA, "gamma.txt");
    const std::size_t line_ends = settings.windows_program ? 2 : 0;   // the CR of each line
    const fs::path output = settings.work / "limited.txt";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"alpha.txt", "gamma.txt", "delta.txt", "missing.txt"},
          std::vector<std::string>{"--keep-going", "alpha.txt", "gamma.txt", "delta.txt", "missing.txt"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        fs::remove(output);
        const Outcome run = run_program(
            {.arguments = arguments,
             .conditions = {"--file-size-limit", std::to_string(lines.size() + line_ends)},
             .output_path = output.string()});
        const std::vector<int> errors = reported_errors(run.error, WRITE_ERROR);
        ASSERT_EQ(errors.size(), 1u) << run.error;
        EXPECT_NE(errors[0], -1) << run.error;
        // The Windows runtime names it its own way.
        if (!settings.windows_program) {
            EXPECT_EQ(errors[0], EFBIG);
        }
        EXPECT_EQ(without_carriage_returns(read_file(output)), lines);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.signal, 0);
    }
}

// A result line reaches the system in one write, also when it is longer
// than the C library's usual buffer, so that an interrupted run leaves no
// line of which only a part was written.
TEST_F(OutputFault, EachResultLineIsOneWrite)
{
    if (settings.windows_program)
        GTEST_SKIP() << "the Windows runtime's UTF-8 text mode writes a line in pieces of its own";
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace is not allowed)";
    // A path of 4033 bytes (the system takes 4095), in components of 200: its
    // line is longer than the 4096 bytes of a pipe's usual buffer.
    std::string name = "deep";
    while (name.size() < 4000)
        name += "/" + std::string(200, static_cast<char>('a' + name.size() % 26));
    name += "/file.txt";
    fs::create_directories((settings.work / name).parent_path());
    write_file(settings.work / name, ALPHA);
    write_file(settings.work / "deep-list.txt", digest_line(ALPHA, name) + digest_line(GAMMA, "gamma.txt"));
    const fs::path trace = settings.work / "writes.trace";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{name, "gamma.txt", name}, std::vector<std::string>{"--check", "deep-list.txt"}}) {
        SCOPED_TRACE(arguments.front());
        const Outcome run = run_program(
            {.arguments = arguments, .wrapper = traced({"-e", "trace=write", "-e", "signal=none", "-o", trace.string()})});
        EXPECT_EQ(run.status, 0) << run.error;
        const auto lines = std::count(run.output.begin(), run.output.end(), '\n');
        std::istringstream calls(read_file(trace));
        long writes = 0;
        for (std::string call; std::getline(calls, call);)
            writes += call.find("write(1, ") != std::string::npos;
        EXPECT_EQ(writes, lines);
        EXPECT_GT(lines, 1);
    }
}

// With --jobs, lines that are ready together may share a write where a
// write cannot end inside a line (a pipe), never in a regular file, where
// a size limit would cut one. A large first file holds back the small
// ones after it, which are then ready together.
TEST_F(OutputFault, ReadyLinesShareAWriteToAPipeOnly)
{
    if (settings.windows_program)
        GTEST_SKIP() << "the Windows runtime's UTF-8 text mode writes a line in pieces of its own";
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace is not allowed)";
    write_file(settings.work / "first.bin", counting_bytes(3 << 20));
    std::vector<std::string> arguments = {"--jobs=3", "first.bin"};
    std::string expected = digest_line(counting_bytes(3 << 20), "first.bin");
    for (std::size_t i = 0; i < 40; ++i) {
        std::string name = "small";
        name += std::to_string(i);
        write_file(settings.work / name, counting_bytes(i));
        arguments.push_back(name);
        expected += digest_line(counting_bytes(i), name);
    }
    const fs::path trace = settings.work / "writes.trace";
    const auto writes_to_output = [&] {
        std::istringstream calls(read_file(trace));
        long writes = 0;
        for (std::string call; std::getline(calls, call);)
            writes += call.find("write(1, ") != std::string::npos;
        return writes;
    };
    const std::vector<std::string> wrapper = traced({"-e", "trace=write", "-e", "signal=none", "-o", trace.string()});
    const Outcome piped = run_program({.arguments = arguments, .wrapper = wrapper});
    EXPECT_EQ(piped.status, 0) << piped.error;
    EXPECT_EQ(piped.output, expected);
    EXPECT_LT(writes_to_output(), 41);
    const fs::path output = settings.work / "sums.txt";
    const Outcome to_file = run_program({.arguments = arguments, .wrapper = wrapper, .output_path = output.string()});
    EXPECT_EQ(to_file.status, 0) << to_file.error;
    EXPECT_EQ(read_file(output), expected);
    EXPECT_EQ(writes_to_output(), 41);
}

// A file that may grow no further takes whole lines with --jobs as well.
TEST_F(OutputFault, FileSizeLimitWithJobs)
{
    const std::string lines = digest_line(ALPHA, "alpha.txt") + digest_line(GAMMA, "gamma.txt");
    const std::size_t line_ends = settings.windows_program ? 2 : 0;
    const fs::path output = settings.work / "limited.txt";
    const Outcome run = run_program(
        {.arguments = {"--jobs=4", "--keep-going", "alpha.txt", "gamma.txt", "delta.txt", "large.bin"},
         .conditions = {"--file-size-limit", std::to_string(lines.size() + line_ends)},
         .output_path = output.string()});
    EXPECT_EQ(reported_errors(run.error, WRITE_ERROR).size(), 1u) << run.error;
    EXPECT_EQ(without_carriage_returns(read_file(output)), lines);
    EXPECT_EQ(run.status, 1);
}

// ---------------------------------------------------------------------------
// A read that fails in the middle of a file
//
// strace makes the kernel fail real read system calls of the program with
// EIO: from the given read of the named file on, as a bad region of a disk
// would. No part of the program knows of it.


std::vector<std::string> failing_read(const fs::path& file, int which_read)
{
    return traced({"-o", "/dev/null", "-P", file.string(), "-e", "trace=read", "-e",
                   "inject=read:error=EIO:when=" + std::to_string(which_read) + "+"});
}

class ReadFault : public testing::Test {
protected:
    void SetUp() override
    {
        if (!strace_works())
            GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace is not allowed)";
        write_file(settings.work / "alpha.txt", ALPHA);
        write_file(big, counting_bytes(100000));
    }
    const fs::path big = settings.work / "big.bin";
};

TEST_F(ReadFault, FailedInputHasNoDigestLine)
{
    const Outcome run = run_program({.arguments = {"big.bin", "alpha.txt"}, .wrapper = failing_read(big, 3)});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error, io_error("big.bin"));
    EXPECT_EQ(run.status, 1);
}

TEST_F(ReadFault, KeepGoingDigestsTheNextFile)
{
    const Outcome run = run_program({.arguments = {"--keep-going", "big.bin", "alpha.txt"},
                                 .wrapper = failing_read(big, 3)});
    EXPECT_EQ(run.output, digest_line(ALPHA, "alpha.txt"));
    EXPECT_EQ(run.error, io_error("big.bin"));
    EXPECT_EQ(run.status, 0);
}

TEST_F(ReadFault, StandardInput)
{
    const Outcome run =
        run_program({.arguments = {}, .wrapper = failing_read(big, 3), .input_path = big.string()});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error, io_error("<STDIN>"));
    EXPECT_EQ(run.status, 1);
}

// A list whose read fails: the part of a line read before the failure is
// no entry (cut short, a name may name another file); the lines read whole
// are checked, then the read error ends the list.
TEST_F(ReadFault, ListLineCutShortIsNoEntry)
{
    // Lines of 300 bytes: a read of 4096 bytes ends inside a name.
    const int count = 40;
    std::string list, results;
    fs::create_directories(settings.work / "same");
    for (int i = 0; i < count; ++i) {
        std::string name = "same/" + std::to_string(i) + "-";
        name.resize(300 - 2 * DIGEST_SIZE - 3, 'x');
        write_file(settings.work / name, ALPHA);
        list += digest_line(ALPHA, name);
        results += name + ": OK\n";
    }
    ASSERT_EQ(list.size(), 300u * count);
    const fs::path file = settings.work / "same-list.txt";
    write_file(file, list);
    const Outcome run = run_program({.arguments = {"--check", "same-list.txt"}, .wrapper = failing_read(file, 2)});
    EXPECT_EQ(run.error, io_error("same-list.txt"));
    EXPECT_EQ(run.status, 1);
    // Whole result lines of the first lines, in order, and nothing else.
    EXPECT_EQ(results.substr(0, run.output.size()), run.output);
    EXPECT_GT(run.output.size(), 0u);
    EXPECT_LT(run.output.size(), results.size());
}

// The stress test ends its loop as at the end of the input, prints the
// table and then the read error in place of the success line.
TEST_F(ReadFault, StressTestReportsTheReadError)
{
    std::string lines;
    for (int i = 0; i < 2000; ++i)
        lines += "line " + std::to_string(i) + "\n";
    const fs::path file = settings.work / "lines.txt";
    write_file(file, lines);
    const Outcome run =
        run_program({.arguments = {"--stress", "lines.txt"}, .wrapper = failing_read(file, 2)});
    EXPECT_EQ(run.status, 1);
    const std::string closing = "\nError: File read error has occurred!\n";
    ASSERT_GE(run.error.size(), closing.size());
    EXPECT_EQ(run.error.substr(run.error.size() - closing.size()), closing);
    EXPECT_NE(run.error.find("\n[STATS]\n"), std::string::npos);
    // The first read gave some lines, the failed ones ended the input early;
    // only whole lines were digested, never the fragment a failed read left.
    std::istringstream report(run.error);
    int printed = 0;
    for (std::string line; std::getline(report, line);) {
        if (!is_digest_text(line))
            continue;
        EXPECT_EQ(line, digest_text("line " + std::to_string(printed))) << "line " << printed;
        ++printed;
    }
    EXPECT_GT(printed, 0);
    EXPECT_LT(printed, 2000);
}

// ---------------------------------------------------------------------------
// A file that the user may not read

// Root reads every file whatever its mode, so the program runs as nobody;
// under Wine that user needs a prefix of its own, since Wine refuses one
// that belongs to another user.
// The program under test, copied into the work folder, which the cases that
// run it as nobody open to others: the build tree may lie in a folder that
// only its owner may enter (a checkout in a private home or a mktemp -d).
std::string program_within_reach_of_nobody()
{
    const fs::path copy = settings.work / fs::path(settings.program).filename();
    fs::copy_file(settings.program, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return copy.string();
}

class UnprivilegedWine {
public:
    std::vector<std::string> wrapper() const
    {
        const std::string prefix = (folder / "prefix").string();
        return {"env", "WINEPREFIX=" + prefix, "HOME=" + prefix};
    }
    void create()
    {
        folder = make_temporary_folder("quenvar-faults-nobody-");
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        fs::create_directory(folder / "prefix");
        if (chown((folder / "prefix").c_str(), 65534, 65534) != 0)
            throw std::runtime_error("chown of the unprivileged Wine prefix failed");
        // As the suites' own prefix: a server that outlives each run, so
        // that the next run never meets one that is just ending.
        run_as_nobody({"wineserver", "--persistent"});
        run_as_nobody({settings.launcher, "wineboot", "--init"});
    }
    ~UnprivilegedWine()
    {
        if (folder.empty())
            return;
        run_as_nobody({"wineserver", "--kill"});
        run_as_nobody({"wineserver", "--wait"});
        fs::remove_all(folder);
    }

private:
    void run_as_nobody(const std::vector<std::string>& command)
    {
        std::vector<std::string> line = {settings.fault_launch, "--unprivileged", "--"};
        const std::vector<std::string> env = wrapper();
        line.insert(line.end(), env.begin(), env.end());
        line.insert(line.end(), command.begin(), command.end());
        run_quietly(line);
    }
    fs::path folder;
};

TEST(PermissionFault, UnreadableFileAndUntraversableFolder)
{
    // A folder that everybody may enter, holding what nobody may read.
    const fs::path folder = settings.work / "locked";
    fs::create_directories(folder / "closed");
    write_file(settings.work / "alpha.txt", ALPHA);
    write_file(folder / "unreadable.txt", "secret\n");
    write_file(folder / "closed" / "inside.txt", "secret\n");
    fs::permissions(folder / "unreadable.txt", fs::perms::none);
    fs::permissions(folder / "closed", fs::perms::none);
    // A user other than root could not remove a folder it may not enter.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> reopen(
        &folder, [](const fs::path* locked) { fs::permissions(*locked / "closed", fs::perms::owner_all); });
    for (const fs::path& path : {settings.work, folder})
        fs::permissions(path, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);

    Launch launch;
    UnprivilegedWine wine;
    if (geteuid() == 0) {
        launch.conditions = {"--unprivileged"};
        launch.program = program_within_reach_of_nobody();
        if (settings.windows_program) {
            wine.create();
            launch.wrapper = wine.wrapper();
        }
    } else if (access((folder / "unreadable.txt").c_str(), R_OK) == 0) {
        GTEST_SKIP() << "this user reads files whatever their mode";
    }

    for (const std::string name : {"locked/unreadable.txt", "locked/closed/inside.txt"}) {
        SCOPED_TRACE(name);
        launch.arguments = {name, "alpha.txt"};
        const Outcome refused = run_program(launch);
        if (refused.status == CANNOT_MAKE_CONDITION)
            GTEST_SKIP() << "cannot run the program as an unprivileged user: " << refused.error;
        EXPECT_EQ(refused.output, "");
        EXPECT_EQ(refused.error, open_error(name, EACCES));
        EXPECT_EQ(refused.status, 1);

        launch.arguments = {"--keep-going", name, "alpha.txt"};
        const Outcome kept_going = run_program(launch);
        EXPECT_EQ(kept_going.output, digest_line(ALPHA, "alpha.txt"));
        EXPECT_EQ(kept_going.error, open_error(name, EACCES));
        EXPECT_EQ(kept_going.status, 0);
    }
}

// ---------------------------------------------------------------------------
// A tree that changes during the walk
//
// The program is held at a known point of a serial walk, with no hook of
// its own: its standard output is a pipe that the suite has filled, so the
// first digest line's write waits until the suite reads. Its standard error
// says when it has got that far: the warning of the FIFO listed first. By
// then the root is listed and the entries after the digested file not yet
// opened, so the suite swaps them and lets the program go on.

class HeldRun {
public:
    explicit HeldRun(const std::vector<std::string>& arguments)
    {
        if (pipe(output) != 0 || pipe(error) != 0)
            throw std::runtime_error("pipe failed");
        fill(output[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_adddup2(&actions, error[1], 2);
        posix_spawn_file_actions_addchdir_np(&actions, settings.work.c_str());
        std::vector<std::string> command = {settings.program};
        if (!settings.launcher.empty())
            command.insert(command.begin(), settings.launcher);
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : command)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int failed = posix_spawnp(&child, command.front().c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        close(error[1]);
        if (failed)
            throw std::runtime_error("posix_spawn failed");
    }
    ~HeldRun()
    {
        close(output[0]);
        close(error[0]);
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // Standard error up to and including `text`, which the program writes
    // before it waits on the full pipe.
    std::string error_until(const std::string& text)
    {
        std::string seen;
        char c;
        while (seen.find(text) == std::string::npos && read(error[0], &c, 1) == 1)
            seen += c;
        return seen;
    }

    // Lets the program go on: reads both pipes to their ends (the filling
    // dropped) and waits for it.
    Outcome finish(std::string error_so_far)
    {
        auto rest_of_error = std::async(std::launch::async, [this] { return read_all(error[0]); });
        Outcome run;
        run.output = read_all(output[0]).substr(filled);
        run.error = std::move(error_so_far) + rest_of_error.get();
        int status = 0;
        waitpid(child, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return run;
    }

private:
    void fill(int descriptor)
    {
        const int flags = fcntl(descriptor, F_GETFL);
        fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
        const char byte = 'x';
        while (write(descriptor, &byte, 1) == 1)
            ++filled;
        fcntl(descriptor, F_SETFL, flags);
    }

    static std::string read_all(int descriptor)
    {
        std::string bytes;
        char buffer[4096];
        for (ssize_t count; (count = read(descriptor, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(count));
        return bytes;
    }

    int output[2]{};
    int error[2]{};
    std::size_t filled = 0;
    pid_t child = -1;
};

// Swapped after the listing: a folder for a link to a folder outside, a
// file for a FIFO, a file for a link to nothing. None of them is followed
// or read, each is told apart, and the run succeeds. (A program that waited
// on the FIFO would hang here.)
TEST(ChangingTree, EntriesSwappedBetweenTheListingAndTheOpen)
{
    const fs::path tree = settings.work / "swapped";
    const fs::path elsewhere = settings.work / "elsewhere";
    fs::create_directories(tree / "2-folder");
    fs::create_directories(elsewhere);
    ASSERT_EQ(mkfifo((tree / "0-fifo").c_str(), 0644), 0);
    write_file(tree / "1.txt", ALPHA);
    write_file(tree / "2-folder" / "inside.txt", GAMMA);
    write_file(tree / "3.txt", DELTA);
    write_file(tree / "4.txt", DELTA);
    write_file(elsewhere / "secret.txt", "secret\n");

    const std::string in_tree = settings.windows_program ? "swapped\\" : "swapped/";
    const std::string fifo_warning = "WARNING: \"" + in_tree + "0-fifo\" is not a regular file, so it is skipped\n";
    HeldRun run({"--recursive", "swapped"});
    const std::string error_so_far = run.error_until(fifo_warning.substr(0, fifo_warning.size() - 1));
    fs::rename(tree / "2-folder", settings.work / "2-folder-moved");
    fs::create_directory_symlink(elsewhere, tree / "2-folder");
    fs::remove(tree / "3.txt");
    ASSERT_EQ(mkfifo((tree / "3.txt").c_str(), 0644), 0);
    // Wine hides a link to nothing from a Windows program, as if the file
    // were gone: that swap is made natively only.
    if (!settings.windows_program) {
        fs::remove(tree / "4.txt");
        fs::create_symlink("nowhere", tree / "4.txt");
    }
    const Outcome outcome = run.finish(error_so_far);

    std::string output = digest_line(ALPHA, in_tree + "1.txt");
    std::string error = fifo_warning + "WARNING: \"" + in_tree + "3.txt\" is not a regular file, so it is skipped\n";
    if (settings.windows_program)
        output += digest_line(DELTA, in_tree + "4.txt");
    else
        error += "WARNING: \"" + in_tree + "4.txt\" is a link to nothing, so it is skipped\n";
    EXPECT_EQ(without_carriage_returns(outcome.output), output);
    EXPECT_EQ(without_carriage_returns(outcome.error), error);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.signal, 0);
}

// ---------------------------------------------------------------------------
// Many inputs at once: few descriptors, and folders nobody may read

// "f12" and the like. (Built by appending: GCC 12 warns falsely of an
// overlap when a literal is put in front of a string.)
std::string numbered(const char* prefix, int number)
{
    std::string name = prefix;
    name += std::to_string(number);
    return name;
}

// A tree "many" of 400 files in ten folders, two levels deep, and 40 files
// beside it: the arguments that digest them all.
std::vector<std::string> many_inputs()
{
    const fs::path tree = settings.work / "many";
    std::vector<std::string> arguments = {"--keep-going", "--recursive", "many"};
    for (int folder = 0; folder < 5; ++folder) {
        fs::create_directories(tree / std::to_string(folder) / "inner");
        for (int i = 0; i < 40; ++i) {
            write_file(tree / std::to_string(folder) / numbered("f", i), counting_bytes(i * 1000));
            write_file(tree / std::to_string(folder) / "inner" / numbered("g", i), counting_bytes(i));
        }
    }
    for (int i = 0; i < 40; ++i) {
        write_file(settings.work / numbered("top", i), counting_bytes(i * 333));
        arguments.push_back(numbered("top", i));
    }
    return arguments;
}

// Each worker holds one open file, and a walk one folder: with a limit that
// leaves room for only a few more than the workers, nothing fails to open.
TEST(ManyInputs, WorkersHoldFewDescriptors)
{
    if (!settings.launcher.empty())
        GTEST_SKIP() << "Wine itself needs many descriptors";
    std::vector<std::string> arguments = many_inputs();
    const Outcome serial = run_program({.arguments = arguments});
    ASSERT_EQ(serial.status, 0) << serial.error;
    arguments.insert(arguments.begin(), "--jobs=8");
    // Three standard streams, eight inputs, one folder, and a little room.
    const Outcome parallel = run_program({.arguments = arguments, .conditions = {"--open-files-limit", "16"}});
    EXPECT_EQ(parallel.error, "");
    EXPECT_EQ(parallel.output, serial.output);
    EXPECT_EQ(parallel.status, 0);
    EXPECT_EQ(std::count(parallel.output.begin(), parallel.output.end(), '\n'), 440);
}

// At every limit from the least a serial run of the walk needs up to room
// for all the workers, a run with workers succeeds as the serial run does:
// what the workers and the jobs waiting for them hold is let go of when the
// walk finds no descriptor free for a folder, and a file that finds none
// waits for its serial turn.
TEST(ManyInputs, WalkWithWorkersAtEveryLimitASerialRunMeets)
{
    if (!settings.launcher.empty())
        GTEST_SKIP() << "Wine itself needs many descriptors";
    const std::vector<std::string> arguments = many_inputs();
    const Outcome unlimited = run_program({.arguments = arguments});
    ASSERT_EQ(unlimited.status, 0) << unlimited.error;
    const auto limited = [](int limit) { return std::vector<std::string>{"--open-files-limit", std::to_string(limit)}; };
    // Under the least limits the program may not even start (descriptors
    // inherited from the test's runner count against the limit).
    const auto serial_succeeds = [&](int limit) {
        try {
            return run_program({.arguments = arguments, .conditions = limited(limit)}).error.empty();
        } catch (const std::runtime_error&) {
            return false;
        }
    };
    int least = 4;
    while (least < 32 && !serial_succeeds(least))
        ++least;
    ASSERT_LT(least, 32) << "no serial run under a limit succeeded";
    for (const char* jobs : {"--jobs=2", "--jobs=8"}) {
        std::vector<std::string> parallel_arguments = arguments;
        parallel_arguments.insert(parallel_arguments.begin(), jobs);
        for (int limit = least; limit <= least + 12; ++limit) {
            SCOPED_TRACE(std::string(jobs) + " under a limit of " + std::to_string(limit));
            const Outcome parallel = run_program({.arguments = parallel_arguments, .conditions = limited(limit)});
            EXPECT_EQ(parallel.error, "");
            EXPECT_EQ(parallel.output, unlimited.output);
            EXPECT_EQ(parallel.status, 0);
        }
    }
}

// Fewer descriptors than jobs: there are no more workers than files the
// process may still open, so nothing fails where a serial run succeeds,
// digesting or checking. The files are large enough for every worker to
// hold one at the same time.
TEST(ManyInputs, FewerDescriptorsThanJobs)
{
    if (!settings.launcher.empty())
        GTEST_SKIP() << "Wine itself needs many descriptors";
    std::vector<std::string> names;
    std::string list;
    std::string checked;
    for (int i = 1; i <= 12; ++i) {
        const std::string name = numbered("limited", i);
        const std::string bytes = counting_bytes((2 << 20) + static_cast<std::size_t>(i));
        write_file(settings.work / name, bytes);
        names.push_back(name);
        list += digest_line(bytes, name);
        checked += name + ": OK\n";
    }
    write_file(settings.work / "limited.list", list);
    const std::vector<std::string> limit = {"--open-files-limit", "10"};
    const Outcome serial = run_program({.arguments = names, .conditions = limit});
    ASSERT_EQ(serial.output, list) << serial.error;
    std::vector<std::string> digesting = names;
    digesting.insert(digesting.begin(), "--jobs=12");
    const Outcome digested = run_program({.arguments = digesting, .conditions = limit});
    EXPECT_EQ(digested.error, "");
    EXPECT_EQ(digested.output, list);
    EXPECT_EQ(digested.status, 0);
    const Outcome verified =
        run_program({.arguments = {"--jobs=12", "--check", "limited.list"}, .conditions = limit});
    EXPECT_EQ(verified.error, "");
    EXPECT_EQ(verified.output, checked);
    EXPECT_EQ(verified.status, 0);
}

// A walk's files hold their folders open until they are read, so that a run
// with workers, with many such files handed over, could run out of
// descriptors where a serial run, holding a folder a level, does not; the
// walk lets everything be printed before the folders held would be too many.
TEST(ManyInputs, WalkOfManyFoldersUnderADescriptorLimit)
{
    if (!settings.launcher.empty())
        GTEST_SKIP() << "Wine itself needs many descriptors";
    const fs::path tree = settings.work / "many_folders";
    for (int i = 1; i <= 40; ++i)
        for (int j = 1; j <= 2; ++j) {
            const fs::path folder = tree / numbered("folder", i) / numbered("inner", j);
            fs::create_directories(folder);
            write_file(folder / "file", counting_bytes((256 << 10) + static_cast<std::size_t>(i + j)));
        }
    const std::vector<std::string> limit = {"--open-files-limit", "16"};
    const Outcome serial = run_program({.arguments = {"--recursive", "many_folders"}, .conditions = limit});
    ASSERT_EQ(serial.status, 0) << serial.error;
    ASSERT_EQ(serial.error, "");
    for (const char* jobs : {"--jobs=2", "--jobs=8"}) {
        const Outcome parallel =
            run_program({.arguments = {jobs, "--recursive", "many_folders"}, .conditions = limit});
        EXPECT_EQ(parallel.error, "") << jobs;
        EXPECT_EQ(parallel.output, serial.output) << jobs;
        EXPECT_EQ(parallel.status, 0) << jobs;
    }
}

// A folder of a walk that cannot be read is an input that failed, named in
// its message, with or without workers.
TEST(ManyInputs, UnreadableFolderInAWalk)
{
    if (settings.windows_program)
        GTEST_SKIP() << "the unprivileged Wine prefix is made by the permission case only";
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the program as another user";
    const fs::path tree = settings.work / "walked";
    fs::create_directories(tree / "closed");
    fs::create_directories(tree / "open");
    write_file(tree / "closed" / "inside.txt", "secret\n");
    write_file(tree / "open" / "a.txt", ALPHA);
    write_file(tree / "z.txt", ALPHA);
    fs::permissions(tree / "closed", fs::perms::none);
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> reopen(
        &tree, [](const fs::path* walked) { fs::permissions(*walked / "closed", fs::perms::owner_all); });
    for (const fs::path& path : {settings.work, tree, tree / "open"})
        fs::permissions(path, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    for (const fs::path& file : {tree / "open" / "a.txt", tree / "z.txt"})
        fs::permissions(file, fs::perms::others_read, fs::perm_options::add);

    const std::string refused =
        "Error: Directory \"walked/closed\" could not be read! [errno: " + std::to_string(EACCES) + "]\n";
    for (const bool keep_going : {false, true}) {
        SCOPED_TRACE(keep_going);
        std::vector<std::string> arguments = {"--recursive", "walked"};
        if (keep_going)
            arguments.insert(arguments.begin(), "--keep-going");
        const std::string expected_output =
            keep_going ? digest_line(ALPHA, "walked/open/a.txt") + digest_line(ALPHA, "walked/z.txt") : "";
        for (const bool jobs : {false, true}) {
            SCOPED_TRACE(jobs);
            std::vector<std::string> line = arguments;
            if (jobs)
                line.insert(line.begin(), "--jobs=3");
            const Outcome run = run_program(
                {.arguments = line, .conditions = {"--unprivileged"}, .program = program_within_reach_of_nobody()});
            if (run.status == CANNOT_MAKE_CONDITION)
                GTEST_SKIP() << "cannot run the program as an unprivileged user: " << run.error;
            EXPECT_EQ(run.output, expected_output);
            EXPECT_EQ(run.error, refused);
            EXPECT_EQ(run.status, keep_going ? 0 : 1);
        }
    }
}

// ---------------------------------------------------------------------------
// Names that are no plain words

struct HostileName {
    std::string label;
    std::string name;
    // The Windows build's open error where Windows reads the name otherwise
    // (a character it forbids, a separator), or 0.
    int windows_open_error = 0;
    bool posix_only = false;
};

// Components of 200 characters: each within the usual limit of 255, the
// whole path beyond 1000.
std::string long_relative_path()
{
    std::string path = "long";
    for (char c = 'a'; c < 'f'; ++c)
        path += "/" + std::string(200, c);
    return path + "/file.txt";
}

std::vector<HostileName> hostile_names()
{
    return {
        {"spaces", "  name with  spaces .txt"},
        {"newline", "first\nsecond.txt", EINVAL},
        {"double_quote", "say \"cheese\".txt", EINVAL},
        {"single_quote", "it's.txt"},
        {"percent_n", "%n%n%n%n.txt"},
        {"conversions", "%s%ls%hs%d%x%p%%.txt"},
        // A separator on Windows, so there the folder n holds no such file.
        {"backslashes", "\\n\\t\\\\.txt", ENOENT},
        {"lone_continuation_byte", "bad-\x80.txt", 0, true},
        {"overlong_slash", "over-\xc0\xaf.txt", 0, true},
        {"encoded_surrogate", "half-\xed\xa0\x80.txt", 0, true},
        {"truncated_sequence", "cut-\xf0\x9f\x8c.txt", 0, true},
        {"long_path", long_relative_path()},
    };
}

// Failures name the case instead of dumping its bytes.
void PrintTo(const HostileName& c, std::ostream* stream)
{
    *stream << c.label;
}

class NameCase : public testing::TestWithParam<HostileName> {};

TEST_P(NameCase, DigestLineAndOpenErrorShowTheNameExactly)
{
    const HostileName& c = GetParam();
    if (settings.windows_program && c.posix_only)
        GTEST_SKIP() << "Windows names are UTF-16; bytes that are not UTF-8 make no name there";
    const fs::path file = settings.work / "names" / c.name;
    fs::create_directories(file.parent_path());
    const std::string content = "content of " + c.label + "\n";
    write_file(file, content);
    const std::string name = "names/" + c.name;

    const Outcome present = run_program({.arguments = {name}});
    const bool windows_refuses = settings.windows_program && c.windows_open_error != 0;
    if (windows_refuses) {
        EXPECT_EQ(present.output, "");
        EXPECT_EQ(present.error, open_error(name, c.windows_open_error));
        EXPECT_EQ(present.status, 1);
    } else {
        // A list line with a line break in its name would not read back.
        const bool line_break = name.find_first_of("\r\n") != std::string::npos;
        EXPECT_EQ(present.output, digest_line(content, name));
        EXPECT_EQ(present.error, line_break ? LINE_BREAK_WARNING : "");
        EXPECT_EQ(present.status, 0);
    }

    const std::string missing = "names/missing " + c.name;
    const Outcome absent = run_program({.arguments = {missing}});
    const int expected_error = windows_refuses ? c.windows_open_error : ENOENT;
    EXPECT_EQ(absent.output, "");
    EXPECT_EQ(absent.error, open_error(missing, expected_error));
    EXPECT_EQ(absent.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, NameCase, testing::ValuesIn(hostile_names()),
                         [](const testing::TestParamInfo<HostileName>& info) { return info.param.label; });

// Beyond what the system takes as one name or one path: refused by the open,
// with its reason.
TEST(NameLimits, TooLongToOpen)
{
    const std::string component(300, 'x');
    std::string path = "too-long";
    while (path.size() <= 5000)
        path += "/" + std::string(200, 'y');
    for (const std::string& name : {component, path}) {
        SCOPED_TRACE(name.size());
        const Outcome run = run_program({.arguments = {"--keep-going", name}});
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.status, 1);
        if (settings.windows_program) {
            const std::vector<int> errors =
                reported_errors(run.error, "Error: File \"" + name + "\" could not be opened for reading! ");
            EXPECT_EQ(errors.size(), 1u) << run.error;
            EXPECT_EQ(std::count(errors.begin(), errors.end(), -1), 0) << run.error;
        } else {
            EXPECT_EQ(run.error, open_error(name, ENAMETOOLONG));
        }
    }
}

// A list that a walk of a deep tree writes holds paths longer than one
// system call takes; check mode opens them through their folders, so every
// list --recursive writes reads back.
TEST(NameLimits, ListOfATreeDeeperThanOnePathChecks)
{
    if (settings.windows_program)
        GTEST_SKIP() << "the Windows runtime's opens take whole paths only";
    const fs::path top = settings.work / "deep-tree";
    fs::remove_all(top);
    fs::create_directory(top);
    int directory = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    constexpr int DEPTH = 3000;
    for (int level = 0; level < DEPTH; ++level) {
        if (level % 1000 == 999) {
            const int file = openat(directory, "f", O_WRONLY | O_CREAT, 0644);
            ASSERT_EQ(write(file, ALPHA.data(), ALPHA.size()), static_cast<ssize_t>(ALPHA.size()));
            close(file);
        }
        ASSERT_EQ(mkdirat(directory, "d", 0755), 0);
        const int below = openat(directory, "d", O_RDONLY | O_DIRECTORY);
        close(directory);
        directory = below;
        ASSERT_GE(directory, 0);
    }
    close(directory);
    const fs::path list = settings.work / "deep.sums";
    const Outcome digested = run_program({.arguments = {"--recursive", "deep-tree"}, .output_path = list.string()});
    ASSERT_EQ(digested.status, 0) << digested.error;
    const std::string lines = read_file(list);
    ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);
    EXPECT_GT(lines.size(), 2u * PATH_MAX);
    const Outcome checked = run_program({.arguments = {"--check", "deep.sums"}});
    EXPECT_EQ(checked.error, "");
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(std::count(checked.output.begin(), checked.output.end(), '\n'), 3);
    EXPECT_EQ(checked.output.find("FAILED"), std::string::npos) << checked.output.substr(0, 200);
    ASSERT_EQ(std::system(("rm -rf " + top.string()).c_str()), 0);
}

// ---------------------------------------------------------------------------
// Special files named in a list
//
// Reading them could wait for ever (a FIFO without a writer, a terminal) or
// never end (/dev/zero): a check refuses them unread, whatever their digest
// would be; each listed one has the empty input's digest, which the null
// device would match. The timeout only bounds a run that would hang, so that
// such a fault fails its case instead of stopping the suite.

std::string skipped(const std::string& name)
{
    return "WARNING: \"" + name + "\" is not a regular file, so it is skipped\n";
}

TEST(SpecialFilesInAList, AreSkippedAndFailed)
{
    const fs::path fifo = settings.work / "listed.fifo";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    write_file(settings.work / "alpha.txt", ALPHA);
    // Windows' null device under both its names; the POSIX devices by path,
    // which Wine gives the Windows program too.
    std::vector<std::string> specials = {"listed.fifo", "/dev/zero"};
    if (settings.windows_program)
        specials.insert(specials.end(), {"NUL", "nul.txt"});
    else
        specials.push_back("/dev/null");
    std::string list, output, error;
    for (const std::string& name : specials) {
        list += digest_line("", name);
        output += name + ": FAILED open or read\n";
        error += skipped(name);
    }
    list += digest_line(ALPHA, "alpha.txt");
    output += "alpha.txt: OK\n";
    error += unreadable_count(static_cast<int>(specials.size()));
    write_file(settings.work / "specials.sums", list);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--check", "specials.sums"},
          std::vector<std::string>{"--check", "--jobs=3", "specials.sums"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Outcome run = run_program({.arguments = arguments, .wrapper = {"timeout", "120"}});
        EXPECT_EQ(run.output, output);
        EXPECT_EQ(run.error, error);
        EXPECT_EQ(run.status, 1);
    }
    fs::remove(fifo);
}

// What a list names is looked at before it is opened: a listed FIFO is
// never opened (a writer waiting on it would see its reader come and go,
// and lose what it wrote), nor a device, in any turn of any run.
TEST(SpecialFilesInAList, AreNeverOpened)
{
    if (settings.windows_program)
        GTEST_SKIP() << "the Windows runtime cannot tell a device or a pipe by its name";
    if (!strace_works())
        GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace is not allowed)";
    const fs::path fifo = settings.work / "listed.fifo";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    write_file(settings.work / "alpha.txt", ALPHA);
    write_file(settings.work / "specials.sums", digest_line("", "listed.fifo") + digest_line("", "/dev/zero") +
                                                    digest_line(ALPHA, "alpha.txt"));
    const fs::path trace = settings.work / "opens.trace";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--check", "specials.sums"},
          std::vector<std::string>{"--check", "--jobs=3", "specials.sums"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Outcome run = run_program(
            {.arguments = arguments,
             .wrapper = traced({"-e", "trace=open,openat", "-e", "signal=none", "-o", trace.string()})});
        EXPECT_EQ(run.output, "listed.fifo: FAILED open or read\n/dev/zero: FAILED open or read\nalpha.txt: OK\n");
        EXPECT_EQ(run.status, 1);
        const std::string calls = read_file(trace);
        EXPECT_NE(calls.find("\"alpha.txt\""), std::string::npos) << calls;
        EXPECT_EQ(calls.find("listed.fifo"), std::string::npos) << calls;
        EXPECT_EQ(calls.find("/dev/zero"), std::string::npos) << calls;
    }
    fs::remove(fifo);
}

// A "-" entry of a list file is standard input; only a regular file "-"
// beside it, which the entry likely meant, is warned of.
TEST(FileNamedDash, WarnedOfInACheckOnlyWhenARegularFileHasTheName)
{
    const fs::path dash = settings.work / "-";
    write_file(settings.work / "alpha.txt", ALPHA);
    write_file(settings.work / "dash.sums", digest_line(ALPHA, "-"));
    const std::string warning =
        "WARNING: A file named \"-\" is read back as standard input; name it \"./-\" in lists\n";
    for (const char* state : {"absent", "directory", "file"}) {
        SCOPED_TRACE(state);
        fs::remove_all(dash);
        if (std::string(state) == "directory")
            fs::create_directory(dash);
        if (std::string(state) == "file")
            write_file(dash, GAMMA);
        const Outcome run = run_program({.arguments = {"--check", "dash.sums"},
                                         .input_path = (settings.work / "alpha.txt").string()});
        EXPECT_EQ(run.output, "-: OK\n");
        EXPECT_EQ(run.error, std::string(state) == "file" ? warning : "");
        EXPECT_EQ(run.status, 0);
    }
    fs::remove_all(dash);
}

// ---------------------------------------------------------------------------
// A sparse file past 4 GiB

constexpr std::uint64_t GIB = 1ull << 30;
constexpr std::uint64_t SPARSE_SIZE = 4 * GIB + (1 << 20) + 3;

// Non-zero bytes where a 32-bit count or offset would go wrong: the start,
// across 2 GiB, across 4 GiB and the very end.
struct Region {
    std::uint64_t offset;
    std::size_t size;
};
const Region SPARSE_REGIONS[] = {
    {0, 10000}, {2 * GIB - 5000, 10000}, {4 * GIB - 5000, 10000}, {SPARSE_SIZE - 3, 3}};

void make_sparse_file(const fs::path& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot create " + path.string());
    bool written = true;
    for (const Region& region : SPARSE_REGIONS) {
        const std::string bytes = counting_bytes(region.size + 1).substr(1);   // no zero at the start
        written = written && fseeko(file, static_cast<off_t>(region.offset), SEEK_SET) == 0 &&
                  std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    if (std::fclose(file) != 0 || !written)
        throw std::runtime_error("cannot write " + path.string());
}

// The library's digest of the same bytes, read back from the file.
std::string library_digest_of_file(const fs::path& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot read " + path.string());
    Digester digester;
    std::vector<unsigned char> block(1 << 20);
    std::size_t count;
    std::uint64_t total = 0;
    while ((count = std::fread(block.data(), 1, block.size(), file)) != 0) {
        digester.update(block.data(), count);
        total += count;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || total != SPARSE_SIZE)
        throw std::runtime_error("short read of " + path.string());
    const Digest& digest = digester.finish();
    return encode_hex(digest.data(), digest.size(), false);
}

// The peak of a run's resident memory, told when a launcher or the
// sanitizer runtimes do not make it meaningless.
bool peak_memory_is_the_programs()
{
    return settings.launcher.empty() && !settings.sanitized;
}

TEST(SparseFile, LargerThan4GiBDigestedWholeInLittleMemory)
{
    const fs::path file = settings.work / "sparse.bin";
    make_sparse_file(file);
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    ASSERT_EQ(static_cast<std::uint64_t>(status.st_size), SPARSE_SIZE);
    std::cout << "sparse file: " << status.st_size << " bytes, " << status.st_blocks * 512 / 1024
              << " KiB on disk\n";

    // Both passes take a while; they run side by side.
    std::future<std::string> expected = std::async(std::launch::async, library_digest_of_file, file);
    const Outcome run =
        run_program({.arguments = {"--short", "sparse.bin"}, .measure_memory = peak_memory_is_the_programs()});
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, expected.get() + "\n");
    fs::remove(file);

    if (!peak_memory_is_the_programs())
        return;
    std::cout << "peak resident memory of the program: " << run.peak_kib << " KiB\n";
    testing::Test::RecordProperty("peak_kib", std::to_string(run.peak_kib));
    EXPECT_GT(run.peak_kib, 0);
    EXPECT_LT(run.peak_kib, 8 * 1024);
}

// ---------------------------------------------------------------------------
// A stress input of a million distinct lines

std::string numbered_line(long i)
{
    return "line " + std::to_string(i);
}

void make_numbered_lines(const fs::path& path, long count)
{
    std::ofstream file(path, std::ios::binary);
    for (long i = 0; i < count; ++i)
        file << numbered_line(i) << '\n';
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

struct StressFigures {
    long digest_lines = 0;
    long wrong_digests = 0;
    long collisions = 0;
    std::string closing;   // the last line
    long peak_kib = -1;
};

// Reads the report as it lies in a file: the banner, one digest per line in
// input order, the table, the closing line.
StressFigures stress_run(long count)
{
    const fs::path lines = settings.work / "lines.txt";
    const fs::path report = settings.work / "stress.report";
    make_numbered_lines(lines, count);
    const Outcome run = run_program({.arguments = {"--stress", "lines.txt"}, .error_path = report.string(),
                                 .measure_memory = peak_memory_is_the_programs()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");

    StressFigures figures;
    figures.peak_kib = run.peak_kib;
    std::ifstream text(report, std::ios::binary);
    std::string line;
    while (std::getline(text, line)) {
        if (is_digest_text(line)) {
            const std::string expected = digest_text(numbered_line(figures.digest_lines));
            figures.wrong_digests += line.compare(0, expected.size(), expected) != 0;
            ++figures.digest_lines;
        }
        figures.collisions += line.rfind("Collision", 0) == 0;
        if (!line.empty() && line != "\r")
            figures.closing = without_carriage_returns(line + "\n");
    }
    fs::remove(lines);
    fs::remove(report);
    return figures;
}

TEST(StressTest, MillionDistinctLinesStoreOneDigestEach)
{
    if (!settings.launcher.empty())
        GTEST_SKIP() << "the stress test's code is the same on every system, and its memory under a "
                        "launcher is the launcher's";
    constexpr long SMALL = 100000, LARGE = 1000000;
    const StressFigures small = stress_run(SMALL);
    const StressFigures large = stress_run(LARGE);
    for (const auto& [count, figures] : {std::pair{SMALL, small}, std::pair{LARGE, large}}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(figures.digest_lines, count);
        EXPECT_EQ(figures.wrong_digests, 0);
        EXPECT_EQ(figures.collisions, 0);
        EXPECT_EQ(figures.closing, "Stress-test completed successfully. [" + std::to_string(count) + "]\n");
    }
    if (!peak_memory_is_the_programs())
        return;
    const double bytes_per_line =
        static_cast<double>(large.peak_kib - small.peak_kib) * 1024 / static_cast<double>(LARGE - SMALL);
    std::cout << "peak resident memory: " << small.peak_kib << " KiB for " << SMALL << " lines, "
              << large.peak_kib << " KiB for " << LARGE << " lines: " << bytes_per_line
              << " bytes per further line\n";
    testing::Test::RecordProperty("bytes_per_line", std::to_string(bytes_per_line));
    // A stored digest is 48 bytes; the set's node and bucket add some more.
    EXPECT_GE(bytes_per_line, DIGEST_SIZE);
    EXPECT_LT(bytes_per_line, 200);
}

// ---------------------------------------------------------------------------
// Nothing left behind: the memory checker on every road through the program
// that a short run can take (the self-test takes too long under it; the
// sanitizer build's LeakSanitizer covers that one)

bool valgrind_works()
{
    return command_succeeds({"valgrind", "--version"});
}

struct Road {
    std::vector<std::string> arguments;
    std::string input;   // a file of the work folder as standard input, or none
    int status;
};

TEST(LeakCheck, MemoryCheckerFindsNothing)
{
    if (!settings.launcher.empty())
        GTEST_SKIP() << "the memory checker runs native programs only";
    if (settings.sanitized)
        GTEST_SKIP() << "the sanitizer build looks for leaks itself";
    if (!valgrind_works())
        GTEST_SKIP() << "valgrind is not installed";
    write_file(settings.work / "alpha.txt", ALPHA);
    write_file(settings.work / "large.bin", counting_bytes(100000));
    write_file(settings.work / "lines.txt", "one\ntwo\n\nthree\r\nfour");
    write_file(settings.work / "twice.txt", "same\nother\nsame\n");
    fs::create_directories(settings.work / "folder");
    const std::vector<Road> roads = {
        {{"alpha.txt", "large.bin"}, "", 0},
        {{"--base64"}, "large.bin", 0},
        {{"--keep-going", "missing.txt", "folder", "alpha.txt"}, "", 0},
        {{"missing.txt"}, "", 1},
        {{"--stress", "lines.txt"}, "", 0},
        {{"--stress", "--base85"}, "lines.txt", 0},
        {{"--stress", "--keep-going", "twice.txt"}, "", 1},
        {{"--stress", "missing.txt"}, "", 1},
        {{"--frob"}, "", 1},
        {{"--base64", "--base85"}, "", 1},
        {{"--help"}, "", 0},
        {{"--version", "--benchmark"}, "", 0},
    };
    const fs::path log = settings.work / "memcheck.log";
    for (const Road& road : roads) {
        SCOPED_TRACE(testing::PrintToString(road.arguments));
        // Its own status tells the checker's findings from the program's.
        const Outcome run = run_program(
            {.arguments = road.arguments,
             .wrapper = {"valgrind", "-q", "--leak-check=full",
                         "--errors-for-leak-kinds=definite,indirect,possible", "--error-exitcode=99",
                         "--log-file=" + log.string()},
             .input_path = road.input.empty() ? "" : (settings.work / road.input).string()});
        EXPECT_EQ(run.status, road.status);
        EXPECT_EQ(read_file(log), "");
    }
}

// ---------------------------------------------------------------------------

bool load_settings()
{
    settings.fault_launch = environment("QUENVAR_FAULT_LAUNCH");
    settings.sanitized = environment("QUENVAR_SANITIZED") == "1";
    if (settings.fault_launch.empty() || settings.fault_launch.front() != '/') {
        std::cerr << "QUENVAR_FAULT_LAUNCH must name the fault_launch tool by its absolute path\n";
        return false;
    }
    return true;
}

} // namespace
} // namespace quenvar::fault_test

namespace quenvar::testing_support {
const ProgramSuite PROGRAM_SUITE{fault_test::settings, "faults", fault_test::load_settings};
}
