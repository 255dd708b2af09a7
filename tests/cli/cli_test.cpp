// The program's command line end to end: every case starts the program as a
// process of its own, natively or through a launcher (wine for the Windows
// build), and compares standard output, standard error and the exit status
// exactly. Expected digests come from the library, never from the program.
//
// Settings, from the environment:
//   QUENVAR_PROGRAM   absolute path of the program under test (required)
//   QUENVAR_LAUNCHER  command that runs it, e.g. wine; empty runs it directly
//   QUENVAR_PLATFORM  the platform its banner names, e.g. Windows-x86; by
//                     default the one this suite was built for
#include "child_process.h"
#include "program_suite.h"
#include "suite_support.h"

#include "platform.h"
#include "self_test_vectors.h"
#include "stress_model.h"
#include "utf16_text.h"

#include <quenvar/encode.h>
#include <quenvar/hash.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace quenvar::cli_test {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Adds to the shared suite settings the two texts that expected output depends on. Both are filled
// in by load_settings(). The launcher, program, work and windows_program members used further down
// come from the base.
struct Settings : SuiteSettings {
    std::string platform_name;      // as the banner and the version screen show it
    std::string argument_zero;      // as the program receives it
};

// One object serves the whole suite: load_settings() fills it, make_fixtures() and run_program()
// read it. The case tables take nothing from it. They hold placeholders instead, which expand()
// fills in inside the test body, so building a table does not depend on the settings being loaded
// already.
Settings settings;

// ---------------------------------------------------------------------------
// Expected texts

enum class Form { Upper, Lower, Base64, Base85 };

// The last argument of encode_hex picks lower-case letters, so Upper and Lower differ in that flag
// alone. Base64 and Base85 have no such flag, as letter case carries data there. That is also why
// the tables expect the program to refuse --lower-case beside either of them.
std::string encoded(const std::uint8_t* digest, Form form)
{
    switch (form) {
    case Form::Upper:
        return encode_hex(digest, DIGEST_SIZE, false);
    case Form::Lower:
        return encode_hex(digest, DIGEST_SIZE, true);
    case Form::Base64:
        return encode_base64(digest, DIGEST_SIZE);
    case Form::Base85:
        return encode_base85(digest, DIGEST_SIZE);
    }
    // The switch names each enumerator and has no default, so a compiler that checks enum switches
    // can point out a form added later. Control arrives here for a value outside the four, and the
    // throw keeps the function from running off its end without a result.
    throw std::logic_error("unknown form");
}

// Digests the text with one library call over the whole buffer, whatever blocks the program reads
// it in. The length is passed explicitly, so a NUL inside the bytes, as in STANDARD_INPUT, does
// not end them.
std::string digest_text(const std::string& bytes, Form form)
{
    Digest digest;
    compute_digest(digest.data(), bytes.data(), bytes.size());
    return encoded(digest.data(), form);
}

// Builds the program's default result line: digest, two blanks, name, line feed. The name goes in
// as given, without escaping. A case that wants an escaped line writes the escapes into the name
// and puts the leading backslash in front of the result itself.
std::string line(const std::string& bytes, const std::string& name, Form form = Form::Upper)
{
    return digest_text(bytes, form) + "  " + name + "\n";
}

// Expected output of --short. The check tables also feed it in as list content: a digest with no
// name after it has to count as an improperly formatted line.
std::string short_line(const std::string& bytes, Form form = Form::Upper)
{
    return digest_text(bytes, form) + "\n";
}

// The number comes from this build's own <cerrno> and is expected from the Windows program as
// well. With the default ENOENT, which is 2 on Linux, the text ends in "[errno: 2]". The pattern
// test passes EINVAL instead.
std::string open_error(const std::string& name, int error = ENOENT)
{
    return "Error: File \"" + name + "\" could not be opened for reading! [errno: " +
           std::to_string(error) + "]\n";
}

// Placeholders in expected standard error, filled in per run.
const std::string BANNER = "<banner>";
// Stands for the whole help screen, whose usage line changes with argument 0. Since expand()
// replaces the token wherever it occurs, no file name or fixture text in a table may contain it;
// the same goes for the other tokens.
const std::string HELP = "<help>";
// Argument 0 in full, as the hint after an unknown option shows it. The help screen shows the file
// name part instead, which help_text() works out without this token.
const std::string ARGUMENT_ZERO = "<argv0>";

// The build date differs from build to build; its form is checked where it
// is replaced by this.
const std::string DATE = "<date>";
// Works the other way round from the tokens above: expand() does not touch it. normalised_error()
// rewrites a well-formed timing line in the actual output to this exact text, so a table can
// append TIMING as it stands. A timing line of another form stays as printed and fails the
// comparison.
const std::string TIMING = "Operation took <seconds> second(s).\n";

// After a line that names a file "-", which a list reads as standard input.
const std::string FILE_NAMED_DASH =
    "WARNING: A file named \"-\" is read back as standard input; name it \"./-\" in lists\n";

// The order of the two names belongs to the message and not to the command line: the table expects
// this same text for "--base64 --base85" and for "--base85 --base64".
const std::string FORMAT_CONFLICT = "Error: Options \"--base64\" and \"--base85\" are mutually exclusive!\n";
const std::string BASE64_CONFLICT = "Error: Options \"--base64\" and \"--lower-case\" are mutually exclusive!\n";
const std::string BASE85_CONFLICT = "Error: Options \"--base85\" and \"--lower-case\" are mutually exclusive!\n";

// Holds two placeholders, so the result has to pass through expand() before it is compared. The
// argument appears as typed, capitals and value included: "--Frob" and "--short=1" are quoted
// unchanged, although known option names ignore letter case.
std::string unknown_option(const std::string& argument)
{
    return BANNER + "Error: Specified option \"" + argument + "\" is unknown!\nType \"" + ARGUMENT_ZERO +
           " --help\" for a list of available options...\n";
}

// Reads settings.platform_name, so it may be called only once the settings are loaded; expand()
// calls it while a test runs. DATE goes into the expected text here, and normalised_error() puts
// the same token into the actual text.
std::string banner_text()
{
    return "Quenvar v2.00, " + settings.platform_name + " [" + DATE + "]\n" +
           "Copyright (c) 2026 The Quenvar Developers. Released under the MIT license.\n\n";
}

