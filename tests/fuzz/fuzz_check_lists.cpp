// Check mode end to end on arbitrary lists: check_lists reads a list file
// and checks the files it names in a folder of fixtures, and what it writes
// on standard output and standard error, and its result, are exactly what a
// plain model of check mode gives for the same list. The model reads the
// list's lines by list_model.h (which fuzz_digest_list holds the reader to),
// and opens and digests each named file itself.
//
// Input: the first byte holds the options: bit 0 --zero, 1 --strict, 2
// --warn, 3 --quiet, 4 --status, 5 --ignore-missing; bits 6 and 7 pick the
// text form (upper or lower hex, Base64, Base85) of the digests that the
// rest may ask for: a byte 0x01 followed by a byte k stands for the digest
// text of fixture k (mod their count), so that lines that hold good digests
// are easy to reach. The rest is the list. A list with a `/` is passed
// over: names stay in the fixture folder, where no device or FIFO is.
#include "check.h"
#include "list_model.h"

#include <quenvar/encode.h>
#include <quenvar/hash.h>
#include <quenvar/list.h>

#include <sanitizer/common_interface_defs.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

const char* const FIXTURE_NAMES[] = {"a", "b c", "*star", "#hash", "back\\slash", "\xe9t\xe9"};
constexpr std::size_t FIXTURE_COUNT = sizeof FIXTURE_NAMES / sizeof FIXTURE_NAMES[0];
const quenvar::OutputFormat FORMATS[] = {quenvar::OutputFormat::Hex, quenvar::OutputFormat::Hex,
                                         quenvar::OutputFormat::Base64, quenvar::OutputFormat::Base85};

std::string digest_text_of(const std::string& bytes, unsigned form)
{
    quenvar::Digest digest;
    quenvar::compute_digest(digest.data(), bytes.data(), bytes.size());
    return quenvar::digest_text(digest, FORMATS[form], form == 1);
}

// The digest texts of the fixtures in every form; chosen so that no text
// holds a `/`, which could make a name leave the folder.
struct Fixtures {
    std::vector<std::string> texts[4];
    int saved_output = -1;
    int saved_error = -1;
    // The fuzzer's own folder, where it writes what it finds, and the
    // fixtures', where each run checks its list.
    int home = -1;
    int files = -1;
    // Outside the folder of fixtures, where no listed name reaches.
    std::string output_path;
    std::string error_path;
};

void write_whole_file(const char* name, const std::string& bytes)
{
    std::FILE* file = std::fopen(name, "wb");
    require(file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fclose(file) == 0);
}

const Fixtures& fixtures()
{
    static const Fixtures made = [] {
        Fixtures f;
        char folder[] = "/tmp/quenvar-fuzz-check-XXXXXX";
        require(mkdtemp(folder) != nullptr);
        static std::string made_folder = folder;
        std::atexit([] { std::filesystem::remove_all(made_folder); });
        f.output_path = std::string(folder) + "/output";
        f.error_path = std::string(folder) + "/error";
        const std::string files = std::string(folder) + "/files";
        f.home = open(".", O_RDONLY | O_DIRECTORY);
        require(f.home >= 0 && mkdir(files.c_str(), 0700) == 0 && chdir(files.c_str()) == 0 &&
                mkdir("folder", 0700) == 0);
        f.files = open(".", O_RDONLY | O_DIRECTORY);
        require(f.files >= 0);
        for (std::size_t i = 0; i < FIXTURE_COUNT; ++i) {
            for (unsigned attempt = 0;; ++attempt) {
                const std::string bytes = "fixture " + std::to_string(i) + "." + std::to_string(attempt) + "\n";
                bool clean = true;
                for (unsigned form = 0; form < 4; ++form)
                    clean = clean && digest_text_of(bytes, form).find('/') == std::string::npos;
                if (!clean)
                    continue;
                write_whole_file(FIXTURE_NAMES[i], bytes);
                for (unsigned form = 0; form < 4; ++form)
                    f.texts[form].push_back(digest_text_of(bytes, form));
                break;
            }
        }
        // Standard input, which a "-" entry reads, is empty.
        const int null_device = open("/dev/null", O_RDONLY);
        require(null_device >= 0 && dup2(null_device, 0) == 0);
        close(null_device);
        f.saved_output = dup(1);
        f.saved_error = dup(2);
        require(f.saved_output >= 0 && f.saved_error >= 0);
        // A sanitizer's report goes where the fuzzer's own messages go.
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(f.saved_error)));
        require(fchdir(f.home) == 0);
        return f;
    }();
    return made;
}

std::string read_whole_file(const char* name)
{
    std::string bytes;
    std::FILE* file = std::fopen(name, "rb");
    require(file != nullptr);
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) != 0)
        bytes.append(buffer, count);
    std::fclose(file);
    return bytes;
}

// What check mode makes of one named file, as the model sees it.
struct FileOutcome {
    enum class Kind { Digested, NotOpened, Directory } kind;
    int error = 0;
    quenvar::Digest digest{};
};

