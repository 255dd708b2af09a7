// The POSIX platform layer: the lossless UTF-8 codec, our own console
// formatter (which must print what the Windows runtime prints), line reads
// with Windows-like text mode, and the small helpers.
#include "platform.h"
#include "utf8.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;
namespace platform = quenvar::platform;

// ---- UTF-8 codec ---------------------------------------------------------

struct DecodeCase {
    const char* what;
    std::string bytes;
    std::wstring text;
};

const DecodeCase DECODE_CASES[] = {
    {"empty", "", L""},
    {"ASCII", "abc", L"abc"},
    {"two-byte", "h\xC3\xA9", L"h\u00E9"},
    {"three-byte", "\xE4\xB8\xAD", L"\u4E2D"},
    {"four-byte", "\xF0\x9F\x98\x80", L"\U0001F600"},
    {"lone continuation", "\x80", L"\xDC80"},
    {"invalid lead", "a\xFF" "b", L"a\xDCFF" L"b"},
    {"truncated at the end", "\xE4\xB8", L"\xDCE4\xDCB8"},
    {"truncated before ASCII", "\xC3" "A", L"\xDCC3" L"A"},
    {"overlong slash", "\xC0\xAF", L"\xDCC0\xDCAF"},
    {"overlong three-byte", "\xE0\x80\xAF", L"\xDCE0\xDC80\xDCAF"},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", L"\xDCF0\xDC8F\xDCBF\xDCBF"},
    {"encoded high surrogate", "\xED\xA0\x80", L"\xDCED\xDCA0\xDC80"},
    // U+DC80 itself, encoded: must not pass for the escaped byte 0x80.
    {"encoded escape value", "\xED\xB2\x80", L"\xDCED\xDCB2\xDC80"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80"},
    {"escape then valid", "\xFF\xC3\xA9", L"\xDCFF\u00E9"},
    {"format characters", "%n%s%ls", L"%n%s%ls"},
};

TEST(Utf8, DecodesAndRoundTrips)
{
    for (const DecodeCase& c : DECODE_CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::decode_utf8(c.bytes), c.text);
        EXPECT_EQ(platform::encode_utf8(c.text), c.bytes);
    }
}

TEST(Utf8, EveryTwoByteSequenceRoundTrips)
{
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const std::string bytes{static_cast<char>(first), static_cast<char>(second)};
            ASSERT_EQ(platform::encode_utf8(platform::decode_utf8(bytes)), bytes)
                << "bytes " << first << ' ' << second;
        }
    }
}

TEST(Utf8, RandomHighByteStringsRoundTrip)
{
    std::mt19937 random(20240611);
    // Mostly bytes from 0x80 up, where every kind of malformed sequence lives.
    std::uniform_int_distribution<int> byte(0x70, 0xFF), length(1, 9);
    for (int round = 0; round < 200000; ++round) {
        std::string bytes(static_cast<std::size_t>(length(random)), '\0');
        for (char& b : bytes)
            b = static_cast<char>(byte(random));
        ASSERT_EQ(platform::encode_utf8(platform::decode_utf8(bytes)), bytes);
    }
}

TEST(Utf8, EveryScalarValueRoundTripsAsItself)
{
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::wstring text(1, static_cast<wchar_t>(c));
        ASSERT_EQ(platform::decode_utf8(platform::encode_utf8(text)), text) << "U+" << std::hex << static_cast<unsigned>(c);
    }
}

