// The inputs a named directory stands for with --recursive.
#pragma once

#include <functional>
#include <string>

namespace quenvar {

// What a walk finds, in the order it finds it.
struct FoundInput {
    enum class Kind {
        File,                  // a regular file, or a link to one: an input
        Special,               // a FIFO, device or socket, which is skipped: reading it could hang
        UnreadableDirectory,   // a directory whose entries could not be read
    };
    std::wstring path;   // the root and the names below it, joined by the system's separator
    Kind kind;
    int error = 0;       // errno, for an unreadable directory
};

// Walks the tree under the directory `root` depth first, each directory's
// entries in the system's order of names (platform::read_directory), and
// calls `visit` for each file, special file and unreadable directory found.
// Links to directories are not followed. One directory is open at a time,
// and only while its names are read. Stops, and gives false, when `visit`
// returns false.
bool walk_tree(const std::wstring& root, const std::function<bool(FoundInput&&)>& visit);

// `directory` and `name` with one separator between them.
std::wstring joined_path(const std::wstring& directory, const std::wstring& name);

} // namespace quenvar
