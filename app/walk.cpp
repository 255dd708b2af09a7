#include "walk.h"

#include <cerrno>
#include <utility>
#include <vector>

namespace quenvar {
namespace {

using Visit = std::function<bool(FoundInput&&)>;

struct Level {
    std::wstring path;
    platform::DirectoryHandle directory;
    std::vector<platform::DirectoryEntry> entries;
    std::size_t next = 0;
};

class Walk {
public:
    Walk(const Visit& visit, const Room& room, const AfterListing& after_listing)
        : visit(visit), room(room), after_listing(after_listing)
    {
    }

    bool run(const std::wstring& root)
    {
        platform::DirectoryHandle directory;
        const int error = open_with_room([&] { return platform::open_directory(root.c_str(), directory); });
        if (error == STOPPED)
            return false;
        if (error != 0)
            return unreadable(root, error);
        if (!enter(root, std::move(directory)))
            return false;
        while (!stack.empty()) {
            Level& level = stack.back();
            if (level.next == level.entries.size()) {
                stack.pop_back();
                continue;
            }
            // A copy: entering a directory moves the levels.
            const platform::DirectoryEntry entry = level.entries[level.next++];
            if (level.next < level.entries.size()) {
                if (!found(level, entry.name, entry.kind))
                    return false;
                continue;
            }
            // The last entry: its directory is let go of as soon as nothing
            // found in it needs it, not after the walk below it.
            const Level last = std::move(level);
            stack.pop_back();
            if (!found(last, entry.name, entry.kind))
                return false;
        }
        return true;
    }

private:
    // Not an errno: room.make said the run is ending.
    static constexpr int STOPPED = -1;

    // The open's error, with room made first if few descriptors are free,
    // and after one more try if it found none free.
    template <typename Open>
    int open_with_room(Open open)
    {
        if (!room.make)
            return open();
        if (!folder_may_be_opened() && !made_room())
            return STOPPED;
        const int error = open();
        if (error != EMFILE && error != ENFILE)
            return error;
        return made_room() ? open() : STOPPED;
    }

    // Descriptors free are counted one by one, so they are counted for
    // many folders at once: an open takes one, and the workers' files never
    // more than room.kept_free, so after a count that found `free`, that
    // many less kept_free folders may be opened before the next count.
    static constexpr std::size_t FOLDERS_PER_COUNT = 256;

    bool folder_may_be_opened()
    {
        if (room.kept_free == 0)
            return true;
        if (folders_before_count == 0) {
            const std::size_t free = platform::openable_files(room.kept_free + FOLDERS_PER_COUNT);
            folders_before_count = free > room.kept_free ? free - room.kept_free : 0;
            if (folders_before_count == 0)
                return false;
        }
        --folders_before_count;
        return true;
    }

    bool made_room()
    {
        folders_before_count = 0;   // what is free now is counted anew
        return room.make();
    }

    bool unreadable(std::wstring path, int error)
    {
        return visit({std::move(path), FoundInput::Kind::UnreadableDirectory, error, nullptr, {}});
    }

    // Reads an open directory's names onto the stack, or reports it as
    // unreadable.
    bool enter(std::wstring path, platform::DirectoryHandle directory)
    {
        Level level{std::move(path), std::move(directory), {}, 0};
        if (const int error = platform::read_directory(*level.directory, level.entries))
            return unreadable(std::move(level.path), error);
        if (after_listing)
            after_listing(level.path);
        stack.push_back(std::move(level));
        return true;
    }

    // One entry of `level`, as `kind` says it is. Entering a directory is
    // the last thing done, since it moves `level`.
    bool found(const Level& level, const std::wstring& name, platform::EntryKind kind)
    {
        std::wstring path = joined_path(level.path, name);
        switch (kind) {
        case platform::EntryKind::Directory:
            return descend(level, name, std::move(path));
        case platform::EntryKind::LinkToDirectory:
            return true;
        case platform::EntryKind::LinkToNothing:
            return visit({std::move(path), FoundInput::Kind::LinkToNothing, 0, nullptr, {}});
        case platform::EntryKind::Special:
            return visit({std::move(path), FoundInput::Kind::Special, 0, nullptr, {}});
        case platform::EntryKind::File:
            return visit({std::move(path), FoundInput::Kind::File, 0, level.directory, name});
        }
        return true;
    }

    bool descend(const Level& level, const std::wstring& name, std::wstring path)
    {
        platform::DirectoryHandle directory;
        const int error =
            open_with_room([&] { return platform::open_subdirectory(*level.directory, name, directory); });
        if (error == STOPPED)
            return false;
        if (error == 0)
            return enter(std::move(path), std::move(directory));
        if (error != ELOOP && error != ENOTDIR)
            return unreadable(std::move(path), error);
        // No longer a directory since the listing: taken as what it is now,
        // and never entered, so that a link that took its place is not
        // followed.
        const platform::EntryKind now = platform::entry_kind(*level.directory, name);
        if (now == platform::EntryKind::Directory)
            return unreadable(std::move(path), error);
        return found(level, name, now);
    }

    const Visit& visit;
    const Room& room;
    const AfterListing& after_listing;
    std::size_t folders_before_count = 0;
    // A stack of levels, not recursion: a deep tree must not exhaust the
    // thread's stack.
    std::vector<Level> stack;
};

} // namespace

std::wstring joined_path(const std::wstring& directory, const std::wstring& name)
{
    if (directory.empty() || platform::is_path_separator(directory.back()))
        return directory + name;
    return directory + platform::path_separator() + name;
}

bool walk_tree(const std::wstring& root, const Visit& visit, const Room& room, const AfterListing& after_listing)
{
    return Walk(visit, room, after_listing).run(root);
}

} // namespace quenvar
