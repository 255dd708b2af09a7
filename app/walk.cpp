#include "walk.h"

#include "platform.h"

#include <utility>
#include <vector>

namespace quenvar {
namespace {

struct Level {
    std::wstring path;
    std::vector<platform::DirectoryEntry> entries;
    std::size_t next = 0;
};

// Reads a directory's names onto the stack, or reports it as unreadable.
bool enter(std::vector<Level>& stack, std::wstring path, const std::function<bool(FoundInput&&)>& visit)
{
    Level level{std::move(path), {}, 0};
    if (const int error = platform::read_directory(level.path.c_str(), level.entries))
        return visit({std::move(level.path), FoundInput::Kind::UnreadableDirectory, error});
    stack.push_back(std::move(level));
    return true;
}

} // namespace

std::wstring joined_path(const std::wstring& directory, const std::wstring& name)
{
    if (directory.empty() || platform::is_path_separator(directory.back()))
        return directory + name;
    return directory + platform::path_separator() + name;
}

bool walk_tree(const std::wstring& root, const std::function<bool(FoundInput&&)>& visit)
{
    // A stack of levels, not recursion: a deep tree must not exhaust the
    // thread's stack.
    std::vector<Level> stack;
    if (!enter(stack, root, visit))
        return false;
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        const platform::DirectoryEntry& entry = level.entries[level.next++];
        std::wstring path = joined_path(level.path, entry.name);
        bool go_on = true;
        switch (entry.kind) {
        case platform::EntryKind::Directory:
            go_on = enter(stack, std::move(path), visit);   // `level` may move here
            break;
        case platform::EntryKind::LinkToDirectory:
            break;
        case platform::EntryKind::Special:
            go_on = visit({std::move(path), FoundInput::Kind::Special});
            break;
        case platform::EntryKind::File:
            go_on = visit({std::move(path), FoundInput::Kind::File});
            break;
        }
        if (!go_on)
            return false;
    }
    return true;
}

} // namespace quenvar
