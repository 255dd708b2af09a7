// What the end-to-end suites share: temporary folders, files, and the Wine
// prefix that the Windows program runs in.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quenvar::testing_support {

// A fresh folder under the system's temporary folder, by its real path
// (strace names the files it watches that way).
std::filesystem::path make_temporary_folder(const std::string& prefix);

void write_file(const std::filesystem::path& path, const std::string& bytes);

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Whether the launcher is Wine, so the program under test is a Windows one.
bool is_wine(const std::string& launcher);

// Runs a command with all three standard streams on /dev/null. The Wine
// server and the services it starts outlive the command; with their outputs
// there they cannot hold a pipe of the suite.
void run_quietly(std::vector<std::string> arguments);

// A fresh Wine prefix for one run of a suite, so that no earlier state takes
// part. It is made before the first case, since making it writes to standard
// error, and its server is kept up for the whole run: starting it again for
// every case would cost seconds each time.
class WinePrefix {
public:
    void create(const std::string& launcher, const std::string& folder_prefix);
    void remove();

private:
    std::filesystem::path folder;
};

} // namespace quenvar::testing_support
