// The walk of --recursive over trees that change between the listing of a
// directory and the opening of what it lists: each case changes the tree
// at the walk's seam for tests (after a listing, before any open) and reads
// what the walk found as the program does (read_entry_in_turn).
#include "input.h"
#include "utf8.h"
#include "walk.h"

#include <quenvar/encode.h>
#include <quenvar/hash.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quenvar {
namespace {

namespace fs = std::filesystem;
using platform::decode_utf8;
using platform::encode_utf8;

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

void make_fifo(const fs::path& path)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

std::string digest_text(const Digest& digest)
{
    return "digest " + encode_hex(digest.data(), digest.size(), false);
}

std::string digest_of(const std::string& bytes)
{
    Digest digest;
    compute_digest(digest.data(), bytes.data(), bytes.size());
    return digest_text(digest);
}

// A tree and, beside it, a folder that a link swapped in could lead to:
//   root/a/inside.txt        "inside"
//   root/b.txt               "b"
//   root/c/sub/deep.txt      "deep"
//   outside/sub/deep.txt     "outside", what a path resolved anew would reach
class ChangingTree : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quenvar-walk-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        root = base / "root";
        outside = base / "outside";
        fs::create_directories(root / "a");
        fs::create_directories(root / "c" / "sub");
        fs::create_directories(outside / "sub");
        write_file(root / "a" / "inside.txt", "inside");
        write_file(root / "b.txt", "b");
        write_file(root / "c" / "sub" / "deep.txt", "deep");
        write_file(outside / "sub" / "deep.txt", "outside");
        write_file(outside / "secret.txt", "outside");
    }
    void TearDown() override { fs::remove_all(base); }

    // What the walk found, one line each, with the path below the root;
    // `change` runs once, after the listing of the directory `when_listed`
    // (relative to the root, "" for the root itself).
    std::vector<std::string> walk(const std::string& when_listed, const std::function<void()>& change)
    {
        const std::string trigger = (when_listed.empty() ? root : root / when_listed).string();
        bool changed = false;
        std::vector<std::string> found;
        walk_tree(
            decode_utf8(root.string()),
            [&](FoundInput&& input) {
                found.push_back(below_root(input.input.name) + ": " + outcome(input));
                return true;
            },
            {},
            [&](const std::wstring& directory) {
                if (!changed && encode_utf8(directory) == trigger) {
                    changed = true;
                    change();
                }
            });
        EXPECT_TRUE(changed) << "never listed: " << trigger;
        return found;
    }

    std::string below_root(const std::wstring& path) const
    {
        return encode_utf8(path).substr(root.string().size() + 1);
    }

    static std::string outcome(FoundInput& found)
    {
        switch (found.input.listed) {
        case platform::Kind::Special:
            return "special";
        case platform::Kind::LinkToNothing:
            return "link to nothing";
        case platform::Kind::Directory:
            return "unreadable directory " + std::to_string(found.error);
        case platform::Kind::Regular:
        case platform::Kind::Failed:
            break;
        }
        if (!found.input.directory)
            return "file without its directory";
        Input input = found.input;
        Reading reading;
        read_input(input, Turn::Alone, {}, reading);
        if (reading.digested())
            return digest_text(reading.digest);
        switch (reading.kind) {
        case platform::Kind::Special:
            return "not regular";
        case platform::Kind::LinkToNothing:
            return "link to nothing";
        case platform::Kind::Failed:
            return "not opened " + std::to_string(reading.error);
        default:
            return "failed";
        }
    }

    fs::path base, root, outside;
};

const std::vector<std::string> UNCHANGED = {"a/inside.txt: " + digest_of("inside"), "b.txt: " + digest_of("b"),
                                            "c/sub/deep.txt: " + digest_of("deep")};

TEST_F(ChangingTree, UnchangedTreeIsReadWhole)
{
    EXPECT_EQ(walk("", [] {}), UNCHANGED);
}

// A directory that became a link to another after the listing is not
// followed.
TEST_F(ChangingTree, DirectoryReplacedByALinkAfterTheListing)
{
    EXPECT_EQ(walk("",
                   [&] {
                       fs::rename(root / "a", base / "a-moved");
                       fs::create_directory_symlink(outside, root / "a");
                   }),
              std::vector<std::string>(UNCHANGED.begin() + 1, UNCHANGED.end()));
}

// A directory that became a file after the listing is that file.
TEST_F(ChangingTree, DirectoryReplacedByAFileAfterTheListing)
{
    EXPECT_EQ(walk("",
                   [&] {
                       fs::remove_all(root / "a");
                       write_file(root / "a", "now a file");
                   }),
              (std::vector<std::string>{"a: " + digest_of("now a file"), UNCHANGED[1], UNCHANGED[2]}));
}

// A directory that went away is reported as unreadable, and the walk goes on.
TEST_F(ChangingTree, DirectoryRemovedAfterTheListing)
{
    EXPECT_EQ(walk("", [&] { fs::remove_all(root / "c"); }),
              (std::vector<std::string>{UNCHANGED[0], UNCHANGED[1], "c: unreadable directory " +
                                                                        std::to_string(ENOENT)}));
}

// The directories above a listed one renamed and replaced by a link to a
// look-alike: its files are still read from where they were listed.
TEST_F(ChangingTree, ParentsReplacedAfterTheListing)
{
    EXPECT_EQ(walk("c/sub",
                   [&] {
                       fs::rename(root / "c", base / "c-moved");
                       fs::create_directory_symlink(outside, root / "c");
                   }),
              UNCHANGED);
}

