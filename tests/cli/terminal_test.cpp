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
#include "utf8.h"

#include <quenvar/encode.h>
#include <quenvar/hash.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <poll.h>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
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

// A pane of 140 columns (a self-test line is 101 long), or `columns`, whose
// command is the program with `arguments`, its standard output into
// `output`, or with none onto the pane as well; the same for standard error
// and `errors`. `before` is shell text run first, in the same shell.
class Pane {
public:
    Pane(const std::vector<std::string>& arguments, const fs::path& output = {}, const fs::path& errors = {},
         int columns = 140, const std::string& before = {})
    {
        keep_server_up();
        std::string command = "cd " + shell_quoted(settings.work.string()) + " && " + before;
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
        tmux({"new-session", "-d", "-s", "run", "-x", std::to_string(columns), "-y", "30", command});
    }
    ~Pane() { tmux({"kill-session", "-t", "run"}); }

    // The server ends with its last session: were that each case's pane,
    // the next pane's session could meet the server while it ends, and
    // never start. A session that only sleeps keeps it up for the rest of
    // the suite; it is started with the first pane, once the suite's
    // environment (the Wine prefix's) is set, which the server passes on.
    static void keep_server_up()
    {
        static bool kept = false;
        if (!kept)
            tmux({"new-session", "-d", "-s", "keep", "exec sleep 100000"});
        kept = true;
    }

    std::string screen() const { return tmux({"capture-pane", "-p", "-t", "run"}); }

    // The program is sent SIGWINCH, as by a terminal resized.
    void resize(int columns) const { tmux({"resize-window", "-t", "run", "-x", std::to_string(columns)}); }

    // Waits until `wanted` holds of the screen; the screen, or "" after
    // PATIENCE.
    template <typename Wanted>
    std::string wait_until(Wanted wanted) const
    {
        const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string now = screen();
            if (wanted(now))
                return now;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }

    // Waits until the screen holds `text`; the screen, or "" after PATIENCE.
    std::string wait_for(const std::string& text) const
    {
        return wait_until([&](const std::string& now) { return now.find(text) != std::string::npos; });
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

std::string to_upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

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

bool made_fifos(const std::vector<fs::path>& paths)
{
    for (const fs::path& path : paths) {
        fs::remove(path);
        if (mkfifo(path.c_str(), 0644) != 0)
            return false;
    }
    return true;
}

// The reading end of the FIFO that the program's results go into, once the
// program has opened it; its pipe is made as small as it goes, so that the
// program soon waits for the test to read.
int open_held_results(const fs::path& results)
{
    const int reader = open(results.c_str(), O_RDONLY);
    if (reader >= 0)
        fcntl(reader, F_SETPIPE_SZ, 4096);
    return reader;
}

// What a status line of the runs below may show: the screen holds it alone,
// within 39 of the terminal's 40 columns, and a share it shows is the bytes
// done beside it over the final whole (`whole_text` is how it is shown).
// Bytes are shown cut to a tenth of their unit, so a shown "D.d KiB" stands
// for any count from D.d KiB up to, not including, D.d + 0.1 KiB.
testing::AssertionResult fits_and_agrees(const std::string& screen, std::uint64_t whole,
                                         const std::string& whole_text)
{
    const std::vector<std::string> rows = lines_of(screen);
    if (rows.size() > 1)
        return testing::AssertionFailure() << "more than the status line:\n" << screen;
    if (rows.empty())
        return testing::AssertionSuccess();
    const std::string& row = rows[0];
    if (row.size() > 39)
        return testing::AssertionFailure() << "wider than 39 columns: " << row;
    if (row.find("%]") == std::string::npos)
        return testing::AssertionSuccess();
    // "[P%] D UNIT of W UNIT", then a comma or the end.
    std::istringstream words(row);
    char open = 0, percent_sign = 0, close = 0;
    std::uint64_t percent = 0;
    std::string done, done_unit, of, whole_number, whole_unit;
    words >> open >> percent >> percent_sign >> close >> done >> done_unit >> of >> whole_number >> whole_unit;
    if (!whole_unit.empty() && whole_unit.back() == ',')
        whole_unit.pop_back();
    const std::size_t point = done.find('.');
    const bool cut = point != std::string::npos;
    if (!words || open != '[' || percent_sign != '%' || close != ']' || of != "of" ||
        done.find_first_not_of("0123456789.") != std::string::npos || (cut && point + 2 != done.size()))
        return testing::AssertionFailure() << "no share in the form expected: " << row;
    if (whole_number + " " + whole_unit != whole_text)
        return testing::AssertionFailure() << "a whole other than the final one: " << row;
    const std::uint64_t unit = done_unit == "B" ? 1 : done_unit == "KiB" ? 1024 : 1024 * 1024;
    const std::uint64_t tenths = cut ? std::stoull(done.substr(0, point)) * 10 + std::stoull(done.substr(point + 1))
                                     : std::stoull(done) * 10;
    const std::uint64_t lowest = cut ? tenths * unit / 10 : tenths / 10;
    const std::uint64_t highest = cut ? ((tenths + 1) * unit + 9) / 10 - 1 : lowest;
    if (percent < lowest * 100 / whole || percent > highest * 100 / whole)
        return testing::AssertionFailure() << "a share that is not the bytes done over the whole: " << row;
    return testing::AssertionSuccess();
}

// A tree whose largest file comes last, behind a FIFO named first that the
// test feeds: while the FIFO is open the whole is not known (a FIFO tells no
// size), so the line counts what is known and shows no share; once it has
// been read, every share shown is the bytes done over the final whole. The
// results go into a FIFO too, whose reading the test holds back, so the
// line with a share stays on the screen until it has been read. The line
// fits a terminal of 40 columns, also one that was just made so narrow.
TEST_F(Terminal, ShareOnlyOfTheFinalWholeOnFortyColumns)
{
    const fs::path tree = settings.work / "share-tree";
    fs::remove_all(tree);
    fs::create_directory(tree);
    constexpr int SMALL_FILES = 100;
    std::vector<std::string> contents;
    for (int i = 0; i < SMALL_FILES; ++i) {
        contents.push_back(std::string(1024, static_cast<char>('a' + i % 26)) + std::to_string(i));
        contents.back().resize(1024);
        char name[8];
        std::snprintf(name, sizeof name, "f%03d", i);
        write_file(tree / name, contents.back());
    }
    const std::string largest(4 * 1024 * 1024, 'L');
    write_file(tree / "zz-largest", largest);
    const std::string gate_bytes(64 * 1024, 'g');
    // 64 KiB + 100 KiB + 4 MiB = 4,362,240 bytes: "4.1 MiB".
    const std::uint64_t whole = gate_bytes.size() + SMALL_FILES * 1024 + largest.size();

    const fs::path gate = settings.work / "gate.fifo";
    const fs::path results = settings.work / "results.fifo";
    ASSERT_TRUE(made_fifos({gate, results}));
    // Wine's console keeps the width it was started with, so the Windows
    // program is started on 40 columns instead of being made narrower.
    const bool follows_resize = !is_wine(settings.launcher);
    const Pane pane({"--progress", "--recursive", "gate.fifo", "share-tree"}, results, {}, follows_resize ? 80 : 40);

    // Opening each FIFO waits for the other end.
    const int reader = open_held_results(results);
    ASSERT_GE(reader, 0);
    const int writer = open(gate.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, gate_bytes.data(), gate_bytes.size()), static_cast<ssize_t>(gate_bytes.size()));
    ASSERT_NE(pane.wait_for("64.0 KiB"), "") << pane.screen();
    // The Windows program cannot tell a FIFO of Wine from a file of no
    // bytes, and counts it so until it has been read: the checks of the line
    // while the FIFO is open are for the native program.
    if (follows_resize) {
        const std::string all_found = pane.wait_until([](const std::string& now) {
            return now.find("64.0 KiB") != std::string::npos && now.find(" of 102 files") != std::string::npos;
        });
        ASSERT_NE(all_found, "") << pane.screen();
        EXPECT_EQ(all_found.find('%'), std::string::npos) << all_found;
        EXPECT_NE(all_found.find("  gate.fifo"), std::string::npos) << all_found;
        pane.resize(40);
        const std::string narrow = pane.wait_until([](const std::string& now) {
            const std::vector<std::string> rows = lines_of(now);
            return rows.size() == 1 && rows[0].size() <= 39 && rows[0].find(" of 102 files") != std::string::npos;
        });
        ASSERT_NE(narrow, "") << pane.screen();
        EXPECT_TRUE(fits_and_agrees(narrow, whole, "4.1 MiB"));
    }
    close(writer);

    const std::string with_share = pane.wait_for(" of 4.1 MiB");
    EXPECT_NE(with_share, "") << pane.screen();
    EXPECT_TRUE(fits_and_agrees(with_share, whole, "4.1 MiB"));
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(got));
        const std::string now = pane.screen();
        if (now.find(EXIT_MARK) == std::string::npos) {
            EXPECT_TRUE(fits_and_agrees(now, whole, "4.1 MiB"));
        }
    }
    close(reader);

    std::vector<std::string> shown;
    std::string status;
    ASSERT_TRUE(pane.wait_for_end(shown, status)) << pane.screen();
    EXPECT_EQ(shown, std::vector<std::string>{});
    EXPECT_EQ(status, "[exit 0]");
    const std::string separator = is_wine(settings.launcher) ? "\\" : "/";
    std::string expected = digest_text(gate_bytes) + "  gate.fifo\n";
    for (int i = 0; i < SMALL_FILES; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "f%03d", i);
        expected += digest_text(contents[static_cast<std::size_t>(i)]) + "  share-tree" + separator + name + "\n";
    }
    expected += digest_text(largest) + "  share-tree" + separator + "zz-largest\n";
    for (std::size_t at; (at = output.find('\r')) != std::string::npos;)
        output.erase(at, 1);
    EXPECT_EQ(output, expected);
}

