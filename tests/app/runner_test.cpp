// The self-test runner and the stress test, driven on in-memory inputs and
// small tables so that every failure path shows without a process.
#include "self_test.h"
#include "self_test_vectors.h"
#include "stress_test.h"
#include "stress_model.h"

#include <quenvar/encode.h>
#include <quenvar/hash.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace quenvar {
namespace {

// A temporary stream that the code under test writes to or reads from.
class TempStream {
public:
    // tmpfile opens for both writing and reading, so one object can serve as an input or as a
    // report, and the file disappears when the destructor closes it.
    TempStream() : file(std::tmpfile()) {}
    ~TempStream() { std::fclose(file); }
    // The object owns its stream. A copy would hold the same pointer and the second destructor
    // would close it again.
    TempStream(const TempStream&) = delete;
    TempStream& operator=(const TempStream&) = delete;

    // Fills the stream and goes back to its start, so that the code under test reads from the
    // first byte. The length comes from the string's size, so NUL bytes get through. The stream
    // still belongs to this object: the caller must not close it.
    std::FILE* with(const std::string& bytes)
    {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
        return file;
    }

    std::string contents()
    {
        // The stream was last written to, and C wants a flush or a repositioning before the same
        // stream is read.
        std::fflush(file);
        std::rewind(file);
        std::string text;
        char chunk[4096];
        // fread gives 0 at the end of the file, which ends the loop. Appending by count instead of
        // as a C string keeps any NUL in the report.
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            text.append(chunk, n);
        return text;
    }

    std::FILE* file;
};

// The format numbers stand for hex (0), Base64 (1) and Base85 (2), as the encoding tests below
// pair them; lower_case matters to hex. A field not set here, such as short_output, still starts
// from a defined value because of the braces.
Options options_with(bool keep_going, std::int32_t format = 0, bool lower_case = false)
{
    Options o{};
    o.keep_going = keep_going;
    o.format = format;
    o.lower_case = lower_case;
    return o;
}

Digest digest_of(const std::string& bytes)
{
    Digest d;
    compute_digest(d.data(), bytes.data(), bytes.size());
    return d;
}

std::string hex(const Digest& d) { return encode_hex(d.data(), d.size(), false); }

// ---- self-test ---------------------------------------------------------------

const SelfTestVector SMALL_VECTORS[] = {{1, "a"}, {2, "bc"}, {3, "def"}, {1, ""}, {0, nullptr}};
// Leaves out the closing entry with repeat count 0: the table has five entries, of which four are
// vectors. The arrays below are sized by this, so a vector added to the table needs it raised too.
constexpr std::size_t SMALL_COUNT = 4;

// The right answers for SMALL_VECTORS, worked out with the library's own hash: the tests that use
// them check the runner's comparing and reporting, not the hash. Each test builds its own copy, so
// it may spoil a digest without touching the others.
struct SmallAnswers {
    std::uint8_t digests[SMALL_COUNT][DIGEST_SIZE];
    std::string lines[SMALL_COUNT];   // the report line of each vector, verdict "OK"