// Every descriptor the process may open taken, as workers and the jobs
// waiting for them may take them beside a walk, until let go of.
class DescriptorsTaken {
public:
    DescriptorsTaken()
    {
        const int source = open("/dev/null", O_RDONLY);
        getrlimit(RLIMIT_NOFILE, &saved);
        int highest = source;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
        rlimit lowered = saved;
        lowered.rlim_cur = static_cast<rlim_t>(highest) + 1;
        setrlimit(RLIMIT_NOFILE, &lowered);
        held.push_back(source);
        for (int copy; (copy = dup(source)) >= 0;)
            held.push_back(copy);
    }
    ~DescriptorsTaken()
    {
        let_go();
        setrlimit(RLIMIT_NOFILE, &saved);
    }
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

    void let_go()
    {
        for (const int descriptor : held)
            close(descriptor);
        held.clear();
    }

private:
    rlimit saved{};
    std::vector<int> held;
};

// A folder that finds no descriptor free is opened again once room was
// made; when none can be made the walk ends, and without a way to make it
// the folder is unreadable, as a serial run finds it.
TEST_F(ChangingTree, FolderThatFindsNoDescriptorFreeIsOpenedOnceRoomIsMade)
{
    enum class MakeRoom { LetsGo, RunEnds, NotAsked };
    for (const MakeRoom make_room : {MakeRoom::LetsGo, MakeRoom::RunEnds, MakeRoom::NotAsked}) {
        SCOPED_TRACE(static_cast<int>(make_room));
        std::optional<DescriptorsTaken> taken;
        int made = 0;
        Room room;
        if (make_room != MakeRoom::NotAsked)
            room.make = [&] {
                ++made;
                if (make_room == MakeRoom::RunEnds)
                    return false;
                taken->let_go();
                return true;
            };
        std::vector<std::string> found;
        const bool walked = walk_tree(
            decode_utf8(root.string()),
            [&](FoundInput&& input) {
                // What a serial run would do next: the descriptors come back.
                taken.reset();
                found.push_back(below_root(input.input.name) + ": " + outcome(input));
                return true;
            },
            room, [&](const std::wstring& directory) {
                if (encode_utf8(directory) == root.string())
                    taken.emplace();
            });
        taken.reset();
        switch (make_room) {
        case MakeRoom::LetsGo:
            EXPECT_TRUE(walked);
            EXPECT_EQ(made, 1);
            EXPECT_EQ(found, UNCHANGED);
            break;
        case MakeRoom::RunEnds:
            EXPECT_FALSE(walked);
            EXPECT_EQ(made, 1);
            EXPECT_EQ(found, std::vector<std::string>{});
            break;
        case MakeRoom::NotAsked:
            EXPECT_TRUE(walked);
            EXPECT_EQ(found, (std::vector<std::string>{"a: unreadable directory " + std::to_string(EMFILE),
                                                       UNCHANGED[1], UNCHANGED[2]}));
            break;
        }
    }
}

// A file that something else took the place of after the listing: what was
// opened is checked, never read unless it is a regular file, and the open
// never waits on a FIFO (a blocking open would hang this test).
struct FileSwap {
    const char* name;
    std::function<void(const fs::path& file, const fs::path& base)> swap;
    std::string seen;
};

void PrintTo(const FileSwap& swap, std::ostream* stream)
{
    *stream << swap.name;
}

class FileSwapped : public ChangingTree, public testing::WithParamInterface<FileSwap> {};

TEST_P(FileSwapped, IsCheckedAfterTheOpen)
{
    const FileSwap& swap = GetParam();
    std::vector<std::string> expected = UNCHANGED;
    expected[1] = "b.txt: " + swap.seen;
    EXPECT_EQ(walk("",
                   [&] {
                       fs::remove(root / "b.txt");
                       swap.swap(root / "b.txt", base);
                   }),
              expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileSwapped,
    testing::Values(
        FileSwap{"fifo", [](const fs::path& file, const fs::path&) { make_fifo(file); }, "not regular"},
        FileSwap{"directory", [](const fs::path& file, const fs::path&) { fs::create_directory(file); },
                 "not regular"},
        FileSwap{"link_to_fifo",
                 [](const fs::path& file, const fs::path& base) {
                     make_fifo(base / "fifo");
                     fs::create_symlink(base / "fifo", file);
                 },
                 "not regular"},
        FileSwap{"link_to_directory",
                 [](const fs::path& file, const fs::path& base) { fs::create_directory_symlink(base, file); },
                 "not regular"},
        FileSwap{"dangling_link", [](const fs::path& file, const fs::path&) { fs::create_symlink("nowhere", file); },
                 "link to nothing"},
        FileSwap{"link_loop", [](const fs::path& file, const fs::path&) { fs::create_symlink("b.txt", file); },
                 "link to nothing"},
        FileSwap{"link_to_a_file",
                 [](const fs::path& file, const fs::path& base) {
                     fs::create_symlink(base / "outside" / "secret.txt", file);
                 },
                 digest_of("outside")},
        FileSwap{"removed", [](const fs::path&, const fs::path&) {}, "not opened " + std::to_string(ENOENT)}),
    [](const testing::TestParamInfo<FileSwap>& info) { return info.param.name; });

} // namespace
} // namespace quenvar
