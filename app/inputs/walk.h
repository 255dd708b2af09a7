// The inputs a named directory stands for with --recursive: its tree,
// walked safely while it changes.
#pragma once

#include "input.h"
#include "platform.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quenvar {

// What a walk finds, in the order it finds it: an Input of Source Found,
// whose `listed` tells what it is. Regular (or Failed: the listing could not
// tell) is a file to read, opened where it was found with open_input;
// Special and LinkToNothing are passed over, with a warning; Directory is a
// directory whose entries could not be read, `error` says why.
struct FoundInput {
    Input input;
    int error = 0;

    bool is_file() const noexcept
    {
        return input.listed == platform::Kind::Regular || input.listed == platform::Kind::Failed;
    }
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

// A walk of the tree under the directory `root`, depth first, each
// directory's entries in the system's order of names
// (platform::read_directory), taken one found input at a time. A directory
// is opened relative to its parent and never through a link, so links to
// directories are not followed, also one that took a directory's place
// after the listing. Of the directories from the root to the one being
// read, those with entries left are held open, and each found file holds
// its own directory until it is let go of; see Room for what is let go of
// beside workers.
class TreeWalk {
public:
    explicit TreeWalk(std::wstring root, Room room = {}, AfterListing after_listing = {});

    // The next input found; false at the end of the tree, or once room.make
    // said the run ends (stopped() then tells).
    bool next(FoundInput& found);
    bool stopped() const noexcept { return ended_early; }

private:
    struct Level {
        std::wstring path;
        platform::DirectoryHandle directory;
        std::vector<platform::DirectoryEntry> entries;
        std::size_t next = 0;
    };

    // Not an errno: room.make said the run is ending.
    static constexpr int STOPPED = -1;

    template <typename Open>
    int open_with_room(Open open);
    bool folder_may_be_opened();
    bool made_room();
    bool start(FoundInput& found);
    bool enter(std::wstring path, platform::DirectoryHandle directory, FoundInput& found);
    bool visit(const Level& level, const platform::DirectoryEntry& entry, FoundInput& found);
    bool descend(const Level& level, const std::wstring& name, std::wstring path, FoundInput& found);

    std::wstring root;
    Room room;
    AfterListing after_listing;
    bool started = false;
    bool ended_early = false;
    std::size_t folders_before_count = 0;
    // A stack of levels, not recursion: a deep tree must not exhaust the
    // thread's stack.
    std::vector<Level> stack;
};

// Calls `visit` for each input found under `root`, on the calling thread.
// Stops, and gives false, when `visit` returns false (or room.make).
bool walk_tree(const std::wstring& root, const std::function<bool(FoundInput&&)>& visit, const Room& room = {},
               const AfterListing& after_listing = {});

// The input a walk of `root` finds at `below`, the names under the root
// joined by the system's separator: root opened through a link if it is
// one (the user named it), each folder under it as the walk opens it,
// never through a link, so that a folder swapped for a link leads nowhere
// outside the tree. An Input of Source Found, to be opened with
// open_input. 0, or the errno of a folder that could not be opened (EINVAL
// for a name that is empty, "." or ".."). With `held`, the folder found is
// held there, and taken again for the next name in the same folder.
struct FolderBelow {
    std::wstring root;
    std::wstring folder;   // the names below the root that lead to it
    platform::DirectoryHandle directory;
};
int find_below(const std::wstring& root, const std::wstring& below, Input& input, FolderBelow* held = nullptr);

// `directory` and `name` with one separator between them.
std::wstring joined_path(const std::wstring& directory, const std::wstring& name);

} // namespace quenvar