// In check mode a list that is a file is read ahead, one that is a FIFO in
// its turn: until the FIFO after the first list has been read, the line
// counts the files listed so far and shows no share, although the checking
// of those listed goes on; then every share shown is the bytes done over
// the final whole. The results go into a FIFO the test drains.
TEST_F(Terminal, CheckShowsNoShareUntilTheListsAreRead)
{
    const fs::path files = settings.work / "check-files";
    fs::remove_all(files);
    fs::create_directory(files);
    std::string list;
    std::string expected;
    constexpr int SMALL_FILES = 100;
    for (int i = 0; i <= SMALL_FILES + 1; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, i < SMALL_FILES ? "check-files/f%03d" : "check-files/z%d", i);
        const std::string bytes(i == SMALL_FILES ? 4 * 1024 * 1024 : 1024, static_cast<char>('a' + i % 26));
        write_file(settings.work / name, bytes);
        list += to_upper(digest_text(bytes)) + "  " + name + "\n";
        expected += std::string(name) + ": OK\n";
    }
    // The last line goes into the FIFO. 101 KiB + 4 MiB = 4,297,728 bytes:
    // "4.0 MiB".
    const std::size_t last_line = list.rfind('\n', list.size() - 2) + 1;
    write_file(settings.work / "first.sums", list.substr(0, last_line));
    const std::string fifo_list = list.substr(last_line);
    const std::uint64_t whole = (SMALL_FILES + 1) * 1024 + 4 * 1024 * 1024;

    const fs::path gate = settings.work / "list.fifo";
    const fs::path results = settings.work / "checked.fifo";
    ASSERT_TRUE(made_fifos({gate, results}));
    const Pane pane({"--progress", "--check", "first.sums", "list.fifo"}, results, {}, 40);
    const int reader = open_held_results(results);
    ASSERT_GE(reader, 0);

    // The FIFO is fed on a thread of its own once the program has opened
    // it and the test has seen the line that it held back.
    std::atomic<bool> list_opened{false};
    std::promise<void> feed;
    std::thread feeder([&, fed = feed.get_future()] {
        const int writer = open(gate.c_str(), O_WRONLY);
        list_opened = true;
        fed.wait();
        if (writer >= 0) {
            EXPECT_EQ(write(writer, fifo_list.data(), fifo_list.size()), static_cast<ssize_t>(fifo_list.size()));
            close(writer);
        }
    });
    std::string output;
    bool fed = false;
    for (;;) {
        pollfd ready{reader, POLLIN, 0};
        if (poll(&ready, 1, 20) > 0) {
            char buffer[4096];
            const ssize_t got = read(reader, buffer, sizeof buffer);
            if (got <= 0)
                break;
            output.append(buffer, static_cast<std::size_t>(got));
        }
        if (!fed && list_opened) {
            const std::string held = pane.wait_for("scanning, ");
            EXPECT_NE(held, "") << pane.screen();
            EXPECT_EQ(held.find('%'), std::string::npos) << held;
            EXPECT_TRUE(fits_and_agrees(held, whole, "4.0 MiB"));
            feed.set_value();
            fed = true;
            continue;
        }
        const std::string now = pane.screen();
        if (now.find(EXIT_MARK) != std::string::npos)
            continue;
        if (!fed) {
            EXPECT_EQ(now.find('%'), std::string::npos) << now;
        }
        EXPECT_TRUE(fits_and_agrees(now, whole, "4.0 MiB"));
    }
    close(reader);
    if (!fed)
        feed.set_value();
    feeder.join();

    std::vector<std::string> shown;
    std::string status;
    ASSERT_TRUE(pane.wait_for_end(shown, status)) << pane.screen();
    EXPECT_EQ(shown, std::vector<std::string>{});
    EXPECT_EQ(status, "[exit 0]");
    for (std::size_t at; (at = output.find('\r')) != std::string::npos;)
        output.erase(at, 1);
    EXPECT_EQ(output, expected);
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

