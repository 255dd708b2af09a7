// The program entry on POSIX systems: the arguments arrive as bytes and are
// handed on as wide strings, decoded once here.
#include "platform.h"
#include "utf8.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A standard descriptor that the process was started without would be taken
// by the first file opened: a list opened as descriptor 0 would be read again
// as standard input. Each one missing is held on the null device, opened
// against its direction (0 write-only, 1 and 2 read-only), so that the
// program's reads and writes of it still fail with EBADF as on a closed
// descriptor: output to it is reported as lost, and never written away.
void hold_missing_standard_descriptors() noexcept
{
    const int directions[] = {O_WRONLY, O_RDONLY, O_RDONLY};
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower ones are open by now, so this is the lowest free number.
        const int held = open("/dev/null", directions[descriptor]);
        if (held >= 0 && held != descriptor) {
            dup2(held, descriptor);
            close(held);
        }
    }
}

struct WideArguments {
    std::vector<std::wstring> texts;
    std::vector<wchar_t*> pointers;   // argv style: one per text, then null
};

WideArguments decode_arguments(int argc, char** argv)
{
    WideArguments arguments;
    arguments.texts.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i)
        arguments.texts.push_back(quenvar::platform::decode_utf8(argv[i]));
    for (std::wstring& text : arguments.texts)
        arguments.pointers.push_back(text.data());
    arguments.pointers.push_back(nullptr);
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    hold_missing_standard_descriptors();
    WideArguments arguments;
    try {
        arguments = decode_arguments(argc, argv);
    } catch (const std::exception& error) {
        // Only memory can run out here; report it as the program reports any
        // escaped exception.
        quenvar::platform::print(stderr, L"\nEXCEPTION: %hs\n", error.what());
        quenvar::platform::exit_immediately(-1);
    }
    return program_main(argc, arguments.pointers.data());
}