TEST(Utf8, EncodesBoundaryCharacters)
{
    const struct {
        wchar_t character;
        std::string bytes;
    } cases[] = {
        {L'\x7F', "\x7F"},
        {L'\x80', "\xC2\x80"},
        {L'\x7FF', "\xDF\xBF"},
        {L'\x800', "\xE0\xA0\x80"},
        {L'\xFFFF', "\xEF\xBF\xBF"},
        {static_cast<wchar_t>(0x10000), "\xF0\x90\x80\x80"},
        {static_cast<wchar_t>(0x10FFFF), "\xF4\x8F\xBF\xBF"},
        {L'\xDC80', "\x80"},
        {L'\xDCFF', "\xFF"},
        // Surrogates that are no escaped byte, and values past the range,
        // arise from no decoded name: they print as U+FFFD.
        {L'\xD800', "\xEF\xBF\xBD"},
        {L'\xDC7F', "\xEF\xBF\xBD"},
        {L'\xDD00', "\xEF\xBF\xBD"},
        {static_cast<wchar_t>(0x110000), "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        char out[platform::UTF8_MAX_BYTES];
        const std::size_t count = platform::encode_utf8_char(c.character, out);
        EXPECT_EQ(std::string(out, count), c.bytes) << "U+" << std::hex << static_cast<unsigned>(c.character);
    }
}

// ---- console output --------------------------------------------------------

// The compiler's check of print's formats: each conversion takes exactly its
// own type, the arguments match the conversions one for one, and conversions
// that the program does not use are no formats at all.
namespace format_check {

using platform::format_fits;

static_assert(format_fits<const wchar_t*, const char*>(L"%ls  %hs"));
static_assert(format_fits<wchar_t*, char*>(L"%ls%hs"));
static_assert(format_fits<int, unsigned, unsigned, unsigned long long, unsigned long long, double>(
    L"%d %u %02u %llu %06llu %.2f"));
static_assert(format_fits<>(L"100%% plain text"));
static_assert(format_fits<double>(L"took %.1f s"));
static_assert(format_fits<std::wint_t>(L"%lc") && format_fits<wchar_t>(L"%lc"));
// Another type than the conversion's, though it would pass as a vararg.
static_assert(!format_fits<const char*>(L"%ls"));
static_assert(!format_fits<const wchar_t*>(L"%hs"));
static_assert(!format_fits<unsigned>(L"%d"));
static_assert(!format_fits<int>(L"%u"));
static_assert(!format_fits<unsigned long>(L"%llu"));
static_assert(!format_fits<unsigned>(L"%llu"));
static_assert(!format_fits<float>(L"%.2f"));
static_assert(!format_fits<bool>(L"%d"));
static_assert(!format_fits<char>(L"%lc"));
static_assert(!format_fits<const char*>(L"%d"));
// Arguments missing, left over or out of order.
static_assert(!format_fits<>(L"%d"));
static_assert(!format_fits<int, int>(L"%d"));
static_assert(!format_fits<int, const char*>(L"%hs %d"));
// Conversions the program does not use.
static_assert(!format_fits<int>(L"%x"));
static_assert(!format_fits<const wchar_t*>(L"%s"));
static_assert(!format_fits<int>(L"%c"));
static_assert(!format_fits<double>(L"%f"));
static_assert(!format_fits<int>(L"%5d"));
static_assert(!format_fits<unsigned>(L"%-2u"));
static_assert(!format_fits<unsigned>(L"%0u"));
static_assert(!format_fits<long long>(L"%lld"));
static_assert(!format_fits<>(L"trailing %"));

} // namespace format_check

struct Printed {
    int result;
    int error;   // errno right after the call
    std::string bytes;
};

// What one call of print or print_unchecked writes to a stream in memory.
template <typename Call>
Printed capture(Call call)
{
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&data, &size);
    errno = 0;
    const int result = call(stream);
    const int error = errno;
    std::fclose(stream);
    Printed printed{result, error, std::string(data, size)};
    std::free(data);
    return printed;
}

template <typename... Args>
Printed print_to_memory(platform::Format<Args...> format, Args... args)
{
    return capture([&](std::FILE* stream) { return platform::print(stream, format, args...); });
}

template <typename... Args>
std::string printed(platform::Format<Args...> format, Args... args)
{
    return print_to_memory(format, args...).bytes;
}