// Each file found ahead holds its directory open until it is read: over a
// tree of many small directories the look-ahead must not take the
// descriptors that a serial run has, so the run succeeds under a limit that
// a serial run meets.
TEST_F(Terminal, LookAheadHoldsFewDirectoriesOpen)
{
    if (is_wine(settings.launcher))
        GTEST_SKIP() << "the limit is on the Unix process";
    const fs::path tree = settings.work / "many-directories";
    fs::remove_all(tree);
    constexpr int DIRECTORIES = 300;
    for (int i = 0; i < DIRECTORIES; ++i) {
        const fs::path directory = tree / std::to_string(1000 + i);
        fs::create_directories(directory);
        write_file(directory / "f", std::to_string(i));
    }
    const fs::path output = settings.work / "many.txt";
    const Pane pane({"--progress", "--recursive", "many-directories"}, output, {}, 140, "ulimit -n 32 && ");
    std::vector<std::string> shown;
    std::string status;
    ASSERT_TRUE(pane.wait_for_end(shown, status)) << pane.screen();
    EXPECT_EQ(shown, std::vector<std::string>{});
    EXPECT_EQ(status, "[exit 0]");
    const std::string digests = read_file(output);
    EXPECT_EQ(std::count(digests.begin(), digests.end(), '\n'), DIRECTORIES);
}

// A status line reads on a worker, and the walk runs ahead of it on a thread
// of its own: at every descriptor limit from the least a serial run needs,
// the run with the line (and with --jobs beside it) digests what the serial
// run digests, since the walk makes room before it would take what the
// files being read need.
TEST_F(Terminal, StatusLineAtEveryLimitASerialRunMeets)
{
    if (is_wine(settings.launcher))
        GTEST_SKIP() << "the limit is on the Unix process";
    const fs::path tree = settings.work / "nested";
    fs::remove_all(tree);
    for (int folder = 0; folder < 3; ++folder)
        for (const fs::path& directory : {tree / std::to_string(folder), tree / std::to_string(folder) / "inner"}) {
            fs::create_directories(directory);
            for (int i = 0; i < 10; ++i)
                write_file(directory / std::to_string(i), directory.string() + std::to_string(i));
        }
    const fs::path output = settings.work / "nested.txt";
    // What the run printed on the terminal, and its digests; "" for the
    // terminal when the run succeeded without a message.
    const auto run_under = [&](std::vector<std::string> options, int limit) {
        options.insert(options.end(), {"--recursive", "nested"});
        // Appended: GCC 12 warns falsely of an overlap when a literal is
        // put in front of a string.
        std::string before = "ulimit -n ";
        before += std::to_string(limit);
        before += " && ";
        const Pane pane(options, output, {}, 140, before);
        std::vector<std::string> shown;
        std::string status;
        if (!pane.wait_for_end(shown, status))
            return std::pair<std::string, std::string>{"no end: " + pane.screen(), ""};
        if (status != "[exit 0]")
            shown.push_back(status);
        return std::pair<std::string, std::string>{shown.empty() ? "" : pane.screen(), read_file(output)};
    };
    int least = 5;
    std::string serial_digests;
    for (; least < 32; ++least) {
        const auto [shown, digests] = run_under({}, least);
        if (shown.empty()) {
            serial_digests = digests;
            break;
        }
    }
    ASSERT_LT(least, 32) << "no serial run under a limit succeeded";
    ASSERT_EQ(std::count(serial_digests.begin(), serial_digests.end(), '\n'), 60);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--progress"}, std::vector<std::string>{"--progress", "--jobs=8"}})
        for (int limit = least; limit <= least + 4; ++limit) {
            SCOPED_TRACE(testing::PrintToString(options) + " under a limit of " + std::to_string(limit));
            const auto [shown, digests] = run_under(options, limit);
            EXPECT_EQ(shown, "");
            EXPECT_EQ(digests, serial_digests);
        }
}