FileOutcome outcome_of(const std::string& name)
{
    if (name == "-")
        return {FileOutcome::Kind::Digested, 0, [] {
                    quenvar::Digest d;
                    quenvar::compute_digest(d.data(), "", 0);
                    return d;
                }()};
    errno = 0;
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file)
        return {FileOutcome::Kind::NotOpened, errno};
    struct stat status;
    const bool directory = fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode);
    std::fclose(file);
    if (directory)
        return {FileOutcome::Kind::Directory};
    const std::string bytes = read_whole_file(name.c_str());
    FileOutcome outcome{FileOutcome::Kind::Digested};
    quenvar::compute_digest(outcome.digest.data(), bytes.data(), bytes.size());
    return outcome;
}

struct Expected {
    std::string output;
    std::string error;
    bool result;
};

Expected model_check(const std::string& list, const quenvar::Options& o)
{
    Expected e{"", "", true};
    unsigned long long malformed = 0, unreadable = 0, mismatched = 0, verified = 0;
    bool any_entry = false;
    for (const auto& line : quenvar::model::list_lines(list, o.zero, quenvar::MAX_LIST_LINE)) {
        const auto& entry = line.entry;
        if (!entry) {
            ++malformed;
            if (o.warn && !o.status_only)
                e.error += "WARNING: \"list\", line " + std::to_string(line.number) +
                           ": improperly formatted digest line\n";
            continue;
        }
        any_entry = true;
        const FileOutcome file = outcome_of(entry->name);
        const char* verdict = "FAILED open or read";
        if (file.kind == FileOutcome::Kind::Digested) {
            ++verified;
            verdict = file.digest == entry->digest ? "OK" : "FAILED";
            if (file.digest != entry->digest)
                ++mismatched;
        } else if (file.kind == FileOutcome::Kind::NotOpened && file.error == ENOENT && o.ignore_missing) {
            continue;
        } else {
            ++unreadable;
            if (!o.status_only)
                e.error += file.kind == FileOutcome::Kind::Directory
                               ? "Error: File \"" + entry->name + "\" is a directory!\n"
                               : "Error: File \"" + entry->name + "\" could not be opened for reading! [errno: " +
                                     std::to_string(file.error) + "]\n";
        }
        if (!o.status_only && !(o.quiet && verdict[0] == 'O'))
            e.output += entry->name + ": " + verdict + (o.zero ? '\0' : '\n');
    }
    if (verified >= 2 && mismatched == verified && !o.status_only)
        e.error += "WARNING: No digest in \"list\" matched; was it made by another program?\n";
    if (!any_entry) {
        e.error += "Error: No properly formatted digest line found in \"list\"!\n";
        e.result = false;
    } else if (o.ignore_missing && verified == 0) {
        e.error += "Error: No file listed in \"list\" could be verified!\n";
        e.result = false;
    }
    if (!o.status_only) {
        if (malformed)
            e.error += "WARNING: " + std::to_string(malformed) + " line(s) improperly formatted\n";
        if (unreadable)
            e.error += "WARNING: " + std::to_string(unreadable) + " listed file(s) could not be read\n";
        if (mismatched)
            e.error += "WARNING: " + std::to_string(mismatched) + " computed digest(s) did NOT match\n";
    }
    e.result = e.result && unreadable == 0 && mismatched == 0 && !(o.strict && malformed > 0);
    return e;
}

// The list with each 0x01 k replaced by fixture k's digest text.
std::string expanded(const std::uint8_t* data, std::size_t size, unsigned form)
{
    std::string list;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 1 && i + 1 < size)
            list += fixtures().texts[form][data[++i] % FIXTURE_COUNT];
        else
            list += static_cast<char>(data[i]);
    }
    return list;
}

// Runs check_lists with standard output and standard error in files.
Expected run_check(const quenvar::Options& options)
{
    const Fixtures& f = fixtures();
    std::fflush(stdout);
    std::fflush(stderr);
    const int output = open(f.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int error = open(f.error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    require(output >= 0 && error >= 0 && dup2(output, 1) == 1 && dup2(error, 2) == 2);
    close(output);
    close(error);
    const wchar_t* const names[] = {L"list"};
    const bool result = quenvar::check_lists(1, names, options);
    std::fflush(stdout);
    std::fflush(stderr);
    require(dup2(f.saved_output, 1) == 1 && dup2(f.saved_error, 2) == 2);
    return {read_whole_file(f.output_path.c_str()), read_whole_file(f.error_path.c_str()), result};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    for (std::size_t i = 1; i < size; ++i)
        if (data[i] == '/')
            return 0;
    quenvar::Options options{};
    options.zero = data[0] & 1;
    options.strict = data[0] & 2;
    options.warn = data[0] & 4;
    options.quiet = data[0] & 8;
    options.status_only = data[0] & 16;
    options.ignore_missing = data[0] & 32;
    const std::string list = expanded(data + 1, size - 1, data[0] >> 6);
    require(fchdir(fixtures().files) == 0);
    write_whole_file("list", list);
    const Expected expected = model_check(list, options);
    const Expected actual = run_check(options);
    require(fchdir(fixtures().home) == 0);
    if (actual.output != expected.output || actual.error != expected.error || actual.result != expected.result) {
        std::fprintf(stderr, "expected output:\n%s\nactual output:\n%s\nexpected error:\n%s\nactual error:\n%s\n"
                     "expected result %d, actual %d\n", expected.output.c_str(), actual.output.c_str(),
                     expected.error.c_str(), actual.error.c_str(), expected.result, actual.result);
        std::abort();
    }
    return 0;
}