TEST(Print, Integers)
{
    EXPECT_EQ(printed(L"%d|%d|%d|%d", 0, -5, INT_MIN, INT_MAX), "0|-5|-2147483648|2147483647");
    EXPECT_EQ(printed(L"%u|%u", 7u, 4294967295u), "7|4294967295");
    EXPECT_EQ(printed(L"%02u|%02u|%02u", 0u, 7u, 123u), "00|07|123");
    EXPECT_EQ(printed(L"%llu", 18446744073709551615ULL), "18446744073709551615");
    EXPECT_EQ(printed(L"%06llu|%06llu", 42ULL, 0ULL), "000042|000000");
    // Wider than the field: printed in full.
    EXPECT_EQ(printed(L"%06llu", 12345678ULL), "12345678");
}

TEST(Print, FixedPoint)
{
    // Ties round away from zero, as the Windows runtime prints them; values
    // stored just below a tie (2.675, 1.005) round down there as well.
    const struct {
        int decimals;
        double value;
        const char* text;
    } cases[] = {
        {2, 0.0, "0.00"},         {2, 1.0, "1.00"},
        {2, 0.125, "0.13"},       {2, 0.375, "0.38"},
        {2, 2.675, "2.67"},       {2, 1.005, "1.00"},
        {2, 0.005, "0.01"},       {2, 0.999, "1.00"},
        {2, 9.999, "10.00"},      {2, 0.5 / 3, "0.17"},
        {2, 1e20, "100000000000000000000.00"},
        {2, 5e-324, "0.00"},      {2, -0.125, "-0.13"},
        {1, 0.25, "0.3"},         {1, 0.05, "0.1"},
        {1, 12.34, "12.3"},       {1, 1234567.0, "1234567.0"},
        {1, -0.25, "-0.3"},       {1, 0.0, "0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.decimals == 1 ? printed(L"%.1f", c.value) : printed(L"%.2f", c.value), c.text)
            << c.value;
}

TEST(Print, Strings)
{
    EXPECT_EQ(printed(L"%ls", L"w\u00E9\u4E2D\U0001F600"), "w\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    // A name that was not UTF-8 prints back as the bytes typed.
    EXPECT_EQ(printed(L"[%ls]", L"a\xDCFF\xDC80" L"b"), "[a\xFF\x80" "b]");
    // 8-bit text is raw bytes: passed on unchanged, not re-encoded.
    EXPECT_EQ(printed(L"%hs", "h\xC3\xA9\xFF"), "h\xC3\xA9\xFF");
    EXPECT_EQ(printed(L"%ls|%hs", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)),
              "(null)|(null)");
    // A NUL, which no format can hold, goes in as a character.
    EXPECT_EQ(printed(L"%hs%lc|%lc", "ab", std::wint_t{0}, L'\u00E9'), "ab\0|\xC3\xA9"s);
}

TEST(Print, FormatTextAndPercent)
{
    EXPECT_EQ(printed(L"100%% \u00E9\n"), "100% \xC3\xA9\n");
    // A file name is an argument, never a format: its % signs stay text.
    EXPECT_EQ(printed(L"Error: File \"%ls\"!", L"x%n%s%ls.txt"), "Error: File \"x%n%s%ls.txt\"!");
}

TEST(Print, ReturnsCharacterCount)
{
    EXPECT_EQ(print_to_memory(L"\u00E9%hs%ls|%02u", "ab", L"\u4E2D", 7u).result, 7);
    EXPECT_EQ(print_to_memory(L"").result, 0);
}

// A format known only at run time is still read by the same rules.
TEST(Print, UncheckedRefusesOtherConversionsAndWritesNothing)
{
    for (const wchar_t* format : {L"ok %x", L"%p", L"%Lf", L"trailing %", L"%*d", L"%c", L"%s", L"%5d",
                                  L"%-2u", L"%f", L"%lld", L"%0u"}) {
        const Printed result =
            capture([&](std::FILE* stream) { return platform::print_unchecked(stream, format, 1); });
        EXPECT_LT(result.result, 0) << "format " << platform::encode_utf8(format);
        EXPECT_EQ(result.error, EINVAL);
        EXPECT_EQ(result.bytes, "");
    }
    const Printed accepted =
        capture([](std::FILE* stream) { return platform::print_unchecked(stream, L"%02u.%hs", 5u, "x"); });
    EXPECT_EQ(accepted.bytes, "05.x");
}

TEST(Print, ReportsWriteFailure)
{
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);   // fail at the call, not at a later flush
    errno = 0;
    EXPECT_LT(platform::print(full, L"%hs  %ls\n", "ABCD", L"name"), 0);
    EXPECT_EQ(errno, ENOSPC);
    errno = 0;
    EXPECT_LT(platform::put(L"text\n", full), 0);
    EXPECT_EQ(errno, ENOSPC);
    std::fclose(full);
}

TEST(Put, WritesUtf8AndLongTexts)
{
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&data, &size);
    // Longer than the writer's own block, and a character split across it.
    const std::wstring text = std::wstring(511, L'a') + L"\u00E9\xDCFF" + std::wstring(600, L'b');
    EXPECT_GE(platform::put(text.c_str(), stream), 0);
    std::fclose(stream);
    EXPECT_EQ(std::string(data, size), std::string(511, 'a') + "\xC3\xA9\xFF" + std::string(600, 'b'));
    std::free(data);
}

