// The stress test: every line a message, collisions told, byte values counted.
#include "stress_test.h"

#include "digest_set.h"
#include "platform.h"

#include <quenvar/encode.h>
#include <quenvar/hash.h>

#include <cstring>
#include <memory>
#include <string>

namespace quenvar {
namespace {

// One read stores at most 1023 bytes and the terminating NUL.
constexpr int LINE_BUFFER_SIZE = 1024;

// How often each byte value occurred at each digest position.
struct DigestHistogram {
    std::uint64_t counts[DIGEST_SIZE][256];
};


// Lines that have arrived, digested together (digest_many runs several side
// by side) and then reported in order, the batch's report flushed at once.
constexpr std::size_t BATCH_LINES = 64;

struct LineBatch {
    char text[BATCH_LINES][LINE_BUFFER_SIZE];
    const void* data[BATCH_LINES];
    std::size_t length[BATCH_LINES];
    Digest digest[BATCH_LINES];
    std::size_t count = 0;
};

// The report of a batch, gathered so that it reaches the stream in a few
// writes and one flush rather than a write and a flush for every line. The
// digest texts are ASCII, so the wide text is the same that "%hs\n" writes.
class BatchReport {
public:
    explicit BatchReport(std::FILE* report) : report(report) {}

    void digest_line(const std::string& encoded)
    {
        text.append(encoded.begin(), encoded.end());
        text.push_back(L'\n');
    }
    // The collision message passes the line's bytes through the platform's
    // own "%hs", after everything gathered before it.
    void collision(const char* line)
    {
        write_gathered();
        platform::print(report, L"Collision detected: \"%hs\"\n", line);
    }
    void flush()
    {
        write_gathered();
        std::fflush(report);
    }

private:
    void write_gathered()
    {
        if (!text.empty())
            platform::put(text.c_str(), report);
        text.clear();
    }

    std::FILE* report;
    std::wstring text;
};

// Reports one digested line; false when its digest was seen before.
bool report_line(const char* text, const Digest& digest, const Options& options, DigestHistogram& histogram,
                 DigestSet& seen, BatchReport& report)
{
    report.digest_line(encode_digest(options.format, options.lower_case, digest.data(), digest.size()));
    for (std::size_t i = 0; i < DIGEST_SIZE; ++i)
        ++histogram.counts[i][digest[i]];
    const bool collision = !seen.insert(digest);
    if (collision)
        report.collision(text);
    return !collision;
}

// Reads chunks into the batch as the chunk rules say: the first read may wait
// for input, later ones are made only while a whole line has already arrived,
// so that a line typed at a terminal is answered at once. False at the end of
// the input (or on a read error).
bool read_batch(LineBatch& batch, std::FILE* input, bool text_mode, bool& continuation)
{
    batch.count = 0;
    do {
        char* const buffer = batch.text[batch.count];
        if (!platform::read_line(buffer, LINE_BUFFER_SIZE, input, text_mode))
            return false;
        // A NUL byte ends the text early, and then the chunk counts as not
        // having completed its line.
        std::size_t length = std::strlen(buffer);
        const bool completed = length > 0 && buffer[length - 1] == '\n';
        while (completed && length > 0 && buffer[length - 1] == '\n')
            buffer[--length] = '\0';
        const bool skip = continuation || length == 0;
        continuation = !completed;
        if (!skip) {
            batch.data[batch.count] = buffer;
            batch.length[batch.count] = length;
            ++batch.count;
        }
    } while (batch.count < BATCH_LINES && platform::line_already_read(input));
    return true;
}

void print_statistics(const DigestHistogram& histogram, std::FILE* report)
{
    platform::put(L"\n[STATS]\n", report);
    for (unsigned i = 0; i < DIGEST_SIZE; ++i) {
        std::uint64_t min = histogram.counts[i][0], max = min;
        for (std::uint64_t count : histogram.counts[i]) {
            min = count < min ? count : min;
            max = count > max ? count : max;
        }
        const double ratio = max == 0 ? 0.0 : static_cast<double>(min) / static_cast<double>(max);
        platform::print(report, L"%02u: %06llu <-> %06llu [%.2f]", i,
                        static_cast<unsigned long long>(min), static_cast<unsigned long long>(max),
                        ratio);
        platform::put(i % 3 == 2 ? L"\n" : L"  ", report);
    }
}

} // namespace

bool run_stress_test_on(std::FILE* input, bool text_mode, const Options& options,
                        std::FILE* report)
{
    const auto histogram = std::make_unique<DigestHistogram>();   // all counters 0
    const auto batch = std::make_unique<LineBatch>();
    DigestSet seen;
    bool success = true;
    bool continuation = false;   // the previous chunk ended inside a line

    BatchReport lines(report);
    bool reading = true;
    while (reading) {
        reading = read_batch(*batch, input, text_mode, continuation);
        digest_many(batch->count, batch->data, batch->length, batch->digest[0].data());
        for (std::size_t i = 0; i < batch->count; ++i) {
            if (!report_line(batch->text[i], batch->digest[i], options, *histogram, seen, lines)) {
                success = false;
                if (!options.keep_going) {
                    reading = false;
                    break;
                }
            }
        }
        lines.flush();
    }

    print_statistics(*histogram, report);
    const auto stored = static_cast<unsigned long long>(seen.size());
    if (!success) {
        platform::print(report, L"\nStress-test ended *with* collision! [%llu]\n", stored);
    } else if (std::ferror(input)) {
        platform::put(L"\nError: File read error has occurred!\n", report);
        success = false;
    } else {
        platform::print(report, L"\nStress-test completed successfully. [%llu]\n", stored);
    }
    return success;
}

bool run_stress_test(const wchar_t* file_name, const Options& options)
{
    if (!file_name)
        return run_stress_test_on(stdin, false, options, stderr);   // stdin stays open

    const auto close = [](std::FILE* f) { std::fclose(f); };
    std::unique_ptr<std::FILE, decltype(close)> input(platform::open_text_file(file_name), close);
    // A directory opens on some systems, but it is no text to read.
    if (!input || platform::probe(input.get()).kind == platform::Kind::Directory) {
        platform::put(L"Error: Failed to open specified input file for reading!\n", stderr);
        return false;
    }
    return run_stress_test_on(input.get(), true, options, stderr);
}

} // namespace quenvar