    SmallAnswers()
    {
        // The repeated text is joined into one message: {2, "bc"} is hashed as "bcbc" and {3,
        // "def"} as "defdefdef", while {1, ""} is the empty message.
        for (std::size_t v = 0; v < SMALL_COUNT; ++v) {
            std::string input;
            for (std::uint32_t r = 0; r < SMALL_VECTORS[v].repeat_count; ++r)
                input += SMALL_VECTORS[v].text;
            const Digest d = digest_of(input);
            std::memcpy(digests[v], d.data(), DIGEST_SIZE);
            lines[v] = hex(d) + " - OK\n";
        }
    }
};

// These two take the place of the runner's check of its tables, so a test can choose how that
// check turns out.
bool sound() { return true; }
bool unsound() { return false; }

const std::string FAILED = "\nError: Self-test has failed! :-(\n";

TEST(SelfTest, PassingTableReportsEveryVector)
{
    SmallAnswers answers;
    TempStream report;
    EXPECT_TRUE(run_self_test_with(options_with(false), SMALL_VECTORS, answers.digests, sound,
                                   report.file));
    std::string expected;
    for (const auto& line : answers.lines)
        expected += line;
    EXPECT_EQ(report.contents(), expected + "\nSelf-test completed successfully :-)\n");
}

// A failed table check outranks keep_going: with either setting the report holds the failure
// message and not a single vector line.
TEST(SelfTest, FailedTableCheckRunsNoVector)
{
    for (bool keep_going : {false, true}) {
        SmallAnswers answers;
        TempStream report;
        EXPECT_FALSE(run_self_test_with(options_with(keep_going), SMALL_VECTORS, answers.digests,
                                        unsound, report.file));
        EXPECT_EQ(report.contents(), FAILED) << "keep_going " << keep_going;
    }
}

TEST(SelfTest, MismatchStopsThereUnlessKeepGoing)
{
    for (std::size_t bad = 0; bad < SMALL_COUNT; ++bad) {
        SmallAnswers answers;
        // One bit in the last byte is the smallest damage, and a comparison that ended early would
        // miss it. Only the expected digest changes; answers.lines still holds the digest that the
        // runner really computes.
        answers.digests[bad][DIGEST_SIZE - 1] ^= 1;
        // Cuts the 3 characters "OK\n" off the good line, so "<hex> - OK\n" becomes "<hex> -
        // Error!\n". The hex stays, since the report shows the computed digest and not the spoiled
        // one.
        const std::string error_line =
            answers.lines[bad].substr(0, answers.lines[bad].size() - 3) + "Error!\n";

        TempStream stopped;
        EXPECT_FALSE(run_self_test_with(options_with(false), SMALL_VECTORS, answers.digests, sound,
                                        stopped.file));
        std::string expected;
        // The stopped run shows the good lines before the bad vector, then the error line, and
        // nothing of the vectors after it. With bad = 0 the error line comes first.
        for (std::size_t v = 0; v < bad; ++v)
            expected += answers.lines[v];
        EXPECT_EQ(stopped.contents(), expected + error_line + FAILED) << "vector " << bad;

        TempStream kept;
        EXPECT_FALSE(run_self_test_with(options_with(true), SMALL_VECTORS, answers.digests, sound,
                                        kept.file));
        // With keep_going every vector is reported and only the bad one differs, yet the run as a
        // whole still fails.
        expected.clear();
        for (std::size_t v = 0; v < SMALL_COUNT; ++v)
            expected += v == bad ? error_line : answers.lines[v];
        EXPECT_EQ(kept.contents(), expected + FAILED) << "vector " << bad;
    }
}

TEST(SelfTest, LinesUseTheChosenEncoding)
{
    SmallAnswers answers;
    const Digest first = digest_of("a");
    struct Case { Options options; std::string text; };
    const Case cases[] = {
        {options_with(false, 0, true), encode_hex(first.data(), DIGEST_SIZE, true)},
        {options_with(false, 1), encode_base64(first.data(), DIGEST_SIZE)},
        {options_with(false, 2), encode_base85(first.data(), DIGEST_SIZE)},
    };
    for (const Case& c : cases) {
        TempStream report;
        EXPECT_TRUE(run_self_test_with(c.options, SMALL_VECTORS, answers.digests, sound, report.file));
        // The 6 is the length of " - OK\n". Only the first line is compared, which belongs to the
        // vector "a".
        EXPECT_EQ(report.contents().substr(0, c.text.size() + 6), c.text + " - OK\n");
    }
}

TEST(SelfTest, RealVectorsHaveTheirStatedInputs)
{
    // Lengths are of the text before it is repeated. The fifth vector is thus 10 * 100000 =
    // 1,000,000 bytes, and the sixth 64 * 16777216 bytes, which is 1 GiB.
    const std::size_t lengths[] = {0, 3, 56, 112, 10, 64, 43, 43, 59, 59, 429, 429};
    const std::uint32_t repeats[] = {1, 1, 1, 1, 100000, 16777216, 1, 1, 1, 1, 1, 1};
    for (std::size_t v = 0; v < SELF_TEST_VECTOR_COUNT; ++v) {
        EXPECT_EQ(std::strlen(SELF_TEST_VECTORS[v].text), lengths[v]) << v + 1;
        EXPECT_EQ(SELF_TEST_VECTORS[v].repeat_count, repeats[v]) << v + 1;
    }
    // The entry after the last vector has repeat count 0, which marks the end of the table.
    EXPECT_EQ(SELF_TEST_VECTORS[SELF_TEST_VECTOR_COUNT].repeat_count, 0u);
    // The pairs 7/8, 9/10 and 11/12 differ in one character; 11/12 at the 176th.
    for (std::size_t v : {6u, 8u, 10u}) {
        // The loop below goes by the length of a, which relies on both texts of a pair being
        // equally long, as the lengths above state (43/43, 59/59, 429/429).
        const std::string a = SELF_TEST_VECTORS[v].text, b = SELF_TEST_VECTORS[v + 1].text;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            differing += a[i] != b[i];
        EXPECT_EQ(differing, 1u) << v + 1;
    }
    EXPECT_EQ(SELF_TEST_VECTORS[10].text[175], 'o');
    EXPECT_EQ(SELF_TEST_VECTORS[11].text[175], '0');
}

TEST(SelfTest, StoredAnswersOfTheShortVectorsAreTheirDigests)
{
    // Vector 6 (1 GiB) is left to the full self-test run of the program.
    for (std::size_t v = 0; v < SELF_TEST_VECTOR_COUNT; ++v) {
        if (v == 5)
            continue;
        std::string input;
        for (std::uint32_t r = 0; r < SELF_TEST_VECTORS[v].repeat_count; ++r)
            input += SELF_TEST_VECTORS[v].text;
        EXPECT_EQ(std::memcmp(digest_of(input).data(), SELF_TEST_DIGESTS[v], DIGEST_SIZE), 0)
            << "vector " << v + 1;
    }
}

// ---- stress test -------------------------------------------------------------

std::string expected_report(const std::vector<std::string>& processed, bool keep_going)
{
    return model::expected_report(processed, keep_going);
}

std::string line_of(char c, std::size_t n) { return std::string(n, c); }

TEST(StressTest, LinesChunksAndLineEnds)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string input;
        bool text_mode, keep_going;
        std::vector<std::string> lines;   // every line the reader yields
        bool success;
    };
    // A line holds at most 1023 bytes: of 1500, the first 1023 are kept and the rest is dropped up
    // to the LF. Empty lines are skipped. CR LF is a line end only in text mode; otherwise the CR
    // stays, so two empty CR LF lines are two equal lines "\r" and count as a collision. A NUL
    // hides the rest of its line, line end included, and the next line is lost with it: "ab", NUL,
    // "cd", then "skipped", then "last" yields "ab" and "last".
    const Case cases[] = {
        {"distinct", "alpha\nbeta\ngamma\n", true, false, {"alpha", "beta", "gamma"}, true},
        {"empty input", "", true, false, {}, true},
        {"empty lines only", "\n\n\n", true, false, {}, true},
        {"equal lines stop", "same\nsame\nother\n", true, false, {"same", "same", "other"}, false},
        {"equal lines kept going", "same\nsame\nother\n", true, true, {"same", "same", "other"}, false},
        {"1023 bytes", line_of('x', 1023) + "\nnext\n", true, false, {line_of('x', 1023), "next"}, true},
        {"1500 bytes", line_of('y', 1500) + "\nnext\n", true, false, {line_of('y', 1023), "next"}, true},
        {"last line without LF", "a\nb", true, false, {"a", "b"}, true},
        {"CR LF from a file", "a\r\nb\r\n\r\n", true, false, {"a", "b"}, true},
        {"CR LF from stdin", "a\r\nb\r\n", false, false, {"a\r", "b\r"}, true},
        {"empty CR LF lines from stdin", "\r\n\r\n", false, true, {"\r", "\r"}, false},
        {"lone CR stays", "a\rb\n", true, false, {"a\rb"}, true},
        {"1022 + CR LF is whole", line_of('z', 1022) + "\r\nn\n", true, false, {line_of('z', 1022), "n"}, true},
        {"1023 + CR LF", line_of('z', 1023) + "\r\nn\n", true, false, {line_of('z', 1023), "n"}, true},
        {"trailing LFs", "a\n\n\nb\n", true, false, {"a", "b"}, true},
        {"NUL inside a line", "ab\0cd\nskipped\nlast"s, true, false, {"ab", "last"}, true},
        {"NUL first", "\0abc\nskipped\nz\n"s, true, false, {"z"}, true},
    };
    for (const Case& c : cases) {
        TempStream input, report;
        const Options options = options_with(c.keep_going);
        EXPECT_EQ(run_stress_test_on(input.with(c.input), c.text_mode, options, report.file),
                  c.success) << c.name;
        // c.lines lists every line even where the run stops early: the model is given keep_going
        // and has to end the report at the collision itself.
        EXPECT_EQ(report.contents(), expected_report(c.lines, c.keep_going)) << c.name;
        // The fuzzer relies on the model; here it meets hand-written answers.
        EXPECT_EQ(model::processed_lines(c.input, c.text_mode), c.lines) << c.name;
    }
}