// The status line names the input being read, escaped as every name on a
// terminal is, so that a name cannot hide or move the line.
TEST_F(Terminal, StatusLineNamesTheInputEscaped)
{
    if (is_wine(settings.launcher))
        GTEST_SKIP() << "Windows names hold no control characters";
    const fs::path fifo = settings.work / "gate\x1B[8m.fifo";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const Pane pane({"--progress", fifo.filename().string()}, settings.work / "named.txt");
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string bytes(16 * 1024, 'n');
    ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const std::string during = pane.wait_for("16.0 KiB");
    close(writer);
    EXPECT_NE(during.find("  gate\\e[8m.fifo"), std::string::npos) << during;
    std::vector<std::string> shown;
    std::string status;
    ASSERT_TRUE(pane.wait_for_end(shown, status)) << pane.screen();
    EXPECT_EQ(shown, std::vector<std::string>{});
    EXPECT_EQ(status, "[exit 0]");
}

// The characters of `ranges`, in their order, in UTF-8.
std::string utf8_of(const std::vector<std::pair<wchar_t, wchar_t>>& ranges)
{
    std::wstring characters;
    for (const auto& [first, last] : ranges)
        for (wchar_t c = first; c <= last; ++c)
            characters += c;
    return platform::encode_utf8(characters);
}