// ---- names on a terminal ---------------------------------------------------

// A pseudo-terminal in raw mode (no line-feed translation): what print writes
// to the terminal side, read back from the other side.
class Terminal : public testing::Test {
protected:
    void SetUp() override
    {
        controller = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(controller, 0);
        ASSERT_EQ(grantpt(controller), 0);
        ASSERT_EQ(unlockpt(controller), 0);
        const int side = open(ptsname(controller), O_RDWR | O_NOCTTY);
        ASSERT_GE(side, 0);
        termios settings;
        ASSERT_EQ(tcgetattr(side, &settings), 0);
        cfmakeraw(&settings);
        ASSERT_EQ(tcsetattr(side, TCSANOW, &settings), 0);
        terminal = fdopen(side, "w");
        ASSERT_NE(terminal, nullptr);
    }
    void TearDown() override
    {
        if (terminal)
            std::fclose(terminal);
        if (controller >= 0)
            close(controller);
    }

    // What reached the terminal since the last call: everything up to a mark
    // written after it.
    std::string shown()
    {
        const std::string mark = "<end of print>";
        std::fputs(mark.c_str(), terminal);
        std::fflush(terminal);
        std::string bytes;
        while (bytes.size() < mark.size() || bytes.compare(bytes.size() - mark.size(), mark.size(), mark) != 0) {
            // The wait only guards against a hang; the bytes are on their way.
            pollfd ready{controller, POLLIN, 0};
            if (poll(&ready, 1, 30000) != 1)
                return bytes + " (incomplete)";
            char block[256];
            const ssize_t count = read(controller, block, sizeof block);
            if (count <= 0)
                return bytes + " (read failed)";
            bytes.append(block, static_cast<std::size_t>(count));
        }
        return bytes.substr(0, bytes.size() - mark.size());
    }

    int controller = -1;
    std::FILE* terminal = nullptr;
};

