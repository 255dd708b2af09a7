// The walk of a tree, one found input at a time, relative to each folder.
#include "walk.h"

#include <cerrno>
#include <utility>
#include <vector>

namespace quenvar {
namespace {

using platform::Kind;

FoundInput found_input(std::wstring path, Kind listed, int error = 0)
{
    FoundInput found;
    found.input.source = Source::Found;
    found.input.name = std::move(path);
    found.input.listed = listed;
    found.error = error;
    return found;
}

} // namespace

TreeWalk::TreeWalk(std::wstring root, Room room, AfterListing after_listing)
    : root(std::move(root)), room(std::move(room)), after_listing(std::move(after_listing))
{
}

// Descriptors free are counted one by one, so they are counted for many
// folders at once: an open takes one, and the workers' files never more
// than room.kept_free, so after a count that found `free`, that many less
// kept_free folders may be opened before the next count.
namespace {
constexpr std::size_t FOLDERS_PER_COUNT = 256;
}

// The open's error, with room made first if few descriptors are free, and
// after one more try if it found none free.
template <typename Open>
int TreeWalk::open_with_room(Open open)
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

bool TreeWalk::folder_may_be_opened()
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

bool TreeWalk::made_room()
{
    folders_before_count = 0;   // what is free now is counted anew
    return room.make();
}

bool TreeWalk::next(FoundInput& found)
{
    if (ended_early)
        return false;
    if (!started) {
        started = true;
        if (start(found))
            return true;
    }
    while (!stack.empty() && !ended_early) {
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        // A copy: entering a directory moves the levels.
        const platform::DirectoryEntry entry = level.entries[level.next++];
        if (level.next < level.entries.size()) {
            if (visit(level, entry, found))
                return true;
            continue;
        }
        // The last entry: its directory is let go of as soon as nothing
        // found in it needs it, not after the walk below it.
        const Level last = std::move(level);
        stack.pop_back();
        if (visit(last, entry, found))
            return true;
    }
    return false;
}

// The root, opened through a link if it is one (the user named it).
bool TreeWalk::start(FoundInput& found)
{
    platform::DirectoryHandle directory;
    const int error = open_with_room([&] { return platform::open_directory(root.c_str(), directory); });
    if (error == STOPPED) {
        ended_early = true;
        return false;
    }
    if (error != 0) {
        found = found_input(root, Kind::Directory, error);
        return true;
    }
    return enter(root, std::move(directory), found);
}

// Reads an open directory's names onto the stack; true when it could not
// be read, which is then what was found.
bool TreeWalk::enter(std::wstring path, platform::DirectoryHandle directory, FoundInput& found)
{
    Level level{std::move(path), std::move(directory), {}, 0};
    if (const int error = platform::read_directory(*level.directory, level.entries)) {
        found = found_input(std::move(level.path), Kind::Directory, error);
        return true;
    }
    if (after_listing)
        after_listing(level.path);
    stack.push_back(std::move(level));
    return false;
}

// One entry of `level`: true when it is something found. Entering a
// directory is the last thing done, since it moves `level`.
bool TreeWalk::visit(const Level& level, const platform::DirectoryEntry& entry, FoundInput& found)
{
    std::wstring path = joined_path(level.path, entry.name);
    if (entry.kind == Kind::Directory)
        return !entry.link && descend(level, entry.name, std::move(path), found);
    found = found_input(std::move(path), entry.kind);
    if (found.is_file()) {
        found.input.directory = level.directory;
        found.input.entry = entry.name;
    }
    return true;
}

bool TreeWalk::descend(const Level& level, const std::wstring& name, std::wstring path, FoundInput& found)
{
    platform::DirectoryHandle directory;
    const int error =
        open_with_room([&] { return platform::open_subdirectory(*level.directory, name, directory); });
    if (error == STOPPED) {
        ended_early = true;
        return false;
    }
    if (error == 0)
        return enter(std::move(path), std::move(directory), found);
    if (error != ELOOP && error != ENOTDIR) {
        found = found_input(std::move(path), Kind::Directory, error);
        return true;
    }
    // No longer a directory since the listing: taken as what it is now,
    // and never entered, so that a link that took its place is not
    // followed.
    const platform::DirectoryEntry now = platform::look_at_entry(*level.directory, name);
    if (now.kind == Kind::Directory && !now.link) {
        found = found_input(std::move(path), Kind::Directory, error);
        return true;
    }
    return visit(level, now, found);
}

bool walk_tree(const std::wstring& root, const std::function<bool(FoundInput&&)>& visit, const Room& room,
               const AfterListing& after_listing)
{
    TreeWalk walk(root, room, after_listing);
    FoundInput found;
    while (walk.next(found))
        if (!visit(std::move(found)))
            return false;
    return !walk.stopped();
}

int find_below(const std::wstring& root, const std::wstring& below, Input& input, FolderBelow* held)
{
    std::vector<std::wstring> names;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= below.size(); ++i) {
        if (i < below.size() && !platform::is_path_separator(below[i]))
            continue;
        names.push_back(below.substr(start, i - start));
        start = i + 1;
    }
    for (const std::wstring& name : names)
        if (name.empty() || name == L"." || name == L"..")
            return EINVAL;
    const std::wstring folder = below.substr(0, below.size() - names.back().size());
    platform::DirectoryHandle directory;
    if (held && held->directory && held->root == root && held->folder == folder) {
        directory = held->directory;
    } else {
        if (const int error = platform::open_directory(root.c_str(), directory))
            return error;
        for (std::size_t i = 0; i + 1 < names.size(); ++i) {
            platform::DirectoryHandle below_it;
            if (const int error = platform::open_subdirectory(*directory, names[i], below_it))
                return error;
            directory = std::move(below_it);
        }
        if (held)
            *held = {root, folder, directory};
    }
    input = Input{};
    input.source = Source::Found;
    input.name = joined_path(root, below);
    input.directory = std::move(directory);
    input.entry = names.back();
    return 0;
}

std::wstring joined_path(const std::wstring& directory, const std::wstring& name)
{
    if (directory.empty() || platform::is_path_separator(directory.back()))
        return directory + name;
    return directory + platform::path_separator() + name;
}

} // namespace quenvar
