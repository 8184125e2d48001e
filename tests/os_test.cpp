// The real platform layer, linked as the programs link it: the buffered path
// to standard output.
#include "os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define fileno _fileno
#define getpid _getpid
#else
#include <unistd.h>
#endif

// ---- Standard output -----------------------------------------------------------
//
// os_write gathers bytes in a buffer of this size in front of std::cout; a
// write that does not fit flushes the buffer first, and one longer than the
// whole buffer goes to the stream directly.
static const std::size_t kBuffer = 1 << 16;

// Standard output sent to a file for as long as the object lives.
class CapturedStdout {
public:
    CapturedStdout() : path_(::testing::TempDir() + "os_test_stdout_" + std::to_string(getpid())) {
        std::cout.flush();
        std::fflush(stdout);
        saved_ = dup(1);
        FILE* f = std::fopen(path_.c_str(), "wb");
        dup2(fileno(f), 1);
        std::fclose(f);
    }
    ~CapturedStdout() {
        Restore();
        std::remove(path_.c_str());
    }

    // Everything written since, once it has been flushed.
    std::string Text() {
        Restore();
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
    }

    std::string path_;
    int saved_ = -1;
};

struct WriteCase {
    const char* name;
    std::vector<std::size_t> sizes;  // one os_write each, in order
};

void PrintTo(const WriteCase& t, std::ostream* os) { *os << t.name; }

class OutputPath : public ::testing::TestWithParam<WriteCase> {};

// Letters only (the Windows run time would turn a line feed into two bytes).
// Each write has a letter of its own at even offsets and the stream offset
// shows at odd ones, so that a lost, repeated or misplaced byte shows.
static char Pattern(std::size_t write, std::size_t offset) {
    return static_cast<char>(offset % 2 == 0 ? 'A' + write % 26 : 'a' + offset / 2 % 26);
}

TEST_P(OutputPath, BytesComeOutExactlyAndInOrder) {
    std::string expected;
    CapturedStdout captured;
    for (std::size_t i = 0; i < GetParam().sizes.size(); i++) {
        std::string chunk;
        for (std::size_t k = 0; k < GetParam().sizes[i]; k++) chunk += Pattern(i, expected.size() + k);
        expected += chunk;
        os_write(chunk.data(), chunk.size());
    }
    os_flush();
    const std::string out = captured.Text();

    ASSERT_EQ(out.size(), expected.size());
    auto differ = std::mismatch(out.begin(), out.end(), expected.begin());
    EXPECT_TRUE(differ.first == out.end()) << "first difference at byte " << (differ.first - out.begin());
}

INSTANTIATE_TEST_SUITE_P(
    Writes, OutputPath,
    ::testing::Values(WriteCase{"FillTheBufferExactly", {kBuffer}},
                      WriteCase{"FillItInQuartersThenOneMore", {kBuffer / 4, kBuffer / 4, kBuffer / 4, kBuffer / 4, 1}},
                      WriteCase{"CrossItsEnd", {kBuffer - 3, 5, 5}},
                      WriteCase{"LongerThanTheBufferBetweenSmallOnes", {5, kBuffer + 1, 5}},
                      WriteCase{"LongerThanTheBufferWhenItIsNearlyFull", {kBuffer - 1, kBuffer + kBuffer / 2, 1}},
                      WriteCase{"LongerThanTwiceTheBuffer", {5, 2 * kBuffer + 7, 5}},
                      WriteCase{"EmptyOnesAmongThem", {0, 5, 0, kBuffer - 5, 0, 0, 3}},
                      WriteCase{"OnlyAnEmptyOne", {0}}),
    [](const auto& info) { return std::string(info.param.name); });