TEST_F(Terminal, NamesShowTheirControlCharactersEscaped)
{
    const struct {
        const char* what;
        std::wstring name;
        std::string shown;
    } cases[] = {
        {"escape sequence", L"report.pdf\x1B[8m", "report.pdf\\e[8m"},
        {"tab, line feed, carriage return", L"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"other C0 characters", L"\x01\x07\x08\x1F", "\\x01\\x07\\x08\\x1f"},
        {"DEL", L"x\x7F", "x\\x7f"},
        {"C1 characters", L"\x80\x85\x9B\x9F", "\\x80\\x85\\x9b\\x9f"},
        {"first characters past the controls", L" ~\xA0\u00E9", " ~\xC2\xA0\xC3\xA9"},
        // A byte that is no UTF-8 reaches the terminal as itself, and one in
        // 0x80..0x9F would be a C1 control to a terminal set for 8 bits.
        {"raw bytes of a name", L"\xDC9B\xDC80\xDCA0\xDCFF", "\\x9b\\x80\xA0\xFF"},
        {"backslash", L"C:\\dir\\e", "C:\\dir\\e"},
        {"format characters", L"%ls%n", "%ls%n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int result = platform::print(terminal, L"\"%ls\"", c.name.c_str());
        const std::string bytes = shown();
        EXPECT_EQ(bytes, "\"" + c.shown + "\"");
        // The count is of the characters shown.
        EXPECT_EQ(result, static_cast<int>(platform::decode_utf8(bytes).size()));
    }
}

// The format's own text, 8-bit texts and characters are the program's, not
// names: they reach the terminal as they are.
TEST_F(Terminal, OnlyWideStringArgumentsAreEscaped)
{
    platform::print(terminal, L"\x1B[1m%hs|%lc|%ls\n", "\x1B[0m", L'\x1B', L"\x1B");
    EXPECT_EQ(shown(), "\x1B[1m\x1B[0m|\x1B|\\e\n");
    platform::put(L"\x1B[2K\r", terminal);
    EXPECT_EQ(shown(), "\x1B[2K\r");
}

// To a file or a pipe, the list the program writes is the product: every
// byte of the name stays.
TEST(Print, NamesReachFilesUnchanged)
{
    const std::wstring name = L"report.pdf\x1B[8m\t\x7F\x9B\xDC9B";
    EXPECT_EQ(printed(L"%ls\n", name.c_str()), "report.pdf\x1B[8m\t\x7F\xC2\x9B\x9B\n");
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    std::FILE* writer = fdopen(pipe_ends[1], "w");
    ASSERT_NE(writer, nullptr);
    platform::print(writer, L"%ls", name.c_str());
    std::fclose(writer);
    char bytes[64];
    const ssize_t count = read(pipe_ends[0], bytes, sizeof bytes);
    close(pipe_ends[0]);
    EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(count > 0 ? count : 0)), "report.pdf\x1B[8m\t\x7F\xC2\x9B\x9B");
}

// ---- line reads ------------------------------------------------------------

std::FILE* stream_holding(const std::string& bytes)
{
    std::FILE* stream = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    return stream;
}

std::vector<std::string> read_chunks(const std::string& bytes, int size, bool text_mode)
{
    std::FILE* stream = stream_holding(bytes);
    std::vector<std::string> chunks;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    while (platform::read_line(buffer.data(), size, stream, text_mode))
        chunks.emplace_back(buffer.data());
    EXPECT_FALSE(std::ferror(stream));
    std::fclose(stream);
    return chunks;
}

struct LineCase {
    const char* what;
    std::string input;
    int size;
    bool text_mode;
    std::vector<std::string> chunks;
};

const std::string X1022(1022, 'x');
const std::string X1023(1023, 'x');

const LineCase LINE_CASES[] = {
    {"CR LF becomes LF", "a\r\nb\r\n", 1024, true, {"a\n", "b\n"}},
    {"1022 bytes and CR LF fit whole", X1022 + "\r\nz\n", 1024, true, {X1022 + "\n", "z\n"}},
    {"1023 bytes and CR LF", X1023 + "\r\nz", 1024, true, {X1023, "\n", "z"}},
    {"CR LF across the size limit", "ab\r\n", 3, true, {"ab", "\n"}},
    {"lone CR stays", "a\rb\n", 1024, true, {"a\rb\n"}},
    {"CR at the end stays", "a\r", 1024, true, {"a\r"}},
    {"CR CR LF", "\r\r\n", 1024, true, {"\r\n"}},
    {"Ctrl-Z is data", "a\x1A" "b\n", 1024, true, {"a\x1A" "b\n"}},
    {"last line without LF", "one\nlast", 1024, true, {"one\n", "last"}},
    {"empty input", "", 1024, true, {}},
    {"binary keeps CR LF", "a\r\nb", 1024, false, {"a\r\n", "b"}},
    {"binary 1022 and CR LF split", X1022 + "\r\n", 1024, false, {X1022 + "\r", "\n"}},
    {"one byte per chunk", "ab", 2, true, {"a", "b"}},
};

