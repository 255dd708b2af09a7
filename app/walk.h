// The inputs a named directory stands for with --recursive.
#pragma once

#include "platform.h"

#include <functional>
#include <string>

namespace quenvar {

// What a walk finds, in the order it finds it.
struct FoundInput {
    enum class Kind {
        File,                  // a regular file, or a link to one, when listed: an input
        Special,               // a FIFO, device or socket, which is skipped: reading it could hang
        LinkToNothing,         // a link whose target is missing, or a loop of links: skipped
        UnreadableDirectory,   // a directory whose entries could not be read
    };
    std::wstring path;   // the root and the names below it, joined by the system's separator
    Kind kind;
    int error = 0;       // errno, for an unreadable directory
    // For a File: where it was found. Open it with platform::open_entry,
    // which checks what it opened, since the tree may have changed since.
    // Holding this keeps that directory open: let go of it once opened.
    platform::DirectoryHandle directory;
    std::wstring name;
};

// Called with a directory's path once its entries have been listed and
// before any of them is opened: a seam for tests that change the tree there.
using AfterListing = std::function<void(const std::wstring& directory)>;

// Descriptors for a walk run beside workers. A serial run holds the
// directories from the root down and the one file it reads; a walk ahead
// of the workers also holds those of the files handed over, so it makes
// room before it opens a directory when fewer than `kept_free` would stay
// free (the files the workers may read at once), and when an open found
// none free. Then a walk holds no more than a serial run does.
struct Room {
    // Lets go of what the files found so far hold (their directories, the
    // files being read); false when the run is ending.
    std::function<bool()> make;
    std::size_t kept_free = 0;
};

// Walks the tree under the directory `root` depth first, each directory's
// entries in the system's order of names (platform::read_directory), and
// calls `visit` for each file, special file, link to nothing and unreadable
// directory found; it may run on any thread. A directory is opened relative
// to its parent and never through a link, so links to directories are not
// followed, also one that took a directory's place after the listing. Of
// the directories from the root to the one being read, those with entries
// left are held open, and each found file holds its own directory until it
// is let go of; see Room for what is let go of beside workers. Stops, and
// gives false, when `visit` returns false (or room.make).
bool walk_tree(const std::wstring& root, const std::function<bool(FoundInput&&)>& visit, const Room& room = {},
               const AfterListing& after_listing = {});

// `directory` and `name` with one separator between them.
std::wstring joined_path(const std::wstring& directory, const std::wstring& name);

} // namespace quenvar
