// --progress on a real terminal: the program runs in a tmux pane, and the
// pane is read while it works and after it has ended. The input is a FIFO
// that the test feeds, so the program is seen mid-run whatever the
// machine's speed: the test waits for what the pane shows, never for a time.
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
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quenvar::cli_test {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

struct Settings : SuiteSettings {
    std::string socket;   // the tmux server of this run
};

Settings settings;

// Longer than any healthy run needs, even under the sanitizers: a program
// that never shows its line fails instead of hanging the suite.
constexpr auto PATIENCE = std::chrono::seconds(120);

std::string tmux(const std::vector<std::string>& arguments)
{
    ProcessRequest request;
    request.file = "tmux";
    request.arguments = {"tmux", "-L", settings.socket, "-f", "/dev/null"};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.input_path = "/dev/null";
    return run_process(request).output;
}

bool tmux_works()
{
    return command_succeeds({"tmux", "-V"});
}

std::string shell_quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// The screen's lines without the trailing blanks and empty lines tmux adds.
std::vector<std::string> lines_of(const std::string& screen)
{
    std::vector<std::string> lines;
    std::istringstream text(screen);
    for (std::string line; std::getline(text, line);) {
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// The shell's line after the program, with its status: the pane lives on
// (a pane whose command has ended may lose what it showed).
const std::string EXIT_MARK = "[exit ";

// A pane of 140 columns (a self-test line is 101 long) whose command is the
// program with `arguments`, its standard output into `output`, or with none
// onto the pane as well; the same for standard error and `errors`.
class Pane {
public:
    Pane(const std::vector<std::string>& arguments, const fs::path& output = {}, const fs::path& errors = {})
    {
        std::string command = "cd " + shell_quoted(settings.work.string()) + " && ";
        if (!settings.launcher.empty())
            command += shell_quoted(settings.launcher) + " ";
        command += shell_quoted(settings.program);
        for (const std::string& argument : arguments) {
            command += ' ';
            command += shell_quoted(argument);
        }
        if (!output.empty()) {
            command += " > ";
            command += shell_quoted(output.string());
        }
        if (!errors.empty()) {
            command += " 2> ";
            command += shell_quoted(errors.string());
        }
        command += "; echo \"" + EXIT_MARK + "$?]\"; exec sleep 100000";
        tmux({"new-session", "-d", "-s", "run", "-x", "140", "-y", "30", command});
    }
    ~Pane() { tmux({"kill-session", "-t", "run"}); }

    std::string screen() const { return tmux({"capture-pane", "-p", "-t", "run"}); }

    // Waits until the screen holds `text`; the screen, or "" after PATIENCE.
    std::string wait_for(const std::string& text) const
    {
        const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string now = screen();
            if (now.find(text) != std::string::npos)
                return now;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }

    // What the program left on the screen, once it has ended, and its
    // status; false after PATIENCE.
    bool wait_for_end(std::vector<std::string>& shown, std::string& status) const
    {
        const std::string screen = wait_for(EXIT_MARK);
        if (screen.empty())
            return false;
        shown = lines_of(screen);
        status = shown.back();
        shown.pop_back();
        return true;
    }
};

// Text without its CRs, which the Windows program's text mode adds.
std::string without_cr(std::string text)
{
    for (std::size_t at; (at = text.find('\r')) != std::string::npos;)
        text.erase(at, 1);
    return text;
}

// An error line up to its errno, which differs between the systems for a
// name that Windows does not allow (EINVAL, not ENOENT).
std::string without_errno(const std::string& line)
{
    return line.substr(0, line.find(" [errno: "));
}

std::string digest_text(const std::string& bytes)
{
    Digest digest;
    compute_digest(digest.data(), bytes.data(), bytes.size());
    return encode_hex(digest.data(), digest.size(), false);
}

class Terminal : public testing::Test {
protected:
    void SetUp() override
    {
        if (!tmux_works())
            GTEST_SKIP() << "tmux is not installed";
    }
};

// While a file is read, the line shows the bytes done and the files done of
// those named; before the next message it is cleared, and at the end it is
// gone, so that the screen holds only what the run printed.
TEST_F(Terminal, StatusLineWhileReadingThenOnlyTheMessages)
{
    const fs::path fifo = settings.work / "input.fifo";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    write_file(settings.work / "after.txt", "after\n");
    const fs::path output = settings.work / "digests.txt";
    const Pane pane({"--progress", "--keep-going", "input.fifo", "missing.txt", "after.txt"}, output);

    // Opening waits for the program to open its end.
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string first(256 * 1024, 'x');
    ASSERT_EQ(write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    const std::string during = pane.wait_for("256.0 KiB");
    close(writer);
    ASSERT_NE(during, "") << pane.screen();
    const std::vector<std::string> shown = lines_of(during);
    ASSERT_EQ(shown.size(), 1u) << during;
    EXPECT_NE(shown[0].find(" of 3 files"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("/s"), std::string::npos) << shown[0];

    std::vector<std::string> shown_at_end;
    std::string status;
    ASSERT_TRUE(pane.wait_for_end(shown_at_end, status)) << pane.screen();
    EXPECT_EQ(shown_at_end,
              std::vector<std::string>{
                  "Error: File \"missing.txt\" could not be opened for reading! [errno: 2]"});
    EXPECT_EQ(status, "[exit 0]");
    std::string digests = read_file(output);
    for (std::size_t at; (at = digests.find('\r')) != std::string::npos;)
        digests.erase(at, 1);
    EXPECT_EQ(digests, digest_text(first) + "  input.fifo\n" + digest_text("after\n") + "  after.txt\n");
}

// With the results on the same terminal, each result line too comes after
// the status line was cleared, so no line holds a remnant of it.
TEST_F(Terminal, ResultLinesOnTheSameTerminal)
{
    const fs::path fifo = settings.work / "shared.fifo";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const Pane pane({"--progress", "--keep-going", "shared.fifo", "missing.txt"});
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string bytes(128 * 1024, 'z');
    ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const std::string during = pane.wait_for("128.0 KiB");
    close(writer);
    EXPECT_NE(during.find(" of 2 files"), std::string::npos) << during;
    std::vector<std::string> shown;
    std::string status;
    ASSERT_TRUE(pane.wait_for_end(shown, status)) << pane.screen();
    EXPECT_EQ(shown, (std::vector<std::string>{
                         digest_text(bytes) + "  shared.fifo",
                         "Error: File \"missing.txt\" could not be opened for reading! [errno: 2]"}));
    EXPECT_EQ(status, "[exit 0]");
}

// The same with workers, whose waiting thread draws the line.
TEST_F(Terminal, StatusLineWithJobs)
{
    const fs::path fifo = settings.work / "jobs.fifo";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const fs::path output = settings.work / "jobs-digests.txt";
    const Pane pane({"--progress", "--jobs=2", "jobs.fifo"}, output);
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string bytes(64 * 1024, 'y');
    ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const std::string during = pane.wait_for("64.0 KiB");
    close(writer);
    EXPECT_NE(during.find(" of 1 files"), std::string::npos) << during;
    std::vector<std::string> shown;
    std::string status;
    ASSERT_TRUE(pane.wait_for_end(shown, status)) << pane.screen();
    EXPECT_EQ(shown, std::vector<std::string>{});
    EXPECT_EQ(status, "[exit 0]");
}

// The worker that reads for the status line reads nothing past a failure:
// the FIFO after it, which nobody writes to, is never opened, so the run
// ends at the failure.
TEST_F(Terminal, StatusLineReaderStopsAtAFailure)
{
    const fs::path fifo = settings.work / "unwritten.fifo";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const Pane pane({"--progress", "missing.txt", "unwritten.fifo"}, settings.work / "stopped.txt");
    std::vector<std::string> shown;
    std::string status;
    ASSERT_TRUE(pane.wait_for_end(shown, status)) << pane.screen();
    EXPECT_EQ(shown, std::vector<std::string>{
                         "Error: File \"missing.txt\" could not be opened for reading! [errno: 2]"});
    EXPECT_EQ(status, "[exit 1]");
}

// The self-test shows the known answer it is at, and its report lines are
// never mixed with the status line.
TEST_F(Terminal, SelfTestShowsItsPlace)
{
    const fs::path output = settings.work / "self-test.txt";
    const Pane pane({"--progress", "--self-test"}, output);
    const std::string during = pane.wait_for("Self-test: known answer 6 of 12");
    EXPECT_NE(during, "") << pane.screen();
    std::vector<std::string> shown;
    std::string status;
    ASSERT_TRUE(pane.wait_for_end(shown, status)) << pane.screen();
    ASSERT_EQ(shown.size(), 17u) << pane.screen();   // banner 3, 12 answers, empty line, verdict
    for (std::size_t i = 3; i < 15; ++i)
        EXPECT_EQ(shown[i].substr(96), " - OK") << shown[i];
    EXPECT_EQ(shown.back(), "Self-test completed successfully :-)");
    EXPECT_EQ(status, "[exit 0]");
}

// Names with control characters, as a terminal shows them and as they are.
// Windows allows DEL and C1 characters in a file name but no C0 character;
// the program gets those as the names of missing files.
const std::string C1_NAME = "c1\xC2\x9B.txt";   // U+009B, the one-character CSI
const std::string DEL_NAME = "del\x7F.txt";
const std::string HIDING_NAME = "report.pdf\x1B[8m";   // hides what follows it
const std::string LINE_NAME = "two\nlines\r\t.txt";

// On a terminal a name's control characters are shown escaped, in digest
// lines and in messages; to files the same run writes every byte as it is.
TEST_F(Terminal, NamesShowTheirControlCharactersEscaped)
{
    write_file(settings.work / C1_NAME, "c1\n");
    write_file(settings.work / DEL_NAME, "del\n");
    const std::vector<std::string> arguments = {"--keep-going", C1_NAME, DEL_NAME, HIDING_NAME, LINE_NAME};
    std::vector<std::string> shown;
    std::string status;
    {
        const Pane pane(arguments);
        ASSERT_TRUE(pane.wait_for_end(shown, status)) << pane.screen();
    }
    ASSERT_EQ(shown.size(), 4u) << testing::PrintToString(shown);
    EXPECT_EQ(shown[0], digest_text("c1\n") + "  c1\\x9b.txt");
    EXPECT_EQ(shown[1], digest_text("del\n") + "  del\\x7f.txt");
    EXPECT_EQ(without_errno(shown[2]), "Error: File \"report.pdf\\e[8m\" could not be opened for reading!");
    EXPECT_EQ(without_errno(shown[3]), "Error: File \"two\\nlines\\r\\t.txt\" could not be opened for reading!");
    EXPECT_EQ(status, "[exit 0]");

    const fs::path output = settings.work / "names.out", errors = settings.work / "names.err";
    {
        const Pane pane(arguments, output, errors);
        ASSERT_TRUE(pane.wait_for_end(shown, status)) << pane.screen();
    }
    EXPECT_EQ(without_cr(read_file(output)),
              digest_text("c1\n") + "  " + C1_NAME + "\n" + digest_text("del\n") + "  " + DEL_NAME + "\n");
    const std::string written_errors = without_cr(read_file(errors));
    for (const std::string& name : {HIDING_NAME, without_cr(LINE_NAME)})
        EXPECT_NE(written_errors.find("Error: File \"" + name + "\" could not"), std::string::npos) << written_errors;
}

// The verdict after a name that would hide it stays in sight.
TEST_F(Terminal, CheckVerdictAfterAHidingName)
{
    const bool windows = is_wine(settings.launcher);
    if (!windows)
        write_file(settings.work / HIDING_NAME, "tampered\n");
    write_file(settings.work / C1_NAME, "c1\n");
    write_file(settings.work / "hiding.sums",
               digest_text("original\n") + "  " + HIDING_NAME + "\n" + digest_text("c1\n") + "  " + C1_NAME + "\n");
    const Pane pane({"--check", "hiding.sums"});
    std::vector<std::string> shown;
    std::string status;
    ASSERT_TRUE(pane.wait_for_end(shown, status)) << pane.screen();
    ASSERT_GE(shown.size(), 2u) << testing::PrintToString(shown);
    const std::string verdict = windows ? "report.pdf\\e[8m: FAILED open or read" : "report.pdf\\e[8m: FAILED";
    EXPECT_NE(std::find(shown.begin(), shown.end(), verdict), shown.end()) << testing::PrintToString(shown);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "c1\\x9b.txt: OK"), shown.end()) << testing::PrintToString(shown);
    EXPECT_EQ(status, "[exit 1]");
}

// A name that is no UTF-8 reaches the terminal as its bytes; those that a
// terminal set for 8 bits reads as C1 controls are shown escaped.
TEST_F(Terminal, RawBytesOfANameThatIsNoUtf8)
{
    if (is_wine(settings.launcher))
        GTEST_SKIP() << "Windows names are UTF-16";
    const std::string name = "raw\x9B\xA0.bin";
    write_file(settings.work / name, "raw\n");
    const Pane pane({name});
    std::vector<std::string> shown;
    std::string status;
    ASSERT_TRUE(pane.wait_for_end(shown, status)) << pane.screen();
    ASSERT_EQ(shown.size(), 1u) << testing::PrintToString(shown);
    EXPECT_EQ(shown[0].substr(0, 96 + 9), digest_text("raw\n") + "  raw\\x9b");
    EXPECT_EQ(status, "[exit 0]");
}

void name_tmux_server()
{
    settings.socket = "quenvar-" + std::to_string(getpid());
}

void stop_tmux_server()
{
    if (tmux_works())
        tmux({"kill-server"});
}

} // namespace
} // namespace quenvar::cli_test

namespace quenvar::testing_support {
const ProgramSuite PROGRAM_SUITE{cli_test::settings, "terminal", nullptr, cli_test::name_tmux_server,
                                 cli_test::stop_tmux_server};
}