TEST(ReadLine, ChunksInTextAndBinaryMode)
{
    for (const LineCase& c : LINE_CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_chunks(c.input, c.size, c.text_mode), c.chunks);
    }
}

TEST(ReadLine, KeepsNulBytesInsideALine)
{
    for (bool text_mode : {true, false}) {
        std::FILE* stream = stream_holding("ab\0c\r\nz"s);
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        ASSERT_NE(platform::read_line(buffer, sizeof buffer, stream, text_mode), nullptr);
        const std::string expected = text_mode ? "ab\0c\n\0"s : "ab\0c\r\n\0"s;
        EXPECT_EQ(std::string(buffer, expected.size()), expected) << "text mode " << text_mode;
        std::fclose(stream);
    }
}

TEST(ReadLine, ReportsReadError)
{
    // Reading a stream opened for writing only fails and sets the error flag.
    std::FILE* write_only = std::fopen("/dev/null", "w");
    ASSERT_NE(write_only, nullptr);
    char buffer[16];
    EXPECT_EQ(platform::read_line(buffer, sizeof buffer, write_only, true), nullptr);
    EXPECT_TRUE(std::ferror(write_only));
    std::fclose(write_only);
}

// ---- files, names and the clock ------------------------------------------

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quenvar-platform-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string make_file(const std::string& name, const std::string& content)
    {
        const std::string path = folder + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
        return path;
    }

    std::string folder;
};

TEST_F(TempFolder, OpensNamesThatAreNotUtf8)
{
    for (const std::string name : {"plain.txt", "caf\xC3\xA9.txt", "raw\xFF\xFE.bin", "over\xC0\xAF", "%n%s"}) {
        const std::string path = make_file(name, "content of " + name);
        const platform::Opened opened =
            platform::open_input(nullptr, platform::decode_utf8(path).c_str(), platform::Specials::Read);
        ASSERT_EQ(opened.kind, platform::Kind::Regular) << name;
        char buffer[64] = {};
        std::fread(buffer, 1, sizeof buffer - 1, opened.stream);
        EXPECT_EQ(std::string(buffer), "content of " + name);
        std::fclose(opened.stream);
    }
}

// What each kind of name opens as, for each way of treating special files:
// a FIFO is opened only to be read (a writer that finds no reader shows it
// was never opened), a directory never, and what is found is told by one
// kind whichever way it was asked.
TEST_F(TempFolder, OpenInputTellsWhatItFound)
{
    using platform::Kind;
    using platform::Specials;
    make_file("file", "12345");
    ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("nowhere", (folder + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink("file", (folder + "/link").c_str()), 0);
    ASSERT_EQ(mkdir((folder + "/dir").c_str(), 0755), 0);
    const struct {
        const char* name;
        Specials specials;
        Kind kind;
        int error;
        long long size;
        bool open;
    } cases[] = {
        {"file", Specials::Left, Kind::Regular, 0, 5, true},
        {"file", Specials::Refused, Kind::Regular, 0, 5, true},
        {"link", Specials::Left, Kind::Regular, 0, 5, true},
        {"dir", Specials::Read, Kind::Directory, 0, -1, false},
        {"fifo", Specials::Left, Kind::Special, 0, -1, false},
        {"fifo", Specials::Refused, Kind::Special, 0, -1, false},
        {"dangling", Specials::Read, Kind::LinkToNothing, ENOENT, -1, false},
        {"missing", Specials::Read, Kind::Failed, ENOENT, -1, false},
        {"file/below", Specials::Refused, Kind::Failed, ENOTDIR, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring name = platform::decode_utf8(folder + "/" + c.name);
        const platform::Opened opened = platform::open_input(nullptr, name.c_str(), c.specials);
        EXPECT_EQ(opened.kind, c.kind);
        EXPECT_EQ(opened.error, c.error);
        EXPECT_EQ(opened.size, c.size);
        EXPECT_EQ(opened.stream != nullptr, c.open);
        if (opened.stream)
            std::fclose(opened.stream);
        // Nothing holds the FIFO open for reading.
        errno = 0;
        EXPECT_LT(open((folder + "/fifo").c_str(), O_WRONLY | O_NONBLOCK), 0);
        EXPECT_EQ(errno, ENXIO);
    }
}

// A FIFO to be read is opened as reading it must be: the open waits for its
// writer, so that what is written is read, not an end at once.
TEST_F(TempFolder, OpenInputReadsAFifoFromItsWriter)
{
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::FILE* stream = std::fopen(fifo.c_str(), "w");
        std::fputs("written late", stream);
        std::fclose(stream);
    });
    const platform::Opened opened =
        platform::open_input(nullptr, platform::decode_utf8(fifo).c_str(), platform::Specials::Read);
    ASSERT_EQ(opened.kind, platform::Kind::Special);
    char buffer[64] = {};
    std::fread(buffer, 1, sizeof buffer - 1, opened.stream);
    std::fclose(opened.stream);
    writer.join();
    EXPECT_EQ(std::string(buffer), "written late");
}