// Takes what follows the last slash or backslash, on every system alike. "C:\bin\quenvar.exe"
// gives "quenvar.exe", "bin/sub\quenvar" gives "quenvar", and "tools/" gives an empty name.
// Without a separator the path is returned whole.
std::string program_name(const std::string& path)
{
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// The full help screen, compared byte for byte, so a change to the program's option texts needs
// the same change here. Just the usage line varies, through program_name(). A trailing separator
// in argument 0 leaves that name empty, and two blanks then stand side by side where it would be.
std::string help_text(const std::string& argument_zero)
{
    return "Usage:\n"
           "   " + program_name(argument_zero) + " [OPTIONS] [<FILE_1> <FILE_2> ... <FILE_N>]\n\n"
           "Options:\n"
           "   --keep-going  Try to proceed with the remaining files, if a file has failed\n"
           "   --short       Print the digest in short format (no file names)\n"
           "   --lower-case  Print the digest in lower-case letters (default: upper-case)\n"
           "   --base64      Print the digest in Base64 format (default: Hex format)\n"
           "   --base85      Print the digest in Base85 format (default: Hex format)\n"
           "   --help        Print help screen and exit\n"
           "   --version     Print program version and exit\n"
           "   --self-test   Run self-test and exit\n"
           "   --stress      Enable stress test mode; strings are read from the input file\n"
           "   --check       Read digests from the input files and verify them (- is stdin)\n"
           "   --quiet       With --check: print no line for a file that is OK\n"
           "   --status      With --check: print nothing; the exit status tells the result\n"
           "   --strict      With --check: improperly formatted lines make the check fail\n"
           "   --warn        With --check: warn about each improperly formatted line\n"
           "   --ignore-missing\n"
           "                 With --check: pass over listed files that do not exist\n"
           "   --zero        End each result line with NUL, not a line feed; read lists so\n"
           "   --tag         Print tagged digest lines: QUENVAR384 (NAME) = DIGEST\n"
           "   --jobs[=N]    Use N threads to digest or check (default: one per processor)\n"
           "   --recursive   Digest every file in the tree of each directory named\n"
           "   --progress    Show a status line while standard error is a terminal\n"
           "   --benchmark   Measure the overall time required for the operation\n\n"
           "If *no* input file is specified, data is read from the standard input (stdin)\n";
}

// Replaces in place and goes on searching behind the inserted text. That step matters where the
// new text contains the old one: turning "\n" into "\r\n" in "a\nb" finds position 1, inserts two
// characters and resumes at 3. Resuming at 1 would find the same line feed again without end. The
// search text must not be empty, because an empty string is found at every position and the loop
// would not finish.
void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// Works on its own copy, so the table row stays as written. A text without placeholders comes back
// unchanged, which lets expected standard output pass through here too. Argument 0 is a parameter
// and not read from the settings, because the ArgumentZero tests choose their own.
std::string expand(std::string expected, const std::string& argument_zero)
{
    replace_all(expected, BANNER, banner_text());
    replace_all(expected, HELP, help_text(argument_zero));
    replace_all(expected, ARGUMENT_ZERO, argument_zero);
    return expected;
}

// ---------------------------------------------------------------------------
// What the program printed, with only the differences that are allowed

// Windows text streams end every line with CR LF; that, and nothing else,
// is undone.
std::string without_carriage_returns(std::string text, const char* stream)
{
    // The line feeds are counted before the replacement, as the number of carriage returns that
    // have to disappear. Lines that end in NUL, as with --zero, hold no line feed and so add
    // nothing to the count.
    const auto line_ends = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const std::size_t size_before = text.size();
    replace_all(text, "\r\n", "\n");
    // The text shrinks by one byte for each CR LF undone, so the shrinkage must equal the line
    // feeds. "a\r\nb\r\n" has 2 and shrinks from 6 to 4, which passes; "a\r\nb\n" has 2 but
    // shrinks from 5 to 4, which fails. An EXPECT is needed because an ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_EQ(size_before - text.size(), line_ends) << "a line on standard " << stream << " ends without CR";
    return text;
}

// Compares with the ASCII range directly. Unlike std::isdigit it does not depend on the locale and
// accepts a negative char, which the bytes of a UTF-8 name can be.
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A shape of text: '#' stands for one or more decimal digits, '@' for one
// digit, '?' for any one character; everything else stands for itself.
bool matches(std::string_view text, std::string_view shape)
{
    // The shape has to cover the whole text: once it is used up, any character left over means no
    // match. A text with trailing output after the expected line is refused for that reason.
    if (shape.empty())
        return text.empty();
    // A run of digits may have to be shared with what follows in the shape, so one length is not
    // enough. For "12" against "#@" the run is 2 long; taking both leaves nothing for '@', and
    // taking one leaves "2", which fits.
    if (shape.front() == '#') {
        std::size_t digits = 0;
        while (digits < text.size() && is_digit(text[digits]))
            ++digits;
        // Tries the longest run first and gives back one digit at a time. It stops before zero, so
        // '#' needs at least one digit: "Operation took .5" does not fit "#.@".
        for (std::size_t n = digits; n > 0; --n)
            if (matches(text.substr(n), shape.substr(1)))
                return true;
        return false;
    }
    // Shape is left but the text is used up. This has to come before the next test, which reads
    // the first character of the text.
    if (text.empty())
        return false;
    // '?' accepts any character, a line feed included. The three signs have no escape, so a shape
    // cannot ask for a literal '#', '@' or '?'.
    const bool fits = shape.front() == '?' || (shape.front() == '@' ? is_digit(text.front())
                                                                     : shape.front() == text.front());
    if (!fits)
        return false;
    // Recurses once per character, which suits the short banners, error lines and version screens
    // compared here. The views are narrowed without copying the text.
    return matches(text.substr(1), shape.substr(1));
}

// The compiler's date form, e.g. "Dec 22 2026" or "Jan  5 2027".
const std::string BUILD_DATE_SHAPE = "??? ?@ @@@@";

// The banner's build date, on the first line, becomes DATE; every timing
// line gets TIMING's placeholder for its seconds.
std::string normalised_error(std::string text)
{
    // If there is no line feed this is npos. The search after it then covers the whole text, and
    // the condition below turns the case down, leaving the text as it was.
    const std::size_t first_line_end = text.find('\n');
    // Searches backwards from the end of the first line, so the last " [" of the banner is found
    // and a bracket in a later line is not mistaken for it.
    const std::size_t date_start = text.rfind(" [", first_line_end);
    // Both npos tests must stand before matches(), since substr with a start of npos would throw.
    // In "Quenvar v2.00, Windows-x86 [Dec 22 2026]" the blank and bracket start at 26 and the line
    // feed is at 40: the date begins at 28 and is 40 - 1 - 28 = 11 characters long. A date of
    // another form is left in place, and the comparison with the expected banner then shows it.
    if (text.rfind("Quenvar v", 0) == 0 && first_line_end != std::string::npos && date_start != std::string::npos &&
        matches(std::string_view(text).substr(date_start, first_line_end - date_start), " [" + BUILD_DATE_SHAPE + "]"))
        text.replace(date_start + 2, first_line_end - 1 - (date_start + 2), DATE);

    const std::string start = "Operation took ";
    for (std::size_t at = 0; (at = text.find(start, at)) != std::string::npos;) {
        const std::size_t end = text.find('\n', at);
        // The length takes in the line feed, since the shape ends with one. A last line without a
        // line feed runs to the end of the text, does not fit the shape and is left unchanged.
        const std::size_t length = (end == std::string::npos ? text.size() : end + 1) - at;
        // Demands exactly one digit after the point: "12.3 second(s)." is replaced and "12.34
        // second(s)." is not. The number of decimals is thereby checked although the time itself
        // is not.
        if (matches(std::string_view(text).substr(at, length), start + "#.@ second(s).\n"))
            text.replace(at, length, TIMING);
        // TIMING begins with the searched words too, so the position has to move past them.
        // Otherwise the line just replaced would be found again and the loop would not end.
        at += start.size();
    }
    return text;
}

// What a test compares: both streams after normalisation, and exit status and signal kept apart,
// so a killed process can be told from one that exited. run_program() fills the members by
// position, so their order matters.
struct Outcome {
    std::string output;
    std::string error;
    int status;
    int signal;
};

// Tests fill this by position, mostly with the first five members as in {arguments, input, "", "",
// ""}. New members belong at the end with a default: since most are strings, one inserted earlier
// would shift the values without a compile error. The fifth place picks argument 0, the seventh
// merges the two streams.
struct Invocation {
    std::vector<std::string> arguments;
    std::string input;
    std::string input_path;
    std::string output_path;
    std::string argument_zero;   // natively only: what the program sees as argument 0
    std::string error_path{};    // when set, standard error goes here uncaptured
    bool error_to_output = false;   // standard error shares standard output, in the order written
};

// The one way the tests here start the program. It turns an Invocation into a ProcessRequest, runs
// it and hands back the texts with just the allowed differences removed, so the tests can compare
// for equality.
Outcome run_program(const Invocation& invocation)
{
    ProcessRequest request;
    // Without a launcher the file to start and argument 0 are separate choices: the file stays
    // settings.program even when a test makes up another argument 0. An empty argument_zero means
    // the program's own path.
    if (settings.launcher.empty()) {
        request.file = settings.program;
        request.arguments.push_back(invocation.argument_zero.empty() ? settings.program
                                                                     : invocation.argument_zero);
    } else {
        // The launcher is both the file started and its own argument 0, with the program as its
        // first real argument. invocation.argument_zero has no effect on this path, which is why
        // the ArgumentZero tests skip themselves when a launcher is set.
        request.file = settings.launcher;
        request.arguments = {settings.launcher, settings.program};
    }
    // Appended after the branch above, so the case's arguments follow the program's path in both
    // ways of starting it.
    request.arguments.insert(request.arguments.end(), invocation.arguments.begin(), invocation.arguments.end());
    // The program runs inside the fixture folder, so the tables can use bare names such as
    // alpha.txt and expect the same bare names in results and errors.
    request.working_directory = settings.work.string();
    request.input = invocation.input;
    request.input_path = invocation.input_path;
    request.output_path = invocation.output_path;
    request.error_path = invocation.error_path;
    request.error_to_output = invocation.error_to_output;
    ProcessResult result = run_process(request);
    // Has to happen before normalised_error(): the banner and timing shapes expect a bare "\n",
    // and a remaining CR before it would keep both from matching. Output sent to a file by
    // output_path does not pass through here, so a list made by the Windows program keeps the line
    // ends it was written with.
    if (settings.windows_program) {
        result.output = without_carriage_returns(result.output, "output");
        result.error = without_carriage_returns(result.error, "error");
    }
    return {result.output, normalised_error(result.error), result.exit_status, result.signal};
}

// ---------------------------------------------------------------------------
// Fixtures: made in a fresh folder for each run of the suite

// Byte i is i mod 251: no period divides the block size, so a block that is
// lost, repeated or reordered changes the digest.
std::string counting_bytes(std::size_t count)
{
    // For example, 8192 is 32 * 251 + 160, so the second block of 8192 bytes starts with 160 and
    // not with 0. Swapping the two blocks, or reading one twice, therefore gives other bytes.
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// CR LF, Ctrl-Z and NUL must reach the digest unchanged.
const std::string STANDARD_INPUT = std::string("first line\r\nCtrl-Z \x1a then NUL ") + '\0' + " and \xff\n";

const std::string ALPHA = "alpha\n";
const std::string GAMMA = "gamma\n";
// Differs from STANDARD_INPUT on purpose: both are shown under the name "-", and the digest alone
// tells whether the program read the file of that name or its standard input.
const std::string DASH = "a file called -\n";
const std::string UNICODE_TEXT = "unicode\n";
const std::string PERCENT_TEXT = "percent\n";
const std::string LATIN1_TEXT = "latin-1\n";

// U+00FC, U+00DF, U+65E5, U+672C and U+1F335 (a pair of surrogates in UTF-16).
const std::string UNICODE_NAME = "gr\xc3\xbc\xc3\x9f-\xe6\x97\xa5\xe6\x9c\xac-\xf0\x9f\x8c\xb5.txt";
// Valid printf conversions in a name. Should the program use a name as a format string, these
// would read arguments that were not passed, and %n would write through one.
const std::string PERCENT_NAME = "100%s %n %ls.txt";
// A lone Latin-1 byte: a name that is not UTF-8 at all.
const std::string LATIN1_NAME = "latin-\xe9.txt";
const std::string DIRECTORY = "folder";
// Names that a line-feed-terminated list cannot hold (POSIX only: Windows
// forbids both characters in names), and one whose backslash is a separator
// on Windows.
const std::string LINE_FEED_NAME = "line\nbreak.txt";
// The CR is the last character of the name, just where it looks like half of a CR LF line end. A
// reader that strips it finds no such file.
const std::string CARRIAGE_RETURN_NAME = "carriage\r";
const std::string BACKSLASH_NAME = "back\\slash.txt";
const std::string LINE_BREAK_TEXT = "line break\n";

// Texts for the stress test: CR LF line ends, a repeated line, Ctrl-Z.
const std::string CRLF_LINES = "one\r\ntwo\r\n\r\nthree";
// The repeated line is the collision that the stress cases expect: with it the run ends with
// status 1, with --keep-going or without.
const std::string SAME_LINES = "same\nsame\nother\n";
// Four different lines, one of them empty, so a plain stress run succeeds and an empty line is
// part of it.
const std::string PLAIN_LINES = "first\nsecond\n\nthird\n";
// Ctrl-Z stands in the middle of the second line, so a reader that stops there leaves the partial
// line "at " and loses the third line altogether.
const std::string CTRL_Z_LINES = "before\nat \x1a end\nafter\n";

struct FixtureFile {
    std::string name;
    std::string bytes;
};

// The list is built at the first call and kept. list.sums holds a hex line and a Base85 line, so
// the cases that use it also show that each line's encoding is recognised by itself. Files whose
// names Windows cannot hold are listed for every run; the table rows that use them carry a skip
// reason.
const std::vector<FixtureFile>& fixture_files()
{
    static const std::vector<FixtureFile> files = {
        {"alpha.txt", ALPHA},
        {"gamma.txt", GAMMA},
        {"-", DASH},
        {"empty.bin", ""},
        {"8191.bin", counting_bytes(8191)},
        {"8192.bin", counting_bytes(8192)},
        {"8193.bin", counting_bytes(8193)},
        {"100000.bin", counting_bytes(100000)},
        {UNICODE_NAME, UNICODE_TEXT},
        {PERCENT_NAME, PERCENT_TEXT},
        {LATIN1_NAME, LATIN1_TEXT},
        {"crlf.txt", CRLF_LINES},
        {"same.txt", SAME_LINES},
        {"lines.txt", PLAIN_LINES},
        {"ctrl-z.txt", CTRL_Z_LINES},
        {"name with  spaces.txt", ALPHA + GAMMA},
        {"list.sums", line(ALPHA, "alpha.txt") + line(GAMMA, "gamma.txt", Form::Base85)},
        {LINE_FEED_NAME, LINE_BREAK_TEXT},
        {CARRIAGE_RETURN_NAME, LINE_BREAK_TEXT},
        {BACKSLASH_NAME, LINE_BREAK_TEXT},
    };
    return files;
}

// Needs settings.work to exist. The tests share this folder and add files of their own, so two
// things must hold for all of them: the fixtures keep their content, and names such as
// missing.txt, absent.txt, "--", "--short" and "2" stay absent, since the tables expect them to
// fail to open.
void make_fixtures()
{
    for (const FixtureFile& file : fixture_files())
        write_file(settings.work / file.name, file.bytes);
    // Stays empty: the case recursive_empty_folder expects no output at all from it.
    fs::create_directory(settings.work / DIRECTORY);
}

// ---------------------------------------------------------------------------
// The table

struct Case {
    // Becomes part of the GoogleTest name, so it may hold only letters, digits and underscores and
    // has to be unique within its table.
    std::string name;
    std::vector<std::string> arguments;
    std::string input;
    std::string output;
    std::string error;   // may hold BANNER, HELP and ARGUMENT_ZERO
    int status;
    // Rows that run everywhere leave this out. When it is set, the row is skipped for a Windows
    // program and the text is given as the reason; elsewhere the row runs as usual.
    const char* windows_skip_reason = nullptr;
};

// The main table. Its rows also fix which complaint wins when several apply: an unknown option
// before a conflict, and the clash of --base64 with --base85 before either one's clash with
// --lower-case. Of several modes the last one counts, so "--version --help" shows the help. Errors
// in the command line are reported even beside --help.
std::vector<Case> cases()
{
    // Shared by the rows on failing inputs. Those rows set the rule for the status: without
    // --keep-going the first failure ends the run with 1; with it the status is 0 as long as one
    // input succeeded, and 1 when none did.
    const std::string missing = open_error("missing.txt");
    // Row order is name, arguments, standard input, expected standard output, expected standard
    // error, status and, where needed, the skip reason. Expected digests are computed by line()
    // and short_line() from the same constants that the fixtures are written from, so changing a
    // fixture text needs no change here.
    return {
        // Standard input and the output forms
        {"no_arguments_digest_standard_input", {}, STANDARD_INPUT, line(STANDARD_INPUT, "-"), "", 0},
        {"empty_standard_input", {}, "", line("", "-"), "", 0},
        {"short_alone_reads_standard_input", {"--short"}, STANDARD_INPUT, short_line(STANDARD_INPUT), "", 0},
        {"lower_case", {"--lower-case"}, STANDARD_INPUT, line(STANDARD_INPUT, "-", Form::Lower), "", 0},
        {"base64", {"--base64", "alpha.txt"}, "", line(ALPHA, "alpha.txt", Form::Base64), "", 0},
        {"base85", {"--base85", "alpha.txt"}, "", line(ALPHA, "alpha.txt", Form::Base85), "", 0},
        {"base64_twice", {"--base64", "--base64", "--short"}, STANDARD_INPUT,
         short_line(STANDARD_INPUT, Form::Base64), "", 0},
        {"base85_twice", {"--base85", "--short", "--base85"}, STANDARD_INPUT,
         short_line(STANDARD_INPUT, Form::Base85), "", 0},
        {"option_names_ignore_letter_case", {"--BASE64", "--Short"}, STANDARD_INPUT,
         short_line(STANDARD_INPUT, Form::Base64), "", 0},
        {"lower_case_in_capitals", {"--LOWER-CASE", "alpha.txt"}, "", line(ALPHA, "alpha.txt", Form::Lower), "", 0},

        // Where the options end
        {"double_dash_ends_the_options", {"--", "--short"}, STANDARD_INPUT, "", open_error("--short"), 1},
        {"double_dash_after_options", {"--short", "--", "alpha.txt"}, "", short_line(ALPHA), "", 0},
        {"second_double_dash_is_a_name", {"--", "--"}, "", "", open_error("--"), 1},
        {"lone_dash_is_a_file_name", {"-"}, STANDARD_INPUT, line(DASH, "-"), FILE_NAMED_DASH, 0},
        {"file_named_dash_warns_once_for_each_line", {"--", "-", "alpha.txt", "-"}, "",
         line(DASH, "-") + line(ALPHA, "alpha.txt") + line(DASH, "-"), FILE_NAMED_DASH + FILE_NAMED_DASH, 0},
        {"file_named_dash_by_path_does_not_warn", {"./-"}, "", line(DASH, "./-"), "", 0},
        {"file_named_dash_in_short_form_does_not_warn", {"--short", "-"}, "", short_line(DASH), "", 0},
        {"standard_input_does_not_warn", {}, DASH, line(DASH, "-"), "", 0},
        {"single_dash_option_is_a_name", {"-short"}, "", "", open_error("-short"), 1},
        {"option_after_a_name_is_a_name", {"alpha.txt", "--short"}, "", line(ALPHA, "alpha.txt"),
         open_error("--short"), 1},

        // Rejected command lines
        {"unknown_option_as_typed", {"--Frob"}, "", "", unknown_option("--Frob"), 1},
        {"unknown_option_after_a_mode", {"--help", "--frob"}, "", "", unknown_option("--frob"), 1},
        {"option_with_a_value_is_unknown", {"--short=1"}, "", "", unknown_option("--short=1"), 1},
        {"unknown_option_before_a_conflict", {"--base64", "--base85", "--x", "--lower-case"}, "", "",
         unknown_option("--x"), 1},
        {"format_conflict", {"--base64", "--base85"}, "", "", BANNER + FORMAT_CONFLICT, 1},
        {"format_conflict_reversed", {"--base85", "--base64"}, "", "", BANNER + FORMAT_CONFLICT, 1},
        {"format_conflict_repeated", {"--base64", "--base85", "--base64"}, "", "", BANNER + FORMAT_CONFLICT, 1},
        {"format_conflict_beside_help", {"--help", "--base64", "--base85"}, "", "", BANNER + FORMAT_CONFLICT, 1},
        {"format_conflict_beside_version", {"--base85", "--base64", "--version"}, "", "",
         BANNER + FORMAT_CONFLICT, 1},
        {"format_conflict_before_lower_case", {"--lower-case", "--base64", "--base85"}, "", "",
         BANNER + FORMAT_CONFLICT, 1},
        {"lower_case_with_base85", {"--lower-case", "--base85"}, "", "", BANNER + BASE85_CONFLICT, 1},
        {"lower_case_with_base64", {"--base64", "--lower-case"}, "", "", BANNER + BASE64_CONFLICT, 1},
        {"lower_case_conflict_beside_help", {"--base64", "--lower-case", "--help"}, "", "",
         BANNER + BASE64_CONFLICT, 1},
        {"lower_case_conflict_beside_version", {"--version", "--lower-case", "--base85"}, "", "",
         BANNER + BASE85_CONFLICT, 1},
        {"benchmark_not_after_an_option_error", {"--benchmark", "--frob"}, "", "", unknown_option("--frob"), 1},

        // The help screen
        {"help", {"--help"}, "", "", BANNER + HELP, 0},
        {"help_ignores_inputs", {"--help", "missing.txt"}, STANDARD_INPUT, "", BANNER + HELP, 0},
        {"version_then_help_shows_help", {"--version", "--help"}, "", "", BANNER + HELP, 0},
        {"help_is_not_timed", {"--benchmark", "--help"}, "", "", BANNER + HELP, 0},

        // Several inputs
        {"stop_at_the_first_failure", {"alpha.txt", "missing.txt", "gamma.txt"}, "", line(ALPHA, "alpha.txt"),
         missing, 1},
        {"keep_going_past_a_failure", {"--keep-going", "alpha.txt", "missing.txt", "gamma.txt"}, "",
         line(ALPHA, "alpha.txt") + line(GAMMA, "gamma.txt"), missing, 0},
        {"keep_going_last_input_fails", {"--keep-going", "alpha.txt", "missing.txt"}, "",
         line(ALPHA, "alpha.txt"), missing, 0},
        {"keep_going_every_input_missing", {"--keep-going", "missing.txt", "absent.txt"}, "", "",
         missing + open_error("absent.txt"), 1},
        {"short_lines_in_order", {"--short", "gamma.txt", "alpha.txt"}, "", short_line(GAMMA) + short_line(ALPHA),
         "", 0},

        // Sizes around the read block
        {"empty_file", {"empty.bin"}, "", line("", "empty.bin"), "", 0},
        {"one_byte_short_of_a_block", {"8191.bin"}, "", line(counting_bytes(8191), "8191.bin"), "", 0},
        {"exactly_one_block", {"8192.bin"}, "", line(counting_bytes(8192), "8192.bin"), "", 0},
        {"one_byte_past_a_block", {"8193.bin"}, "", line(counting_bytes(8193), "8193.bin"), "", 0},
        {"many_blocks", {"100000.bin"}, "", line(counting_bytes(100000), "100000.bin"), "", 0},

        // Names are shown as typed and never read as formats
        {"unicode_file_name", {UNICODE_NAME}, "", line(UNICODE_TEXT, UNICODE_NAME), "", 0},
        {"missing_unicode_file_name", {"n\xc3\xa4me-\xf0\x9f\x8c\xb5.txt"}, "", "",
         open_error("n\xc3\xa4me-\xf0\x9f\x8c\xb5.txt"), 1},
        {"file_name_with_conversions", {PERCENT_NAME}, "", line(PERCENT_TEXT, PERCENT_NAME), "", 0},
        {"missing_file_name_with_conversions", {"%n%s%ls.txt"}, "", "", open_error("%n%s%ls.txt"), 1},
        {"file_name_not_utf8", {LATIN1_NAME}, "", line(LATIN1_TEXT, LATIN1_NAME), "", 0,
         "Windows names are UTF-16; a byte that is not UTF-8 has no name there"},

        // Timing
        {"benchmark_after_the_work", {"--benchmark", "alpha.txt"}, "", line(ALPHA, "alpha.txt"), TIMING, 0},
        {"benchmark_after_a_failure", {"--benchmark", "missing.txt", "alpha.txt"}, "", "", missing + TIMING, 1},

        // A read that fails after a successful open
        {"read_error", {"/proc/self/mem"}, "", "", "Error: File \"/proc/self/mem\" encountered an I/O error!\n", 1},
    };
}

// Failures name the case instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* stream)
{
    *stream << c.name;
}

// Has no state of its own. One test body serves all the tables, and each INSTANTIATE_TEST_SUITE_P
// adds a table under its own prefix, which therefore must not be used twice for this class.
class CommandLineCase : public testing::TestWithParam<Case> {};

// Runs one row and checks everything the process gave back. EXPECT is used throughout, so a single
// run reports a wrong text and a wrong status together.
TEST_P(CommandLineCase, ExactOutputsAndStatus)
{
    const Case& c = GetParam();
    // Both parts are needed: a reason alone does not skip a row, and on other systems it is
    // ignored.
    if (settings.windows_program && c.windows_skip_reason)
        GTEST_SKIP() << c.windows_skip_reason;
    // Neither a path nor an argument 0 is given, so input comes from the row's string and both
    // streams are captured.
    const Outcome run = run_program({c.arguments, c.input, "", "", ""});
    // Standard output goes through expand() as well, although the tables put their placeholders in
    // the standard error column; for a text without them this changes nothing.
    EXPECT_EQ(run.output, expand(c.output, settings.argument_zero));
    EXPECT_EQ(run.error, expand(c.error, settings.argument_zero));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.signal, 0);
}

// GoogleTest calls cases() when it registers the tests, and the lambda takes the test name from
// the row, so a failure reads as "lower_case" and not as an index.
INSTANTIATE_TEST_SUITE_P(Table, CommandLineCase, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The stress test and the self-test

// What the stress test prints after the banner for the lines it reads.
std::string stress_report(const std::string& bytes, bool named_file, bool keep_going = false)
{
    // The model works out the expected report independently of the program. named_file tells it
    // how the bytes reach the program, because a file opened by name and standard input are read
    // differently: CRLF_LINES loses its CRs by name and keeps them through standard input. The
    // report belongs to standard error, behind the banner.
    return BANNER + model::expected_report(model::processed_lines(bytes, named_file), keep_going);
}

// Names neither the file nor an errno, unlike open_error(); the same text is expected for a
// missing file and for a directory.
const std::string STRESS_OPEN_FAILED = "Error: Failed to open specified input file for reading!\n";

// The expected output column is empty in all rows, because the stress report goes to standard
// error. A collision gives status 1 with --keep-going too; the option affects the report, not the
// verdict. Names after the first are not opened, so missing.txt in second place causes no error.
std::vector<Case> stress_cases()
{
    return {
        {"stress_named_file_reads_crlf_as_lf", {"--stress", "crlf.txt"}, "", "", stress_report(CRLF_LINES, true), 0},
        {"stress_standard_input_keeps_cr", {"--stress"}, CRLF_LINES, "", stress_report(CRLF_LINES, false), 0},
        {"stress_empty_standard_input", {"--stress"}, "", "", stress_report("", false), 0},
        {"stress_reads_only_the_first_name", {"--stress", "lines.txt", "missing.txt"}, "", "",
         stress_report(PLAIN_LINES, true), 0},
        {"stress_collision_stops", {"--stress", "same.txt"}, "", "", stress_report(SAME_LINES, true), 1},
        {"stress_collision_keep_going", {"--keep-going", "--stress", "same.txt"}, "", "",
         stress_report(SAME_LINES, true, true), 1},
        {"stress_short_changes_nothing_and_is_timed", {"--stress", "--short", "--benchmark", "lines.txt"}, "", "",
         stress_report(PLAIN_LINES, true) + TIMING, 0},
        {"stress_missing_file", {"--stress", "missing.txt"}, "", "", BANNER + STRESS_OPEN_FAILED, 1},
        {"stress_directory", {"--stress", DIRECTORY}, "", "", BANNER + STRESS_OPEN_FAILED, 1},
        {"stress_missing_file_timed", {"--benchmark", "--stress", "missing.txt"}, "", "",
         BANNER + STRESS_OPEN_FAILED + TIMING, 1},
    };
}

INSTANTIATE_TEST_SUITE_P(Stress, CommandLineCase, testing::ValuesIn(stress_cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The text-mode read of Windows ends a named file at Ctrl-Z; elsewhere the
// byte is text like any other.
TEST(StressTest, CtrlZInANamedFile)
{
    const Outcome run = run_program({{"--stress", "ctrl-z.txt"}, "", "", "", ""});
    // For the Windows program the expected text is cut in front of Ctrl-Z: the byte is at index
    // 10, which leaves "before\nat ", a last line without a line end. Elsewhere the model gets the
    // full text.
    const std::string text = settings.windows_program ? CTRL_Z_LINES.substr(0, CTRL_Z_LINES.find('\x1a'))
                                                      : CTRL_Z_LINES;
    EXPECT_EQ(run.error, expand(stress_report(text, true), settings.argument_zero));
    EXPECT_EQ(run.status, 0);
}

// One line for each digest in SELF_TEST_DIGESTS, in that order, then an empty line and the closing
// message. The form follows the output options, so --base64 and the others change this report as
// they change normal results.
std::string self_test_report(Form form)
{
    std::string text = BANNER;
    for (const auto& digest : SELF_TEST_DIGESTS)
        text += encoded(digest, form) + " - OK\n";
    return text + "\nSelf-test completed successfully :-)\n";
}

// The list is named as the program shows it: "<STDIN>" for standard input, also when it is asked
// for as "-", and the path as typed for a file, such as "./-".
std::string no_entries(const std::string& list)
{
    return "Error: No properly formatted digest line found in \"" + list + "\"!\n";
}

const std::string DASH_HOLDS_THE_LIST =
    "WARNING: \"-\" cannot be read: the list itself is read from standard input\n";

// Lists of digests made earlier, checked again.
std::vector<Case> check_cases()
{
    // Two entries in two encodings, hex and Base85, so a reader that settles on the first line's
    // encoding fails on the second.
    const std::string list = line(ALPHA, "alpha.txt") + line(GAMMA, "gamma.txt", Form::Base85);
    const std::string results = "alpha.txt: OK\ngamma.txt: OK\n";
    // The three summary warnings come in a fixed order at the end: malformed lines, unreadable
    // files, mismatches. The row check_every_problem_counted has all of them at once. Malformed
    // lines alone leave the status at 0; the other two make it 1.
    const std::string malformed = "WARNING: 2 line(s) improperly formatted\n";
    const std::string one_malformed = "WARNING: 1 line(s) improperly formatted\n";
    const std::string unreadable = "WARNING: 1 listed file(s) could not be read\n";
    const std::string mismatched = "WARNING: 1 computed digest(s) did NOT match\n";
    // The same list as an editor on Windows would save it. The results must be those of the plain
    // list, so the CR may not end up in a file name.
    std::string crlf_list = list;
    replace_all(crlf_list, "\n", "\r\n");
    // An empty line is passed over without being counted: "junk", an empty line and a digest
    // without a name make 2 malformed lines, not 3. A hex digest cut to 64 or 60 characters has to
    // count as malformed and not pass for a digest in another encoding. A list without one good
    // line is an error of its own, even when another list beside it is fine.
    return {
        {"check_list_from_standard_input", {"--check"}, list, results, "", 0},
        {"check_crlf_list", {"--check"}, crlf_list, results, "", 0},
        {"check_changed_file", {"--check"}, line(GAMMA, "alpha.txt") + line(GAMMA, "gamma.txt"),
         "alpha.txt: FAILED\ngamma.txt: OK\n", mismatched, 1},
        {"check_missing_file", {"--check"}, line(ALPHA, "missing.txt") + line(ALPHA, "alpha.txt"),
         "missing.txt: FAILED open or read\nalpha.txt: OK\n", open_error("missing.txt") + unreadable, 1},
        {"check_malformed_lines_beside_good_ones", {"--check"},
         "junk\n" + line(ALPHA, "alpha.txt") + "\n" + short_line(GAMMA) + line(GAMMA, "gamma.txt", Form::Lower),
         results, malformed, 0},
        {"check_only_malformed_lines", {"--check"}, "junk\n" + short_line(ALPHA), "",
         no_entries("<STDIN>") + malformed, 1},
        {"check_empty_list", {"--check"}, "", "", no_entries("<STDIN>"), 1},
        {"check_empty_list_beside_a_good_one", {"--check", "list.sums", "empty.bin"}, "", results,
         no_entries("empty.bin"), 1},
        {"check_cut_hex_digest_is_malformed", {"--check"},
         line(ALPHA, "alpha.txt").substr(0, 64) + "  alpha.txt\n" + line(GAMMA, "alpha.txt").substr(0, 60) +
             "  alpha.txt\n" + line(GAMMA, "gamma.txt"),
         "gamma.txt: OK\n", malformed, 0},
        {"check_dash_in_a_list_from_standard_input", {"--check"}, line("", "-"), "-: FAILED open or read\n",
         DASH_HOLDS_THE_LIST + unreadable, 1},
        {"check_dash_reads_the_list_from_standard_input", {"--check", "-"}, list, results, "", 0},
        {"check_dash_list_among_files", {"--check", "list.sums", "-"}, list, results + results, "", 0},
        {"check_dash_list_with_a_dash_entry", {"--check", "-"}, line(ALPHA, "alpha.txt") + line("", "-"),
         "alpha.txt: OK\n-: FAILED open or read\n", DASH_HOLDS_THE_LIST + unreadable, 1},
        {"check_file_named_dash_by_path", {"--check", "./-"}, list, "", no_entries("./-") + one_malformed, 1},
        {"check_every_problem_counted", {"--check", "--keep-going"},
         "junk\n" + line(GAMMA, "alpha.txt") + line(ALPHA, "missing.txt") + "x  y\n" + line(GAMMA, "gamma.txt"),
         "alpha.txt: FAILED\nmissing.txt: FAILED open or read\ngamma.txt: OK\n",
         open_error("missing.txt") + malformed + unreadable + mismatched, 1},
        {"check_missing_list", {"--check", "missing.txt"}, "", "", open_error("missing.txt"), 1},
        {"check_timed", {"--benchmark", "--CHECK"}, list, results, TIMING, 0},
    };
}

INSTANTIATE_TEST_SUITE_P(Check, CommandLineCase, testing::ValuesIn(check_cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A NUL ends every result line and every list entry with --zero.
std::string zero_line(const std::string& bytes, const std::string& name)
{
    // The NUL is added as a char. Written as the string literal "\0" it would add nothing, because
    // a C string ends at its first NUL.
    return digest_text(bytes, Form::Upper) + "  " + name + '\0';
}

// Takes the option without its dashes. The message uses the lower-case spelling even when the
// option was typed in capitals, as in the row with --IGNORE-MISSING.
std::string only_with_check(const std::string& option)
{
    return BANNER + "Error: Option \"--" + option + "\" is only valid with \"--check\"!\n";
}

// --zero is named first whichever option came first on the command line.
std::string zero_conflict(const std::string& mode)
{
    return BANNER + "Error: Options \"--zero\" and \"--" + mode + "\" are mutually exclusive!\n";
}

const std::string LINE_BREAK_WARNING =
    "WARNING: A line break in the name above keeps this line from being read back; use \"--zero\" for such "
    "names\n";

// The options that scripts verify lists with, and lists for any name.
std::vector<Case> check_option_cases()
{
    const std::string list = line(ALPHA, "alpha.txt") + line(GAMMA, "gamma.txt", Form::Base85);
    const std::string results = "alpha.txt: OK\ngamma.txt: OK\n";
    // alpha.txt carries the digest of the other file and fails, while gamma.txt matches. The match
    // matters: with two files checked and none matching, the program would add its warning about a
    // list from another program.
    const std::string mismatch = line(GAMMA, "alpha.txt") + line(GAMMA, "gamma.txt");
    const std::string malformed = "WARNING: 1 line(s) improperly formatted\n";
    const std::string mismatched = "WARNING: 1 computed digest(s) did NOT match\n";
    const std::string unreadable = "WARNING: 1 listed file(s) could not be read\n";
    // Expected when --ignore-missing passed over all the files listed, so nothing was verified.
    // Without this error a list of absent files would look like a success. --status does not
    // silence it either.
    const std::string nothing_verified = "Error: No file listed in \"<STDIN>\" could be verified!\n";
    // Skip reason for the rows whose names hold a line feed or carriage return.
    const char* const windows_names = "Windows forbids line feeds and carriage returns in names";
    return {
        {"quiet_all_ok", {"--check", "--quiet", "list.sums"}, "", "", "", 0},
        {"quiet_with_a_mismatch", {"--QUIET", "--check"}, mismatch, "alpha.txt: FAILED\n", mismatched, 1},
        {"quiet_keeps_warnings", {"--check", "--quiet"}, "junk\n" + line(ALPHA, "missing.txt") + list,
         "missing.txt: FAILED open or read\n", open_error("missing.txt") + malformed + unreadable, 1},
        {"status_with_a_malformed_line", {"--check", "--status"}, "junk\n" + list, "", "", 0},
        {"status_with_a_mismatch_and_a_missing_file", {"--status", "--check"},
         mismatch + line(ALPHA, "missing.txt"), "", "", 1},
        {"status_with_warn_warns_of_nothing", {"--check", "--status", "--warn"}, "junk\n" + list, "", "", 0},
        {"status_still_reports_an_unreadable_list", {"--check", "--status", "missing.txt"}, "", "",
         open_error("missing.txt"), 1},
        {"status_still_reports_an_empty_list", {"--check", "--status"}, "", "", no_entries("<STDIN>"), 1},
        {"strict_with_a_malformed_line_beside_good_ones", {"--check", "--strict"}, "junk\n" + list, results,
         malformed, 1},
        {"strict_with_only_malformed_lines", {"--strict", "--check"}, "junk\n",  "",
         no_entries("<STDIN>") + malformed, 1},
        {"strict_with_well_formed_lines", {"--check", "--strict", "list.sums"}, "", results, "", 0},
        {"warn_names_list_and_line", {"--check", "--warn"}, "junk\n" + list + "\nx  y\n", results,
         "WARNING: \"<STDIN>\", line 1: improperly formatted digest line\n"
         "WARNING: \"<STDIN>\", line 5: improperly formatted digest line\n"
         "WARNING: 2 line(s) improperly formatted\n",
         0},
        {"warn_in_a_named_list", {"--check", "--warn", "./-"}, "", "",
         "WARNING: \"./-\", line 1: improperly formatted digest line\n" + no_entries("./-") + malformed, 1},
        {"ignore_missing_beside_present_files", {"--check", "--ignore-missing"}, line(ALPHA, "missing.txt") + list,
         results, "", 0},
        {"ignore_missing_where_all_are_missing", {"--check", "--ignore-missing"},
         line(ALPHA, "missing.txt") + line(GAMMA, "absent.txt"), "", nothing_verified, 1},
        {"ignore_missing_with_status_still_says_nothing_was_verified", {"--check", "--ignore-missing", "--status"},
         line(ALPHA, "missing.txt"), "", nothing_verified, 1},
        {"ignore_missing_still_reports_a_mismatch", {"--check", "--ignore-missing"},
         line(ALPHA, "missing.txt") + line(GAMMA, "alpha.txt"), "alpha.txt: FAILED\n", mismatched, 1},

        // --zero
        {"zero_digest_lines", {"--zero", "alpha.txt", "gamma.txt"}, "",
         zero_line(ALPHA, "alpha.txt") + zero_line(GAMMA, "gamma.txt"), "", 0},
        {"zero_short_line", {"--short", "--Zero"}, STANDARD_INPUT, digest_text(STANDARD_INPUT, Form::Upper) + '\0',
         "", 0},
        {"zero_check", {"--check", "--zero"}, zero_line(ALPHA, "alpha.txt") + zero_line(GAMMA, "gamma.txt"),
         std::string("alpha.txt: OK") + '\0' + "gamma.txt: OK" + '\0', "", 0},
        {"zero_check_keeps_a_carriage_return", {"--check", "--zero"}, zero_line(ALPHA, "alpha.txt\r"),
         std::string("alpha.txt\r: FAILED open or read") + '\0', open_error("alpha.txt\r") + unreadable, 1,
         windows_names},
        {"zero_check_reads_a_line_feed_list_as_one_entry", {"--check", "--zero"}, list,
         list.substr(2 * DIGEST_SIZE + 2) + ": FAILED open or read" + '\0',
         open_error(list.substr(2 * DIGEST_SIZE + 2)) + unreadable, 1, windows_names},
        {"line_feed_name_warns", {LINE_FEED_NAME, "alpha.txt"}, "",
         line(LINE_BREAK_TEXT, LINE_FEED_NAME) + line(ALPHA, "alpha.txt"), LINE_BREAK_WARNING, 0, windows_names},
        {"carriage_return_name_warns", {CARRIAGE_RETURN_NAME}, "", line(LINE_BREAK_TEXT, CARRIAGE_RETURN_NAME),
         LINE_BREAK_WARNING, 0, windows_names},
        {"line_feed_name_with_zero_does_not_warn", {"--zero", LINE_FEED_NAME}, "",
         zero_line(LINE_BREAK_TEXT, LINE_FEED_NAME), "", 0, windows_names},
        {"line_feed_name_in_short_form_does_not_warn", {"--short", LINE_FEED_NAME}, "", short_line(LINE_BREAK_TEXT),
         "", 0, windows_names},
        {"zero_file_named_dash_warns", {"--zero", "-"}, "", zero_line(DASH, "-"), FILE_NAMED_DASH, 0},

        // Outside check mode
        {"quiet_without_check", {"--quiet", "alpha.txt"}, "", "", only_with_check("quiet"), 1},
        {"status_without_check", {"--status"}, STANDARD_INPUT, "", only_with_check("status"), 1},
        {"strict_with_stress", {"--stress", "--strict", "lines.txt"}, "", "", only_with_check("strict"), 1},
        {"warn_with_self_test", {"--warn", "--self-test"}, "", "", only_with_check("warn"), 1},
        {"ignore_missing_with_help", {"--help", "--IGNORE-MISSING"}, "", "", only_with_check("ignore-missing"), 1},
        {"check_option_after_a_later_mode", {"--check", "--quiet", "--version"}, "", "", only_with_check("quiet"), 1},
        {"zero_with_stress", {"--zero", "--stress", "lines.txt"}, "", "", zero_conflict("stress"), 1},
        {"zero_with_self_test", {"--self-test", "--zero"}, "", "", zero_conflict("self-test"), 1},
    };
}

INSTANTIATE_TEST_SUITE_P(CheckOptions, CommandLineCase, testing::ValuesIn(check_option_cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The form that --tag prints, with the name in brackets before the digest. The name is not escaped
// here; rows that need an escaped one write it out and prepend the backslash.
std::string tagged_line(const std::string& bytes, const std::string& name, Form form = Form::Upper)
{
    return "QUENVAR384 (" + name + ") = " + digest_text(bytes, form) + "\n";
}

// For --tag --short together with --check the message names check, so that conflict is looked for
// before the one with --short.
std::string tag_conflict(const std::string& other)
{
    return BANNER + "Error: Options \"--tag\" and \"--" + other + "\" are mutually exclusive!\n";
}

// Lists in the forms that other tools' users have, each line in another
// form and another encoding; and the tagged lines of --tag.
std::vector<Case> list_form_cases()
{
    const std::string hex = digest_text(ALPHA, Form::Upper);
    // Mixes separators, encodings, comments, leading blanks, escapes and tags in one list. The
    // order of the first entries matters: the first digest line has two characters, " *", before
    // its name. Were the line with the single blank first, the whole list would be read as a
    // one-blank list and a later "*" would become part of a name.
    const std::string every_form =
        "# made by hand\n"
        "\n" +
        digest_text(ALPHA, Form::Lower) + " *alpha.txt\n" +
        digest_text(GAMMA, Form::Base64) + " gamma.txt\n" +
        digest_text(ALPHA + GAMMA, Form::Base85) + "\tname with  spaces.txt\n" +
        "  \t" + digest_text(UNICODE_TEXT, Form::Upper) + "  " + UNICODE_NAME + "\n" +
        "  # indented comment\n" +
        "\\" + digest_text(GAMMA, Form::Lower) + " *gamma.txt\n" +
        tagged_line(ALPHA, "alpha.txt", Form::Base85) + tagged_line(GAMMA, "gamma.txt", Form::Lower) +
        "  " + tagged_line(PERCENT_TEXT, PERCENT_NAME, Form::Base64) +
        "\\" + tagged_line("", "empty.bin");
    // Repeats the mixed list with CR LF. The conversion runs over the finished text, so comments
    // and tagged lines get the new line end as well.
    std::string crlf_form = every_form;
    replace_all(crlf_form, "\n", "\r\n");
    // Nine results for nine entries, in list order; comments and the empty line yield nothing.
    // gamma.txt appears three times because three lines in different forms name it.
    const std::string every_result = "alpha.txt: OK\ngamma.txt: OK\nname with  spaces.txt: OK\n" + UNICODE_NAME +
                                     ": OK\ngamma.txt: OK\nalpha.txt: OK\ngamma.txt: OK\n" + PERCENT_NAME +
                                     ": OK\nempty.bin: OK\n";
    const std::string malformed = "WARNING: 1 line(s) improperly formatted\n";
    const char* const windows_names = "Windows forbids line feeds and carriage returns in names";
    return {
        {"check_every_form_strictly", {"--check", "--strict", "--warn"}, every_form, every_result, "", 0},
        {"check_every_form_with_crlf", {"--check", "--strict"}, crlf_form, every_result, "", 0},
        {"check_commented_list_strictly", {"--check", "--strict"},
         "# made with quenvar\n" + line(ALPHA, "alpha.txt") + "#\n", "alpha.txt: OK\n", "", 0},
        {"check_tagged_mismatch", {"--check"}, tagged_line(GAMMA, "alpha.txt"), "alpha.txt: FAILED\n",
         "WARNING: 1 computed digest(s) did NOT match\n", 1},
        {"check_another_tag_is_malformed", {"--check", "--warn"},
         "SHA384 (alpha.txt) = " + hex + "\n" + tagged_line(GAMMA, "gamma.txt"), "gamma.txt: OK\n",
         "WARNING: \"<STDIN>\", line 1: improperly formatted digest line\n" + malformed, 0},
        {"check_unknown_escape_is_malformed", {"--check", "--strict"},
         "\\" + hex + "  alpha\\t.txt\n" + line(ALPHA, "alpha.txt"), "alpha.txt: OK\n", malformed, 1},
        {"check_only_comments", {"--check"}, "# nothing here\n#\n", "", no_entries("<STDIN>"), 1},
        {"check_escaped_line_feed", {"--check"}, "\\" + line(LINE_BREAK_TEXT, "line\\nbreak.txt"),
         LINE_FEED_NAME + ": OK\n", "", 0, windows_names},
        {"check_escaped_carriage_return_and_backslash", {"--check"},
         "\\" + tagged_line(LINE_BREAK_TEXT, "carriage\\r") + "\\" + line(LINE_BREAK_TEXT, "back\\\\slash.txt"),
         CARRIAGE_RETURN_NAME + ": OK\n" + BACKSLASH_NAME + ": OK\n", "", 0, windows_names},

        {"tag_lines", {"--tag", "alpha.txt", "gamma.txt"}, "",
         tagged_line(ALPHA, "alpha.txt") + tagged_line(GAMMA, "gamma.txt"), "", 0},
        {"tag_standard_input_in_base85", {"--TAG", "--base85"}, STANDARD_INPUT,
         tagged_line(STANDARD_INPUT, "-", Form::Base85), "", 0},
        {"tag_zero", {"--tag", "--zero", "--lower-case", "alpha.txt"}, "",
         "QUENVAR384 (alpha.txt) = " + digest_text(ALPHA, Form::Lower) + '\0', "", 0},
        {"tag_escapes_a_line_feed_and_does_not_warn", {"--tag", LINE_FEED_NAME, BACKSLASH_NAME}, "",
         "\\" + tagged_line(LINE_BREAK_TEXT, "line\\nbreak.txt") + tagged_line(LINE_BREAK_TEXT, BACKSLASH_NAME), "",
         0, windows_names},
        {"tag_zero_keeps_a_carriage_return", {"--tag", "--zero", CARRIAGE_RETURN_NAME}, "",
         "QUENVAR384 (" + CARRIAGE_RETURN_NAME + ") = " + digest_text(LINE_BREAK_TEXT, Form::Upper) + '\0', "", 0,
         windows_names},
        {"tag_with_short", {"--tag", "--short"}, "", "", tag_conflict("short"), 1},
        {"tag_with_check", {"--check", "--tag"}, "", "", tag_conflict("check"), 1},
        {"tag_with_short_and_check", {"--short", "--tag", "--check"}, "", "", tag_conflict("check"), 1},
        {"tag_with_self_test", {"--tag", "--self-test"}, "", "", tag_conflict("self-test"), 1},
        {"tag_with_stress", {"--stress", "--tag", "lines.txt"}, "", "", tag_conflict("stress"), 1},
        {"tag_beside_help", {"--tag", "--help"}, "", "", BANNER + HELP, 0},
    };
}

INSTANTIATE_TEST_SUITE_P(ListForms, CommandLineCase, testing::ValuesIn(list_form_cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

std::string utf16(const std::string& utf8, bool little_endian)
{
    return test_support::utf16_of(utf8, little_endian);
}

// Put in front of a list, these three bytes stand directly before the first digest and have to be
// skipped, or that line could not be read as a digest line.
const std::string UTF8_MARK = "\xEF\xBB\xBF";
// Printed when at least two files were checked and none matched. It comes before the summary
// warnings, and --quiet keeps it while --status drops it.
const std::string NO_MATCH = "WARNING: No digest in \"<STDIN>\" matched; was it made by another program?\n";

// Lists as editors and other tools write them: with a byte-order mark, in
// UTF-16, with a Base85 line that starts with `#`, and lists of another
// function's digests.
std::vector<Case> list_encoding_cases()
{
    // The wrong digest is on the first line on purpose. If the byte-order mark spoiled that line
    // it would count as malformed, which alone leaves the status at 0, and a changed file would go
    // unnoticed.
    const std::string tampered_first = line(GAMMA, "alpha.txt") + line(GAMMA, "gamma.txt", Form::Base64);
    const std::string mismatched = "WARNING: 1 computed digest(s) did NOT match\n";
    const std::string malformed = "WARNING: 1 line(s) improperly formatted\n";
    std::string crlf = line(ALPHA, "alpha.txt") + line(UNICODE_TEXT, UNICODE_NAME, Form::Base85);
    // Done before the conversion to UTF-16, so that CR and LF become two-byte units like the rest
    // of the text.
    replace_all(crlf, "\n", "\r\n");
    const std::string crlf_results = "alpha.txt: OK\n" + UNICODE_NAME + ": OK\n";
    // Begins with the non-ASCII name, so the NUL that ends an entry has to be recognised as a
    // whole UTF-16 unit and not as a zero byte within one.
    const std::string zero_list = zero_line(UNICODE_TEXT, UNICODE_NAME) + zero_line(ALPHA, "alpha.txt");
    // No Base85 digit is `~`: the line has a digest line's shape and no digest.
    const std::string damaged = "#~" + digest_text(ALPHA, Form::Base85).substr(2) + "  alpha.txt\n";
    // The digests of the two files are swapped: both lines are well formed and neither matches,
    // which is how a list made by another hash function looks to the program.
    const std::string other_function = line(GAMMA, "alpha.txt") + line(ALPHA, "gamma.txt");
    return {
        {"check_utf8_mark_with_a_tampered_first_file", {"--check"}, UTF8_MARK + tampered_first,
         "alpha.txt: FAILED\ngamma.txt: OK\n", mismatched, 1},
        {"check_utf8_mark_with_status", {"--check", "--status"}, UTF8_MARK + tampered_first, "", "", 1},
        {"check_utf8_mark_strictly", {"--check", "--strict"}, UTF8_MARK + line(ALPHA, "alpha.txt"),
         "alpha.txt: OK\n", "", 0},
        {"check_utf16_little_endian_with_crlf", {"--check", "--strict"}, utf16(crlf, true), crlf_results, "", 0},
        {"check_utf16_big_endian_with_crlf", {"--check", "--strict"}, utf16(crlf, false), crlf_results, "", 0},
        {"check_utf16_tampered_first_file", {"--check", "--status"}, utf16(tampered_first, true), "", "", 1},
        {"check_utf16_zero", {"--check", "--zero"}, utf16(zero_list, true),
         UNICODE_NAME + ": OK" + '\0' + "alpha.txt: OK" + '\0', "", 0},
        {"check_utf16_odd_last_byte_is_malformed", {"--check", "--warn"}, utf16(line(ALPHA, "alpha.txt"), true) + "x",
         "alpha.txt: OK\n", "WARNING: \"<STDIN>\", line 2: improperly formatted digest line\n" + malformed, 0},
        {"check_damaged_hash_line_is_malformed", {"--check", "--strict"}, damaged + line(GAMMA, "gamma.txt"),
         "gamma.txt: OK\n", malformed, 1},
        {"check_blanks_before_an_escaped_line", {"--check", "--strict"},
         " \t\\" + line(ALPHA, "alpha.txt") + "  \\" + tagged_line(GAMMA, "gamma.txt"),
         "alpha.txt: OK\ngamma.txt: OK\n", "", 0},
        {"check_no_digest_matched", {"--check"}, other_function, "alpha.txt: FAILED\ngamma.txt: FAILED\n",
         NO_MATCH + "WARNING: 2 computed digest(s) did NOT match\n", 1},
        {"check_no_digest_matched_with_status", {"--check", "--status"}, other_function, "", "", 1},
        {"check_no_digest_matched_quietly", {"--check", "--quiet"}, other_function,
         "alpha.txt: FAILED\ngamma.txt: FAILED\n", NO_MATCH + "WARNING: 2 computed digest(s) did NOT match\n", 1},
        // One line checked, or one that matched, is no sign of another program.
        {"check_one_digest_matched", {"--check"}, other_function + line(ALPHA, "alpha.txt"),
         "alpha.txt: FAILED\ngamma.txt: FAILED\nalpha.txt: OK\n", "WARNING: 2 computed digest(s) did NOT match\n", 1},
        {"check_unreadable_files_are_not_unmatched", {"--check"}, line(GAMMA, "alpha.txt") + line(ALPHA, "missing.txt"),
         "alpha.txt: FAILED\nmissing.txt: FAILED open or read\n",
         open_error("missing.txt") + "WARNING: 1 listed file(s) could not be read\n" + mismatched, 1},
    };
}

INSTANTIATE_TEST_SUITE_P(ListEncodings, CommandLineCase, testing::ValuesIn(list_encoding_cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A list whose first line has one blank between digest and name is read so
// to its end: a name may then begin with a blank or a `*`. One whose first
// line has two characters there reads each line as it comes; each list
// decides for itself, whatever came before it.
TEST(Check, OneBlankListsKeepTheNamesThatFollowTheBlank)
{
    // Both names begin with blanks, which in a normal list would be taken for part of the
    // separator.
    std::vector<std::string> names = {" lead.txt", "  two leading.txt"};
    if (!settings.windows_program)
        names.push_back("*star.txt");   // Windows forbids `*` in names
    // The first line decides how this list is read, so it has to be the one with a single blank
    // and an ordinary name. The names that begin with blanks or a star may come only after it.
    std::string one_blank = digest_text(ALPHA, Form::Base64) + " alpha.txt\n";
    std::string expected_one = "alpha.txt: OK\n";
    for (const std::string& name : names) {
        // Each file holds its own name as content, so the digests differ and reading the wrong
        // file shows up as FAILED.
        write_file(settings.work / name, name);
        // The digest, one blank and " lead.txt" put two blanks in a row, which looks just like the
        // usual separator. Only the mode set by the first line keeps the second blank in the name.
        one_blank += digest_text(name, Form::Upper) + " " + name + "\n";
        expected_one += name + ": OK\n";
    }
    write_file(settings.work / "one-blank.sums", one_blank);
    // Here the first line has the two characters " *". The second line, with one blank, is still
    // accepted, and in the third the first two of three blanks separate while the last belongs to
    // the name " lead.txt".
    const std::string two_characters = digest_text(ALPHA, Form::Lower) + " *alpha.txt\n" +
                                       digest_text(GAMMA, Form::Upper) + " gamma.txt\n" +
                                       digest_text(" lead.txt", Form::Upper) + "   lead.txt\n";
    write_file(settings.work / "two-characters.sums", two_characters);
    const std::string expected_two = "alpha.txt: OK\ngamma.txt: OK\n lead.txt: OK\n";

    // Both orders are run in one process each, so a reading mode carried over from the first list
    // to the second would show in one of them. With --strict, a line that could not be read would
    // also change the status.
    for (const auto& [lists, expected] :
         {std::pair{std::vector<std::string>{"two-characters.sums", "one-blank.sums"}, expected_two + expected_one},
          std::pair{std::vector<std::string>{"one-blank.sums", "two-characters.sums"}, expected_one + expected_two}}) {
        std::vector<std::string> arguments = {"--check", "--strict"};
        arguments.insert(arguments.end(), lists.begin(), lists.end());
        const Outcome run = run_program({arguments, "", "", "", ""});
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.status, 0);
    }
}

// The warning of a list of which nothing matched comes after its verdicts,
// before the next list's, and names it.
TEST(Check, NoMatchWarningFollowsItsListsVerdicts)
{
    write_file(settings.work / "other.sums", line(GAMMA, "alpha.txt") + line(ALPHA, "gamma.txt", Form::Base85));
    // The seventh value merges standard error into standard output. With separate captures the
    // warning's place between the two lists' verdicts could not be seen.
    const Outcome run = run_program({{"--check", "other.sums", "list.sums"}, "", "", "", "", "", true});
    // The warning about the list follows that list directly, while the count of mismatches covers
    // the whole run and comes last, after the second list's results.
    EXPECT_EQ(run.output, "alpha.txt: FAILED\ngamma.txt: FAILED\n"
                          "WARNING: No digest in \"other.sums\" matched; was it made by another program?\n"
                          "alpha.txt: OK\ngamma.txt: OK\n"
                          "WARNING: 2 computed digest(s) did NOT match\n");
    EXPECT_EQ(run.status, 1);
}

// Lists made with --tag, in every text form and with --zero, read back:
// every file OK.
TEST(Check, TagRoundTripInEveryForm)
{
    std::vector<std::string> names = {"alpha.txt", "8193.bin", "name with  spaces.txt", UNICODE_NAME, PERCENT_NAME,
                                      "empty.bin"};
    // A tagged line escapes a line feed or carriage return in a name, so these names can be used
    // without --zero too; they are left out for Windows, which has no such names.
    if (!settings.windows_program)
        names.insert(names.end(), {LINE_FEED_NAME, CARRIAGE_RETURN_NAME, BACKSLASH_NAME, LATIN1_NAME});
    const std::vector<std::vector<std::string>> forms = {
        {}, {"--lower-case"}, {"--base64"}, {"--base85"}, {"--zero"}, {"--zero", "--base85"}};
    for (const std::vector<std::string>& form : forms) {
        SCOPED_TRACE(testing::PrintToString(form));
        // Looks at the first option alone, so a form that uses --zero has to list it first.
        const bool zero = form.size() > 0 && form[0] == "--zero";
        std::vector<std::string> arguments = form;
        // "--" ends the options, so the names that follow are taken as names whatever they begin
        // with.
        arguments.insert(arguments.end(), {"--tag", "--"});
        arguments.insert(arguments.end(), names.begin(), names.end());
        // The same list file serves each form in turn. The path is absolute here, while the check
        // below names it relative to the program's working directory, which is the same folder.
        const std::string list = (settings.work / "tag-list").string();
        const Outcome made = run_program({arguments, "", "", list, ""});
        // An ASSERT, because checking a list that was not made properly would only add misleading
        // failures. It ends the whole test, the remaining forms included.
        ASSERT_EQ(made.status, 0) << made.error;
        EXPECT_EQ(made.error, "");

        // With --strict a line that the program writes but cannot read back fails the run.
        std::vector<std::string> check = {"--check", "--strict"};
        // A list made with --zero has to be read with --zero as well. The encoding needs no
        // option, as it is recognised from the digest.
        if (zero)
            check.push_back("--zero");
        check.push_back("tag-list");
        const Outcome run = run_program({check, "", "", "", ""});
        std::string expected;
        for (const std::string& name : names)
            expected += name + (zero ? std::string(": OK") + '\0' : ": OK\n");
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.status, 0);
    }
}

// Quotes the argument whole and as typed, so "--Jobs=four" keeps its capital and its value.
std::string invalid_jobs(const std::string& argument)
{
    return BANNER + "Error: Option \"" + argument + "\" needs a number of jobs from 1 to 256!\n";
}

// The caller gives the order of the names, which the program keeps fixed: "--stress --recursive"
// is reported as recursive and stress.
std::string mutually_exclusive(const std::string& first, const std::string& second)
{
    return BANNER + "Error: Options \"--" + first + "\" and \"--" + second + "\" are mutually exclusive!\n";
}

// The options of many inputs: values, conflicts, and what they print when
// nothing needs them. (tests/cli/jobs_test.cpp holds --jobs against serial
// runs, and the terminal test --progress on a terminal.)
std::vector<Case> many_input_cases()
{
    // Results are expected in the order of the arguments, however many jobs share the work.
    const std::string two = line(ALPHA, "alpha.txt") + line(GAMMA, "gamma.txt");
    // The bounds are tried from both sides: 256 is accepted, 0 and 257 are refused. A value of
    // twenty nines is larger than 64 bits can hold and must be refused, not wrapped into the
    // range. The count is accepted only after "=": in "--jobs 2" the 2 is a file name. --progress
    // prints nothing here, since standard error is captured and is no terminal.
    return {
        {"jobs_with_a_count", {"--jobs=2", "alpha.txt", "gamma.txt"}, "", two, "", 0},
        {"jobs_name_in_any_case", {"--JoBs=256", "alpha.txt", "gamma.txt"}, "", two, "", 0},
        {"jobs_on_standard_input", {"--jobs=4"}, STANDARD_INPUT, line(STANDARD_INPUT, "-"), "", 0},
        {"jobs_zero", {"--jobs=0", "alpha.txt"}, "", "", invalid_jobs("--jobs=0"), 1},
        {"jobs_too_many", {"--jobs=257", "alpha.txt"}, "", "", invalid_jobs("--jobs=257"), 1},
        {"jobs_far_too_many", {"--jobs=99999999999999999999"}, "", "", invalid_jobs("--jobs=99999999999999999999"), 1},
        {"jobs_not_a_number", {"--Jobs=four"}, "", "", invalid_jobs("--Jobs=four"), 1},
        {"jobs_empty_value", {"--jobs="}, "", "", invalid_jobs("--jobs="), 1},
        {"jobs_signed_value", {"--jobs=+2"}, "", "", invalid_jobs("--jobs=+2"), 1},
        {"jobs_value_as_a_second_argument_is_a_name", {"--jobs", "2"}, "", "", open_error("2"), 1},
        {"jobs_with_stress", {"--jobs=2", "--stress", "lines.txt"}, "", "", mutually_exclusive("jobs", "stress"), 1},
        {"jobs_with_self_test", {"--self-test", "--jobs"}, "", "", mutually_exclusive("jobs", "self-test"), 1},
        {"other_options_take_no_value", {"--recursive=1"}, "", "", unknown_option("--recursive=1"), 1},
        {"recursive_with_check", {"--recursive", "--check"}, "", "", mutually_exclusive("recursive", "check"), 1},
        {"recursive_with_stress", {"--stress", "--recursive"}, "", "", mutually_exclusive("recursive", "stress"), 1},
        {"recursive_names_a_file", {"--recursive", "alpha.txt"}, "", line(ALPHA, "alpha.txt"), "", 0},
        {"recursive_empty_folder", {"--recursive", DIRECTORY}, "", "", "", 0},
        {"folder_without_recursive", {"--jobs=3", DIRECTORY}, "", "", "Error: File \"folder\" is a directory!\n", 1,
         "Windows does not open a folder as a file (Directory.IsRefused)"},
        {"progress_without_a_terminal", {"--progress", "alpha.txt", "gamma.txt"}, "", two, "", 0},
        {"progress_in_check_mode_without_a_terminal", {"--progress", "--check", "list.sums"}, "",
         "alpha.txt: OK\ngamma.txt: OK\n", "", 0},
    };
}

INSTANTIATE_TEST_SUITE_P(ManyInputs, CommandLineCase, testing::ValuesIn(many_input_cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Lists made with --zero read back whatever the names hold: line feeds,
// carriage returns, backslashes, bytes that are not UTF-8 (each where the
// system has such names).
TEST(Check, ZeroRoundTripOfAnyName)
{
    std::vector<std::string> names = {"alpha.txt", UNICODE_NAME, PERCENT_NAME, "name with  spaces.txt"};
    // These are the names that a list with line feeds cannot carry unescaped, so this round trip
    // is the one that shows --zero needs no escaping.
    if (!settings.windows_program)
        names.insert(names.end(), {LINE_FEED_NAME, CARRIAGE_RETURN_NAME, BACKSLASH_NAME, LATIN1_NAME});
    std::vector<std::string> arguments = {"--zero", "--"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    // Standard output goes straight to the file, so the NULs in the list reach the second run
    // without passing through the test.
    const Outcome made = run_program({arguments, "", "", (settings.work / "zero-list").string(), ""});
    ASSERT_EQ(made.status, 0) << made.error;
    EXPECT_EQ(made.error, "");

    const Outcome run = run_program({{"--check", "--zero", "zero-list"}, "", "", "", ""});
    std::string expected;
    for (const std::string& name : names)
        expected += name + ": OK" + '\0';
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.status, 0);
}

// Lists as the program writes them (CR LF on Windows), in every encoding,
// are read back: every file OK.
TEST(Check, RoundTripInEveryEncoding)
{
    // No name here holds a line break, since these lists end their lines with line feeds.
    const std::vector<std::string> names = {"alpha.txt", "8193.bin", "name with  spaces.txt", UNICODE_NAME,
                                            PERCENT_NAME, "empty.bin"};
    const std::vector<std::vector<std::string>> forms = {{}, {"--lower-case"}, {"--base64"}, {"--base85"}};
    // Collects the four lists, so that one run at the end checks them all and has to recognise
    // each list's encoding anew. Expected results grow in the same order: 4 lists of 6 names, 24
    // lines.
    std::vector<std::string> check = {"--check"};
    std::string expected;
    for (std::size_t f = 0; f < forms.size(); ++f) {
        const std::string list = "list-" + std::to_string(f) + ".txt";
        std::vector<std::string> arguments = forms[f];
        arguments.insert(arguments.end(), names.begin(), names.end());
        const Outcome made = run_program({arguments, "", "", (settings.work / list).string(), ""});
        ASSERT_EQ(made.status, 0) << made.error;
        check.push_back(list);
        for (const std::string& name : names)
            expected += name + ": OK\n";
    }
    // Runs without --strict, but a malformed line would still be reported, and standard error has
    // to be empty.
    const Outcome run = run_program({check, "", "", "", ""});
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.status, 0);
}

// A list that names "-" reads standard input for it, also when a file "-"
// lies beside it (the fixtures hold one), which was likely meant: the
// warning says so before the verdict, which comes from standard input.
TEST(Check, DashInAListFileIsStandardInput)
{
    // The digest for "-" is that of standard input, while the fixture file "-" holds DASH. Reading
    // the file would therefore give FAILED.
    write_file(settings.work / "dash-list.txt", line(STANDARD_INPUT, "-") + line(ALPHA, "alpha.txt"));
    const Outcome run = run_program({{"--check", "dash-list.txt"}, STANDARD_INPUT, "", "", ""});
    EXPECT_EQ(run.output, "-: OK\nalpha.txt: OK\n");
    EXPECT_EQ(run.error, FILE_NAMED_DASH);
    EXPECT_EQ(run.status, 0);

    // The file "-" as made by "quenvar -- *", changed since: standard input
    // still decides, and the warning stands before the verdict.
    write_file(settings.work / "dash-list.txt", line(DASH, "-"));
    // Standard error is merged into standard output here to show that the warning is printed
    // before the verdict and not just somewhere in the run.
    const Outcome both = run_program({{"--check", "dash-list.txt"}, DASH, "", "", "", "", true});
    EXPECT_EQ(both.output, FILE_NAMED_DASH + "-: OK\n");
    EXPECT_EQ(both.status, 0);

    const Outcome quiet = run_program({{"--check", "--status", "dash-list.txt"}, DASH, "", "", ""});
    // Joins both streams, so that one comparison shows that --status silences the warning and the
    // verdict alike.
    EXPECT_EQ(quiet.output + quiet.error, "");
    EXPECT_EQ(quiet.status, 0);
}

// A list travels between systems when its folders are joined by /, which
// Windows takes as a separator too; a backslash separates on Windows alone
// (elsewhere it is part of the name).
TEST(Check, SlashJoinedNamesEverywhereBackslashJoinedOnWindowsAlone)
{
    fs::create_directories(settings.work / "travel" / "deep");
    write_file(settings.work / "travel" / "deep" / "file.txt", ALPHA);
    const std::string slashed = "travel/deep/file.txt";
    const std::string backslashed = "travel\\deep\\file.txt";
    write_file(settings.work / "slashed.sums", line(ALPHA, slashed, Form::Base64));
    // As the Windows program writes it, with CR LF.
    write_file(settings.work / "backslashed.sums", digest_text(ALPHA, Form::Base64) + "  " + backslashed + "\r\n");

    const Outcome everywhere = run_program({{"--check", "slashed.sums"}, "", "", "", ""});
    EXPECT_EQ(everywhere.output, slashed + ": OK\n");
    EXPECT_EQ(everywhere.error, "");
    EXPECT_EQ(everywhere.status, 0);

    // The expected name has no CR on either system, so the CR LF in this list has to be taken off
    // outside Windows as well.
    const Outcome run = run_program({{"--check", "backslashed.sums"}, "", "", "", ""});
    if (settings.windows_program) {
        EXPECT_EQ(run.output, backslashed + ": OK\n");
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.status, 0);
    } else {
        // Here the whole text is one file name with backslashes in it. No such file lies in the
        // folder, although travel/deep/file.txt does, so it fails as a missing file.
        EXPECT_EQ(run.output, backslashed + ": FAILED open or read\n");
        EXPECT_EQ(run.error, open_error(backslashed) + "WARNING: 1 listed file(s) could not be read\n");
        EXPECT_EQ(run.status, 1);
    }
}

// Each of these digests 1 GiB; CTest runs them apart from the rest.
std::vector<Case> self_test_cases()
{
    // The missing name beside --self-test causes no error, because inputs are not opened in this
    // mode. Timing applies to the self-test, unlike to the help and version screens.
    return {
        {"self_test", {"--self-test"}, "", "", self_test_report(Form::Upper), 0},
        {"self_test_lower_case_ignores_inputs", {"--self-test", "--lower-case", "missing.txt"}, "", "",
         self_test_report(Form::Lower), 0},
        {"self_test_base64", {"--base64", "--self-test"}, "", "", self_test_report(Form::Base64), 0},
        {"self_test_base85_timed", {"--self-test", "--base85", "--benchmark"}, "", "",
         self_test_report(Form::Base85) + TIMING, 0},
    };
}

// The separate prefix lets these slow cases be selected or left out by name.
INSTANTIATE_TEST_SUITE_P(SelfTestRun, CommandLineCase, testing::ValuesIn(self_test_cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Cases that do not fit the table

TEST(VersionScreen, AloneOnStandardOutputWhateverElseTheLineHolds)
{
    // The build line names the build date and time and the compiler with a
    // three-part version.
    const std::string build_line = "Built on " + BUILD_DATE_SHAPE + " at @@:@@:@@ with ";
    // Carries no date in brackets, unlike the banner; the date stands on the build line. The text
    // is used as part of a shape, so a platform name must not contain '#', '@' or '?', which would
    // be read as signs.
    const std::string first_line = "Quenvar v2.00-0, " + settings.platform_name + "\n";
    // The compiler names are spelled out because a shape has no alternatives. '#' allows version
    // parts of several digits, such as 13.2.0.
    const auto is_version_screen = [&](const std::string& text) {
        return matches(text, first_line + build_line + "GCC #.#.#\n") ||
               matches(text, first_line + build_line + "Clang #.#.#\n");
    };
    // The last mode wins, so --version after --help shows the version; the main table has the
    // reverse. --benchmark adds no timing line, and neither the missing file nor standard input is
    // touched.
    const std::vector<std::vector<std::string>> lines = {
        {"--version"},
        {"--help", "--version"},
        {"--benchmark", "--version", "missing.txt"},
        {"--VERSION", "--short", "--keep-going", "alpha.txt"},
    };
    for (const std::vector<std::string>& arguments : lines) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Outcome run = run_program({arguments, STANDARD_INPUT, "", "", ""});
        EXPECT_TRUE(is_version_screen(run.output)) << run.output;
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.status, 0);
    }
}

TEST(Directory, IsRefused)
{
    const Outcome run = run_program({{DIRECTORY}, "", "", "", ""});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.status, 1);
    // A POSIX system lets a directory be opened for reading, so the program has to notice it by
    // itself and there is one exact message to expect.
    if (!settings.windows_program) {
        EXPECT_EQ(run.error, "Error: File \"folder\" is a directory!\n");
        return;
    }
    // Windows does not open a directory as a file; the open error comes first.
    EXPECT_TRUE(run.error == "Error: File \"folder\" is a directory!\n" ||
                matches(run.error, "Error: File \"folder\" could not be opened for reading! [errno: #]\n"))
        << run.error;
}

TEST(Directory, AsStandardInputIsRefused)
{
    if (settings.windows_program)
        GTEST_SKIP() << "Windows gives no directory as standard input (under Wine the read fails instead)";
    // The third value makes the directory standard input. The error calls it "<STDIN>", whereas a
    // result line would call it "-".
    const Outcome run = run_program({{"--short"}, "", DIRECTORY, "", ""});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error, "Error: File \"<STDIN>\" is a directory!\n");
    EXPECT_EQ(run.status, 1);
}

// cmd and PowerShell pass patterns on as typed, so the Windows program expands
// * and ? itself, as Windows tools do; a pattern that matches nothing stays as
// typed and fails to open (EINVAL: no Windows name holds * or ?). Elsewhere
// the shell has expanded them already and the program takes every name as
// given. The order of the matches is the file system's: the lines are sorted.
std::vector<std::string> sorted_lines(const std::string& text)
{
    std::vector<std::string> lines;
    // Cuts at line feeds and continues behind each one. "b\na\n" gives "a" and "b" after sorting;
    // the final line feed adds no empty entry, and an empty text gives no lines. A last line
    // without a line feed runs to the end of the text.
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(Patterns, ExpandedByTheWindowsProgramAlone)
{
    const std::string folder = "patterns";
    fs::create_directory(settings.work / folder);
    // Each file's content is its name, so a result line that pairs a name with another file's
    // digest is found out.
    for (const std::string name : {"a.txt", "b.txt", "ab.txt", "c.bin"})
        write_file(settings.work / folder / name, name);
    struct Row {
        std::string pattern;
        std::vector<std::string> matches;   // on Windows
    };
    // "?" stands for exactly one character, so "?.txt" leaves out ab.txt. The last two patterns
    // match nothing, for "*" and for "?".
    const std::vector<Row> rows = {
        {folder + "\\*.txt", {"a.txt", "ab.txt", "b.txt"}},
        {folder + "\\?.txt", {"a.txt", "b.txt"}},
        {folder + "\\*", {"a.txt", "ab.txt", "b.txt", "c.bin"}},
        {folder + "\\*.none", {}},
        {folder + "\\x?.txt", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        const Outcome run = run_program({{row.pattern}, "", "", "", ""});
        // Two situations share this branch: a program that does not expand patterns, where each
        // row fails, and the Windows program with a pattern that matches nothing. Both report the
        // pattern as typed and differ in the errno alone.
        if (!settings.windows_program || row.matches.empty()) {
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(run.error, open_error(row.pattern, settings.windows_program ? EINVAL : ENOENT));
            EXPECT_EQ(run.status, 1);
            continue;
        }
        std::string expected;
        // The folder typed before the pattern is kept in front of each match, with its backslash.
        for (const std::string& name : row.matches)
            expected += line(name, folder + "\\" + name);
        // Both sides are sorted, so the order of the matches is left open while a missing, extra
        // or repeated line still fails.
        EXPECT_EQ(sorted_lines(run.output), sorted_lines(expected));
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.status, 0);
    }
}

// Output that cannot be written. The first lost result line is reported
// once and ends the run, keep-going or not; a screen that is lost is
// reported after the fact; and a lost message, which cannot be reported,
// still makes the status 1.
struct LostOutputCase {
    std::string name;
    std::vector<std::string> arguments;
    std::string input;
    bool output_lost;   // standard output, else standard error, is /dev/full
    // What the test captures; it is empty in the rows that lose standard output, because the
    // device takes it.
    std::string output;
    std::string error;   // when standard error is kept
    int status;
};

void PrintTo(const LostOutputCase& c, std::ostream* stream)
{
    *stream << c.name;
}

std::vector<LostOutputCase> lost_output_cases()
{
    // /dev/full refuses each write with ENOSPC, so the errno in the message is known in advance.
    const std::string failed = "Error: Failed to write to the standard output! [errno: " +
                               std::to_string(ENOSPC) + "]\n";
    const std::string list = line(ALPHA, "alpha.txt") + line(GAMMA, "gamma.txt");
    // digest_lines_keep_going_stops_at_the_first expects no word about missing.txt, which shows
    // that the run ended at the first lost line. In nothing_to_lose the full device does no harm,
    // since nothing is written to it. error_message_beside_a_success gives 1 where the same kind
    // of run gives 0 in the main table: the lost message makes the difference.
    return {
        {"digest_line", {"alpha.txt"}, "", true, "", failed, 1},
        {"digest_lines_keep_going_stops_at_the_first", {"--keep-going", "alpha.txt", "missing.txt", "gamma.txt"},
         "", true, "", failed, 1},
        {"check_results", {"--check", "--keep-going"}, list, true, "", failed, 1},
        {"version_screen", {"--version"}, "", true, "", failed, 1},
        {"help_screen", {"--help"}, "", false, "", "", 1},
        {"stress_report", {"--stress", "lines.txt"}, "", false, "", "", 1},
        {"check_summary", {"--check"}, "junk\n" + list, false, "alpha.txt: OK\ngamma.txt: OK\n", "", 1},
        {"nothing_to_lose", {"alpha.txt"}, "", false, line(ALPHA, "alpha.txt"), "", 0},
        {"error_message_beside_a_success", {"--keep-going", "missing.txt", "alpha.txt"}, "", false,
         line(ALPHA, "alpha.txt"), "", 1},
    };
}

class LostOutput : public testing::TestWithParam<LostOutputCase> {};

TEST_P(LostOutput, IsNeverASuccess)
{
    const LostOutputCase& c = GetParam();
    // The five values leave error_path empty. The conditional below yields the member itself, so
    // the assignment sends exactly one of the two streams to the full device and the other stays
    // captured.
    Invocation invocation{c.arguments, c.input, "", "", ""};
    (c.output_lost ? invocation.output_path : invocation.error_path) = "/dev/full";
    const Outcome run = run_program(invocation);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.signal, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, LostOutput, testing::ValuesIn(lost_output_cases()),
                         [](const testing::TestParamInfo<LostOutputCase>& info) { return info.param.name; });

// Argument 0 is what the starting process chose; under Wine that is Wine.
TEST(ArgumentZero, HelpShowsTheFileNamePartAndTheHintTheWholeArgument)
{
    // Through a launcher, run_program() does not pass on the chosen argument 0, so the comparison
    // would mean nothing.
    if (!settings.launcher.empty())
        GTEST_SKIP() << "the launcher decides argument 0";
    // Covers an empty name after a slash, a Windows path, mixed separators and no separator. The
    // file started stays the real program; just the argument 0 it sees changes.
    for (const std::string argument_zero : {"tools/", "C:\\bin\\quenvar.exe", "bin/sub\\quenvar", "quenvar"}) {
        SCOPED_TRACE(argument_zero);
        const Outcome help = run_program({{"--help"}, "", "", "", argument_zero});
        EXPECT_EQ(help.error, expand(BANNER + HELP, argument_zero));
        // The hint shows argument 0 unshortened, so here the placeholder is replaced by the full
        // text and not by its last part.
        const Outcome unknown = run_program({{"--nothing"}, "", "", "", argument_zero});
        EXPECT_EQ(unknown.error, expand(unknown_option("--nothing"), argument_zero));
    }
}

TEST(ArgumentZero, EmptyProgramNameAfterATrailingSeparator)
{
    if (!settings.launcher.empty())
        GTEST_SKIP() << "the launcher decides argument 0";
    const Outcome help = run_program({{"--help"}, "", "", "", "/usr/local/bin/"});
    // Compares with literal text and not with help_text(), so the rule in program_name() is not
    // checked against itself. The four blanks are the three of the indent and the one after the
    // empty name.
    EXPECT_NE(help.error.find("Usage:\n    [OPTIONS] [<FILE_1>"), std::string::npos) << help.error;
}

// ---------------------------------------------------------------------------

std::string narrow(const wchar_t* ascii)
{
    // Each wide character is cast to a char, which keeps its value for ASCII only. The platform
    // names it is used for have to stay within that.
    std::string text;
    for (; *ascii; ++ascii)
        text.push_back(static_cast<char>(*ascii));
    return text;
}

// Fills the two members that Settings adds. It reads settings.program and settings.launcher, so
// the shared settings have to be in place before it is called.
bool load_settings()
{
    settings.platform_name = environment("QUENVAR_PLATFORM");
    // An unset or empty variable falls back to the platform this suite was built for, which fits a
    // native program; a Windows program run from another system needs the variable.
    if (settings.platform_name.empty())
        settings.platform_name = narrow(platform::build_platform());
    // Wine hands a Windows program its own path on drive Z:, which is the root.
    settings.argument_zero = settings.program;
    // The path is absolute, so "/opt/quenvar.exe" becomes "\opt\quenvar.exe" and then
    // "Z:\opt\quenvar.exe". The value has to match exactly, because the hint after an unknown
    // option prints argument 0 in full.
    if (is_wine(settings.launcher)) {
        replace_all(settings.argument_zero, "/", "\\");
        settings.argument_zero = "Z:" + settings.argument_zero;
    }
    return true;
}

} // namespace
} // namespace quenvar::cli_test

namespace quenvar::testing_support {
// Connects this test program to the shared support code: its settings, its name and the two
// functions, which are passed here and not called. The names in the unnamed namespace can be
// reached as cli_test:: members because this definition is in the same translation unit.
const ProgramSuite PROGRAM_SUITE{cli_test::settings, "cli", cli_test::load_settings, cli_test::make_fixtures};
}
