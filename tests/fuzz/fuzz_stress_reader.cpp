// The stress test's line reader on arbitrary bytes (NUL bytes, CRs, long
// lines) gives exactly the report of the plain model of its chunk rules.
//
// Input: the first byte's low bits choose text mode and keep-going; the rest
// is the stream.
#include "stress_model.h"
#include "stress_test.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool text_mode = data[0] & 1;
    quenvar::Options options{};
    options.keep_going = data[0] & 2;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    std::FILE* input = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (bytes.empty())
        input = std::fopen("/dev/null", "rb");          // fmemopen refuses a size of 0
    char* report_text = nullptr;
    std::size_t report_size = 0;
    std::FILE* report = open_memstream(&report_text, &report_size);
    if (!input || !report)
        std::abort();

    quenvar::run_stress_test_on(input, text_mode, options, report);
    std::fclose(report);
    std::fclose(input);
    const std::string actual(report_text, report_size);
    std::free(report_text);

    const auto lines = quenvar::model::processed_lines(bytes, text_mode);
    if (actual != quenvar::model::expected_report(lines, options.keep_going))
        std::abort();
    return 0;
}
