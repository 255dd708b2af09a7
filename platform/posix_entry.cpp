// The program entry on POSIX systems: the arguments arrive as bytes and are
// handed on as wide strings, decoded once here.
#include "platform.h"
#include "utf8.h"

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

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