// Lines are digested in batches of those already read; a collision inside a
// batch still stops the run right there, and the lines after it in the same
// batch are never reported.
TEST(StressTest, CollisionInsideABatchStopsThere)
{
    std::string input;
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) {
        lines.push_back(i == 130 ? "line 7" : "line " + std::to_string(i));
        input += lines.back() + "\n";
    }
    for (bool keep_going : {false, true}) {
        TempStream in, report;
        // False in both rounds: keep_going lets the run report the remaining lines but does not
        // turn a collision into a success.
        EXPECT_FALSE(run_stress_test_on(in.with(input), true, options_with(keep_going), report.file));
        EXPECT_EQ(report.contents(), expected_report(lines, keep_going)) << "keep going " << keep_going;
    }
}

// A line that arrives alone is answered before the next one is written: the
// reader gathers only lines that have already arrived. (Were it to wait for
// more, the read below would never end and the test would time out.)
TEST(StressTest, AnswersEachLineBeforeTheNextArrives)
{
    // The test writes to to_program[1] and the run reads from to_program[0]; the report goes back
    // through from_program the same way.
    int to_program[2], from_program[2];
    ASSERT_EQ(pipe(to_program), 0);
    ASSERT_EQ(pipe(from_program), 0);
    // fdopen hands the descriptor over to the stream, so fclose closes these two ends. Only the
    // other two ends are closed with close.
    std::FILE* input = fdopen(to_program[0], "rb");
    std::FILE* report = fdopen(from_program[1], "w");
    bool success = false;
    // The run needs its own thread because it blocks on its input while the test waits for its
    // answer. It uses the test's locals by reference, so it must be joined before they go away.
    std::thread stress([&] {
        success = run_stress_test_on(input, false, options_with(false), report);
        // Flushes what is left of the report and closes its writing end; without that the test's
        // reads would wait forever instead of meeting the end.
        std::fclose(report);
    });
    const auto read_line_of_report = [&] {
        std::string line;
        char c;
        // Reads one byte at a time straight from the descriptor, so nothing beyond the line end is
        // taken. The result is empty both for a blank line and at the end of the report.
        while (read(from_program[0], &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    };
    for (const std::string text : {"first", "second"}) {
        const std::string line = text + "\n";
        ASSERT_EQ(write(to_program[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
        const Digest digest = compute_digest(std::string_view(text));
        EXPECT_EQ(read_line_of_report(), encode_hex(digest.data(), digest.size(), false)) << text;
    }
    // Closes the only writing end, which the run sees as the end of its input, and so it goes on
    // to its summary.
    close(to_program[1]);
    std::string rest;
    // An empty part may be just a blank line within the report, so it ends the loop only once the
    // summary's "Stress-test" has been read.
    for (std::string part = read_line_of_report(); !part.empty() || rest.find("Stress-test") == std::string::npos;
         part = read_line_of_report())
        rest += part + "\n";
    // The join comes before input is closed, which the thread reads from, and before success is
    // looked at, which the thread sets.
    stress.join();
    std::fclose(input);
    close(from_program[0]);
    EXPECT_TRUE(success);
    EXPECT_NE(rest.find("Stress-test completed successfully. [2]"), std::string::npos) << rest;
}

TEST(StressTest, TableOfManyLinesAndShortOutputChangesNothing)
{
    std::string input;
    std::vector<std::string> lines;
    for (int i = 0; i < 6000; ++i) {
        lines.push_back("line " + std::to_string(i));
        input += lines.back() + "\n";
    }
    Options options = options_with(false);
    // expected_report is not told of this option, so the comparison below demands the same report
    // as without it.
    options.short_output = true;
    TempStream in, report;
    EXPECT_TRUE(run_stress_test_on(in.with(input), true, options, report.file));
    const std::string text = report.contents();
    EXPECT_EQ(text, expected_report(lines, false));
    EXPECT_EQ(text.find(" <-> 000000 "), std::string::npos) << "every maximum is above 0";
    EXPECT_EQ(text.find("[0.00]"), std::string::npos) << "6000 lines leave no value unseen";
}

TEST(StressTest, DigestLinesFollowTheFormat)
{
    const Digest d = digest_of("abc");
    struct Case { Options options; std::string text; };
    const Case cases[] = {
        {options_with(false, 0, true), encode_hex(d.data(), DIGEST_SIZE, true)},
        {options_with(false, 1), encode_base64(d.data(), DIGEST_SIZE)},
        {options_with(false, 2), encode_base85(d.data(), DIGEST_SIZE)},
    };
    for (const Case& c : cases) {
        TempStream in, report;
        EXPECT_TRUE(run_stress_test_on(in.with("abc\n"), true, c.options, report.file));
        // The 1 is for the LF. The digest is that of "abc" alone: the line end is not part of the
        // message.
        EXPECT_EQ(report.contents().substr(0, c.text.size() + 1), c.text + "\n");
    }
}

} // namespace
} // namespace quenvar
