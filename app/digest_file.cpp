#include "digest_file.h"

#include "output.h"
#include "platform.h"

#include <quenvar/encode.h>
#include <quenvar/hash.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace quenvar {
namespace {

// Fails on a read error; the partial digest is then of no use.
bool absorb(std::FILE* stream, Digester& digester)
{
    unsigned char buffer[READ_BLOCK_SIZE];
    std::size_t count;
    while ((count = std::fread(buffer, 1, READ_BLOCK_SIZE, stream)) != 0)
        digester.update(buffer, count);
    return !std::ferror(stream);
}

} // namespace

BinaryInput::BinaryInput(const wchar_t* name) noexcept
    : stream(nullptr), owned(name != nullptr), usable(false), display_name(name ? name : L"<STDIN>")
{
    errno = 0;
    stream = name ? platform::open_file(name, false) : stdin;
    if (!stream) {
        const int error = errno;
        platform::print(stderr, L"Error: File \"%ls\" could not be opened for reading! [errno: %d]\n",
                        display_name, error);
        std::fflush(stderr);
        return;
    }
    if (platform::is_directory(stream)) {
        platform::print(stderr, L"Error: File \"%ls\" is a directory!\n", display_name);
        std::fflush(stderr);
        return;
    }
    usable = true;
}

BinaryInput::~BinaryInput()
{
    if (owned && stream)
        std::fclose(stream);
}

bool BinaryInput::report_read_error() const noexcept
{
    platform::print(stderr, L"Error: File \"%ls\" encountered an I/O error!\n", display_name);
    std::fflush(stderr);
    return false;
}

bool digest_input(const wchar_t* name, Digest& digest)
{
    const BinaryInput input(name);
    if (!input.get())
        return false;
    Digester digester;
    if (!absorb(input.get(), digester))
        return input.report_read_error();
    digest = digester.finish();
    return true;
}

bool digest_file(const wchar_t* name, Options options)
{
    Digest digest;
    if (!digest_input(name, digest))
        return false;
    const std::string text =
        encode_digest(options.format, options.lower_case, digest.data(), digest.size());
    return result_line_written(
        options.short_output ? platform::print(stdout, L"%hs\n", text.c_str())
                             : platform::print(stdout, L"%hs  %ls\n", text.c_str(), name ? name : L"-"));
}

} // namespace quenvar
