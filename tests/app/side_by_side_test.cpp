// Files read side by side by one worker: each digest exactly that of the
// file alone, at every width, whichever file ends first and whenever a slot
// takes the next one; a read error and a stop end only what they concern.
#include "side_by_side.h"

#include <quenvar/hash.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quenvar {
namespace {

namespace fs = std::filesystem;

// Byte i of file n is (i * 7 + n) mod 251: no two files alike.
std::string file_bytes(std::size_t size, std::size_t n)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + n) % 251);
    return bytes;
}

class SideBySide : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "quenvar-side-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::FILE* open(std::size_t n, const std::string& bytes)
    {
        const fs::path path = folder / std::to_string(n);
        std::ofstream(path, std::ios::binary) << bytes;
        return std::fopen(path.c_str(), "rb");
    }

    fs::path folder;
    std::atomic<bool> stop{false};
};

// Lengths around the block size and the wrap of the step counter, short
// ones among long ones so that messages end while others go on.
const std::vector<std::size_t> LENGTHS = {0,     1,    255,  256,   257,   READ_BLOCK_SIZE - 1, READ_BLOCK_SIZE,
                                          READ_BLOCK_SIZE + 1, 3 * READ_BLOCK_SIZE + 5, 2, 100000, 48, 30000, 0,
                                          READ_BLOCK_SIZE * 2, 7};

TEST_F(SideBySide, EachDigestIsThatOfTheFileAlone)
{
    for (std::size_t width = 1; width <= MAX_MESSAGES_ADVANCED; ++width) {
        SCOPED_TRACE(width);
        ReadSideBySide reader(width);
        std::vector<Reading> readings(LENGTHS.size());
        std::vector<std::size_t> ended;
        std::size_t next = 0;
        while (next < LENGTHS.size() || !reader.empty()) {
            while (next < LENGTHS.size() && !reader.full()) {
                std::FILE* stream = open(next, file_bytes(LENGTHS[next], next));
                ASSERT_NE(stream, nullptr);
                reader.add(stream, readings[next], &readings[next]);
                ++next;
            }
            auto* done = static_cast<Reading*>(reader.next_done(stop));
            ASSERT_NE(done, nullptr);
            ended.push_back(static_cast<std::size_t>(done - readings.data()));
        }
        EXPECT_EQ(reader.next_done(stop), nullptr);
        ASSERT_EQ(ended.size(), LENGTHS.size());
        for (std::size_t n = 0; n < LENGTHS.size(); ++n) {
            SCOPED_TRACE(LENGTHS[n]);
            const std::string bytes = file_bytes(LENGTHS[n], n);
            Digest expected;
            compute_digest(expected.data(), bytes.data(), bytes.size());
            EXPECT_EQ(readings[n].end, Reading::End::Digested);
            EXPECT_EQ(readings[n].digest, expected);
        }
        if (width > 1) {
            EXPECT_FALSE(std::is_sorted(ended.begin(), ended.end()));   // later files ended first
        }
    }
}

// A directory opened as a file fails at its first read; the others go on.
TEST_F(SideBySide, AReadErrorEndsItsFileOnly)
{
    ReadSideBySide reader(3);
    std::vector<Reading> readings(3);
    const std::string bytes = file_bytes(50000, 1);
    reader.add(open(0, bytes), readings[0], &readings[0]);
    std::FILE* directory = std::fopen(folder.c_str(), "rb");
    ASSERT_NE(directory, nullptr);
    reader.add(directory, readings[1], &readings[1]);
    reader.add_done(&readings[2]);
    std::vector<void*> done;
    while (void* owner = reader.next_done(stop))
        done.push_back(owner);
    EXPECT_EQ(done.size(), 3u);
    EXPECT_EQ(readings[1].end, Reading::End::ReadError);
    Digest expected;
    compute_digest(expected.data(), bytes.data(), bytes.size());
    EXPECT_EQ(readings[0].end, Reading::End::Digested);
    EXPECT_EQ(readings[0].digest, expected);
}

TEST_F(SideBySide, AStopEndsEveryFileHeld)
{
    ReadSideBySide reader(2);
    std::vector<Reading> readings(2);
    reader.add(open(0, file_bytes(100000, 0)), readings[0], &readings[0]);
    reader.add(open(1, file_bytes(200000, 1)), readings[1], &readings[1]);
    stop = true;
    EXPECT_NE(reader.next_done(stop), nullptr);
    EXPECT_NE(reader.next_done(stop), nullptr);
    EXPECT_TRUE(reader.empty());
    EXPECT_EQ(readings[0].end, Reading::End::Stopped);
    EXPECT_EQ(readings[1].end, Reading::End::Stopped);
}

} // namespace
} // namespace quenvar
