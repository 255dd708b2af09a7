// How a job of --jobs reads its input in each turn of the ordered work:
// ahead of its turn a regular file only, opened without waiting; an open
// that finds no descriptor free waits for a later turn, and alone fails as
// a serial run fails; a raised stop ends any reading.
#include "input.h"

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

    bool read(const char* name, Turn turn, Reading& reading) const
    {
        Input input;
        input.name = path(name);
        return read_input(input, turn, watch(), reading);
    }

    ReadWatch watch() const
    {
        ReadWatch watch;
        watch.stop = &stop;
        return watch;
    }

    fs::path folder;
    const std::string bytes = std::string(3 * READ_BLOCK_SIZE + 5, 'q');
    std::atomic<bool> stop{false};
};

TEST_F(ReadInTurn, AheadReadsARegularFileOnly)
{
    Reading reading;
    ASSERT_TRUE(read("file.bin", Turn::Ahead, reading));
    ASSERT_EQ(reading.end, Reading::End::Digested);
    Digest expected;
    compute_digest(expected.data(), bytes.data(), bytes.size());
    EXPECT_EQ(reading.digest, expected);

    // A failed open is a result in any turn.
    ASSERT_TRUE(read("missing", Turn::Ahead, reading));
    EXPECT_EQ(reading.kind, platform::Kind::Failed);
    EXPECT_EQ(reading.error, ENOENT);

    // The FIFO is declined unopened: a writer still finds no reader.
    EXPECT_FALSE(read("fifo", Turn::Ahead, reading));
    EXPECT_LT(open((folder / "fifo").c_str(), O_WRONLY | O_NONBLOCK), 0);
    EXPECT_EQ(errno, ENXIO);
    // A directory is told by its status, and never read.
    ASSERT_TRUE(read(".", Turn::Ahead, reading));
    EXPECT_EQ(reading.kind, platform::Kind::Directory);
    EXPECT_EQ(reading.end, Reading::End::NotRead);
    Input standard_input;
    standard_input.source = Source::StandardInput;
    EXPECT_FALSE(read_input(standard_input, Turn::Ahead, watch(), reading));
}

TEST_F(ReadInTurn, RaisedStopEndsTheReading)
{
    stop = true;
    for (const Turn turn : {Turn::Ahead, Turn::InTurn, Turn::Alone}) {
        Reading reading;
        EXPECT_TRUE(read("file.bin", turn, reading));
        EXPECT_EQ(reading.end, Reading::End::Stopped);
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
    Reading reading;
    const NoDescriptorFree full;
    EXPECT_FALSE(read("file.bin", Turn::Ahead, reading));
    EXPECT_FALSE(read("file.bin", Turn::InTurn, reading));
    EXPECT_TRUE(read("file.bin", Turn::Alone, reading));
    EXPECT_EQ(reading.kind, platform::Kind::Failed);
    EXPECT_EQ(reading.error, EMFILE);
}

} // namespace
} // namespace quenvar
