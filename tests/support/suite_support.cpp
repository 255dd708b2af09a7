/*
 * Makes scratch folders, reads and writes whole files, and sets up and tears down a Wine prefix
 * through child processes. The prefix is selected through this process's own environment, so
 * create() must run before remove() or any other Wine command meant for it. The stored folder path
 * then tells remove() whether there is anything to stop and delete.
 */
#include "suite_support.h"

#include "child_process.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace quenvar::testing_support {

namespace fs = std::filesystem;

fs::path make_temporary_folder(const std::string& prefix)
{
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    return fs::canonical(pattern);
}

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

bool is_wine(const std::string& launcher)
{
    // Only the file name's start counts: /usr/bin/wine64 matches, /opt/wine/run does not.
    return fs::path(launcher).filename().string().rfind("wine", 0) == 0;
}

void run_quietly(std::vector<std::string> arguments)
{
    ProcessRequest request;
    // Copied before the move below empties the vector, which must hold at least the program name.
    request.file = arguments.front();
    request.arguments = std::move(arguments);
    request.input_path = request.output_path = request.error_path = "/dev/null";
    run_process(request);
}

void WinePrefix::create(const std::string& launcher, const std::string& folder_prefix)
{
    folder = make_temporary_folder(folder_prefix);
    setenv("WINEPREFIX", folder.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    // No installer of optional components may ask anything.
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    // Wine turns arguments and names into UTF-16 through the locale.
    setenv("LC_ALL", "C.UTF-8", 1);
    run_quietly({"wineserver", "--persistent"});
    run_quietly({launcher, "wineboot", "--init"});
}

void WinePrefix::remove()
{
    // Without a prefix of our own, --kill could stop the server of the user's default one.
    if (folder.empty())
        return;
    run_quietly({"wineserver", "--kill"});
    // Waits for the server to exit, so it no longer writes into the folder being deleted.
    run_quietly({"wineserver", "--wait"});
    fs::remove_all(folder);
}

} // namespace quenvar::testing_support
