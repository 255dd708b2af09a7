// How a job of --jobs reads its input in each turn of the ordered work:
// ahead of its turn a regular file only, opened without waiting; an open
// that finds no descriptor free waits for a later turn, and alone fails as
// a serial run fails; a raised stop ends any reading.
#include "digest_file.h"

#include <quenvar/hash.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quenvar {
namespace {

namespace fs = std::filesystem;

class ReadInTurn : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "quenvar-turns-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        std::ofstream(folder / "file.bin", std::ios::binary) << bytes;
        ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::wstring path(const char* name) const { return (folder / name).wstring(); }

    bool read(const char* name, Turn turn, InputReading& reading) const
    {
        const std::wstring wide = path(name);
        return read_in_turn(wide.c_str(), turn, false, stop, reading);
    }

    fs::path folder;
    const std::string bytes = std::string(3 * READ_BLOCK_SIZE + 5, 'q');
    std::atomic<bool> stop{false};
};

TEST_F(ReadInTurn, AheadReadsARegularFileOnly)
{
    InputReading reading;
    ASSERT_TRUE(read("file.bin", Turn::Ahead, reading));
    ASSERT_EQ(reading.result, InputReading::Result::Digested);
    Digest expected;
    compute_digest(expected.data(), bytes.data(), bytes.size());
    EXPECT_EQ(reading.digest, expected);

    // A failed open is a result in any turn.
    ASSERT_TRUE(read("missing", Turn::Ahead, reading));
    EXPECT_EQ(reading.result, InputReading::Result::NotOpened);
    EXPECT_EQ(reading.open_error, ENOENT);

    // The FIFO is declined unopened: a writer still finds no reader.
    EXPECT_FALSE(read("fifo", Turn::Ahead, reading));
    EXPECT_LT(open((folder / "fifo").c_str(), O_WRONLY | O_NONBLOCK), 0);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_FALSE(read(".", Turn::Ahead, reading));
    EXPECT_FALSE(read_in_turn(nullptr, Turn::Ahead, false, stop, reading));
}

TEST_F(ReadInTurn, RaisedStopEndsTheReading)
{
    stop = true;
    for (const Turn turn : {Turn::Ahead, Turn::InTurn, Turn::Alone}) {
        InputReading reading;
        EXPECT_TRUE(read("file.bin", turn, reading));
        EXPECT_EQ(reading.result, InputReading::Result::Stopped);
    }
}

// Every descriptor below a lowered limit is taken, as other workers would
// take them.
class NoDescriptorFree {
public:
    NoDescriptorFree()
    {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = 64;
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;)
            taken.push_back(fd);
    }
    ~NoDescriptorFree()
    {
        for (const int fd : taken)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &saved);
    }

private:
    rlimit saved{};
    std::vector<int> taken;
};

TEST_F(ReadInTurn, NoDescriptorFreeWaitsUntilAlone)
{
    const std::wstring file = path("file.bin");
    InputReading reading;
    const NoDescriptorFree full;
    EXPECT_FALSE(read_in_turn(file.c_str(), Turn::Ahead, false, stop, reading));
    EXPECT_FALSE(read_in_turn(file.c_str(), Turn::InTurn, false, stop, reading));
    EXPECT_TRUE(read_in_turn(file.c_str(), Turn::Alone, false, stop, reading));
    EXPECT_EQ(reading.result, InputReading::Result::NotOpened);
    EXPECT_EQ(reading.open_error, EMFILE);
}

} // namespace
} // namespace quenvar