// A name of wide characters: counted as one column each, the line would fit
// by its count, but drawn twice as long it would wrap, and its first row
// would stay on the screen once the line is cleared. Counted right, the name
// keeps only its end, and nothing is left behind.
TEST_F(Terminal, StatusLineOfWideCharactersLeavesNothingBehind)
{
    // 64 three-byte characters for the folder, 31 of four bytes for the
    // FIFO: each within a name's 255 bytes.
    const std::string folder = utf8_of({{0x4DC0, 0x4DFF}});
    const std::string fifo_name = utf8_of({{0x16FF0, 0x16FF1}, {0x18D00, 0x18D08}, {0x1AFF0, 0x1AFF3},
        {0x1AFF5, 0x1AFFB}, {0x1AFFD, 0x1AFFE}, {0x1F260, 0x1F265}, {0x1F7F0, 0x1F7F0}});
    const fs::path directory = settings.work / folder;
    fs::remove_all(directory);
    fs::create_directory(directory);
    ASSERT_TRUE(made_fifos({directory / fifo_name}));
    const Pane pane({"--progress", folder + "/" + fifo_name}, settings.work / "wide.txt", {}, 150);
    const int writer = open((directory / fifo_name).c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string bytes(16 * 1024, 'w');
    ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const std::string during = pane.wait_for("16.0 KiB");
    close(writer);
    const std::vector<std::string> rows = lines_of(during);
    ASSERT_FALSE(rows.empty()) << pane.screen();
    EXPECT_EQ(rows.size(), 1u) << during;
    EXPECT_NE(rows[0].find("  ..."), std::string::npos) << rows[0];
    EXPECT_NE(rows.back().find(platform::encode_utf8(L"\u4dff/")), std::string::npos) << during;
    // Wine's console draws each half of a character beyond the BMP as a
    // replacement character: the same columns, another text.
    if (!is_wine(settings.launcher)) {
        EXPECT_TRUE(rows.back().ends_with(platform::encode_utf8(L"\U0001F265\U0001F7F0"))) << during;
    }
    std::vector<std::string> shown;
    std::string status;
    ASSERT_TRUE(pane.wait_for_end(shown, status)) << pane.screen();
    EXPECT_EQ(shown, std::vector<std::string>{});
    EXPECT_EQ(status, "[exit 0]");
}

// The whole of a large tree is counted beside the digesting, so the share
// and the time left come early: over 20,000 small files and a largest one
// last, the first share the line shows is within the first tenth of the
// bytes, although the digesting walk reaches the end of the tree only at
// the end of the run. The results are taken a little at a time, so that
// the run is seen on its way.
TEST_F(Terminal, ShareOfALargeTreeComesEarly)
{
    if (is_wine(settings.launcher))
        GTEST_SKIP() << "twenty thousand files take too long under Wine";
    const fs::path tree = settings.work / "large-tree";
    fs::remove_all(tree);
    constexpr int FOLDERS = 200, FILES_EACH = 100;
    for (int folder = 0; folder < FOLDERS; ++folder) {
        std::string name = "d";
        name += std::to_string(1000 + folder);
        const fs::path directory = tree / name;
        fs::create_directories(directory);
        for (int file = 0; file < FILES_EACH; ++file)
            write_file(directory / std::to_string(1000 + file), std::string(100, static_cast<char>('a' + file % 26)));
    }
    write_file(tree / "zz-largest", std::string(8 << 20, 'L'));
    const fs::path results = settings.work / "large-results.fifo";
    ASSERT_TRUE(made_fifos({results}));
    const Pane pane({"--progress", "--recursive", "large-tree"}, results);
    const int reader = open_held_results(results);
    ASSERT_GE(reader, 0);
    std::string first_share;
    std::size_t lines_taken = 0;
    char buffer[1024];
    for (ssize_t got; first_share.empty() && (got = read(reader, buffer, sizeof buffer)) > 0;) {
        lines_taken += static_cast<std::size_t>(std::count(buffer, buffer + got, '\n'));
        const std::string now = pane.screen();
        if (now.find("%]") != std::string::npos)
            first_share = now;
    }
    ASSERT_NE(first_share, "") << "no share before the end; " << lines_taken << " lines taken";
    const std::string row = lines_of(first_share).at(0);
    const unsigned percent = static_cast<unsigned>(std::stoul(row.substr(row.find('[') + 1)));
    EXPECT_LE(percent, 10u) << row;
    EXPECT_LT(lines_taken, FOLDERS * FILES_EACH / 2u) << row;
    while (read(reader, buffer, sizeof buffer) > 0) {
    }
    close(reader);
    std::vector<std::string> shown;
    std::string status;
    ASSERT_TRUE(pane.wait_for_end(shown, status)) << pane.screen();
    EXPECT_EQ(shown, std::vector<std::string>{});
    EXPECT_EQ(status, "[exit 0]");
    fs::remove_all(tree);
}

// At a terminal, the first end of file (Ctrl-D at the start of a line) ends
// standard input: the digest is printed without a second one.
TEST_F(Terminal, OneEndOfFileEndsStandardInput)
{
    if (is_wine(settings.launcher))
        GTEST_SKIP() << "the Windows console ends input with Ctrl-Z";
    const Pane pane({});
    tmux({"send-keys", "-t", "run", "abc", "Enter"});
    ASSERT_NE(pane.wait_for("abc"), "") << pane.screen();
    tmux({"send-keys", "-t", "run", "C-d"});
    std::vector<std::string> shown;
    std::string status;
    ASSERT_TRUE(pane.wait_for_end(shown, status)) << pane.screen();
    EXPECT_EQ(shown, (std::vector<std::string>{"abc", digest_text("abc\n") + "  -"}));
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