// A path longer than one system call takes is refused with that reason,
// and opened through its folders, as a walk of a deep tree writes such
// paths.
TEST_F(TempFolder, OpensAPathTooLongForOneCall)
{
    std::string path = folder;
    int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    const std::string part(200, 'd');
    while (path.size() < 3 * PATH_MAX) {
        ASSERT_EQ(mkdirat(directory, part.c_str(), 0755), 0);
        const int below = openat(directory, part.c_str(), O_RDONLY | O_DIRECTORY);
        close(directory);
        directory = below;
        path += "/" + part;
    }
    const int file = openat(directory, "deep.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(file, "deep", 4), 4);
    close(file);
    close(directory);
    path += "/deep.txt";
    const std::wstring name = platform::decode_utf8(path);

    EXPECT_EQ(platform::open_input(nullptr, name.c_str(), platform::Specials::Refused).error, ENAMETOOLONG);
    platform::DirectoryHandle parent;
    std::wstring last;
    ASSERT_EQ(platform::open_parent_folder(name.c_str(), parent, last), 0);
    EXPECT_EQ(last, L"deep.txt");
    const platform::Opened opened = platform::open_input(parent.get(), last.c_str(), platform::Specials::Refused);
    ASSERT_EQ(opened.kind, platform::Kind::Regular);
    EXPECT_EQ(opened.size, 4);
    char buffer[8] = {};
    std::fread(buffer, 1, sizeof buffer - 1, opened.stream);
    std::fclose(opened.stream);
    EXPECT_EQ(std::string(buffer), "deep");
    EXPECT_EQ(platform::open_parent_folder(platform::decode_utf8(path + "/below").c_str(), parent, last), ENOTDIR);
    EXPECT_EQ(platform::open_parent_folder(platform::decode_utf8(folder + "/missing/" + path).c_str(), parent, last),
              ENOENT);
    // The tree is too deep for remove_all to take by paths.
    ASSERT_EQ(std::system(("cd " + folder + " && rm -rf " + part).c_str()), 0);
}

TEST(EqualIgnoreCase, ComparesWholeNamesAsciiCaseBlind)
{
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool equal;
    } cases[] = {
        {L"help", L"HELP", true},     {L"Keep-Going", L"kEEP-gOING", true},
        {L"", L"", true},             {L"help", L"hel", false},
        {L"hel", L"help", false},     {L"short=1", L"short", false},
        {L"base64", L"base85", false},
        // Neighbours of the letters differ by the case bit too.
        {L"[", L"{", false},          {L"@", L"`", false},
        {L"]", L"}", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::equal_ignore_case(c.a, c.b), c.equal)
            << platform::encode_utf8(c.a) << " vs " << platform::encode_utf8(c.b);
    }
}

TEST(ClockMs, CountsMilliseconds)
{
    const std::int32_t start = platform::clock_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::int32_t elapsed = platform::clock_ms() - start;
    // Far from both wrong units: seconds would give 0, microseconds 50000.
    EXPECT_GE(elapsed, 50);
    EXPECT_LT(elapsed, 10000);
}

} // namespace
