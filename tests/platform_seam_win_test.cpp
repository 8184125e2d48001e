// The Windows output path, in the platform layer's test build, against a
// stand-in for WriteFile (tests/seam.h): writes that are short, that take
// nothing, and that fail above a size as old consoles do. Whatever the
// handle does, the bytes that arrive are exactly the text-mode bytes of what
// was written.
#include "os.h"
#include "os_common.h"
#include "seam.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace {

// What the stand-in handle does with each write.
struct Handle {
    DWORD most = 0xffffffff;           // takes at most this many bytes of a write
    bool nothing_every_other = false;  // every other write takes nothing and succeeds
    DWORD fails_above = 0xffffffff;    // a longer write fails with ERROR_NOT_ENOUGH_MEMORY
    int fail_next = 0;                 // so many writes, whatever their size, fail with it first
};

Handle handle;
std::string arrived;
std::vector<DWORD> asked;  // the size of every write, in order
std::size_t outside = 0;   // writes not wholly inside the output path's text buffer
std::size_t reached = 0;   // how far into that buffer the writes reach

}  // namespace

void os_write_start_again();
const char* os_text_buffer(std::size_t* size);

static BOOL WINAPI StandInWriteFile(HANDLE, LPCVOID s, DWORD n, LPDWORD written, LPOVERLAPPED) {
    asked.push_back(n);
    std::size_t size = 0;
    const auto begin = reinterpret_cast<std::uintptr_t>(os_text_buffer(&size));
    const auto at = reinterpret_cast<std::uintptr_t>(s);
    if (at < begin || at - begin > size || n > size - (at - begin)) {
        outside++;
    } else if (at - begin + n > reached) {
        reached = at - begin + n;
    }
    *written = 0;
    if (handle.fail_next > 0 || n > handle.fails_above) {
        handle.fail_next = handle.fail_next > 0 ? handle.fail_next - 1 : 0;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (handle.nothing_every_other && asked.size() % 2 == 1) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // left over: a success says nothing of it
        return TRUE;
    }
    *written = n < handle.most ? n : handle.most;
    arrived.append(static_cast<const char*>(s), *written);
    return TRUE;
}

namespace {

std::string AsText(const std::string& bytes) {
    std::string text;
    for (char ch : bytes) {
        if (ch == '\n') text += '\r';
        text += ch;
    }
    return text;
}

// Three blocks' worth of progress lines and board lines, in writes of a
// line each, then flushed.
std::string WriteARun() {
    std::string bytes;
    for (int i = 0; bytes.size() < 3 * kOutputBlock; i++) {
        std::string line =
            i % 1000 == 999 ? "00000000\n" : std::to_string(i % 8 + 1) + "--" + std::to_string(i % 7 + 1) + "\r";
        bytes += line;
        os_write(line.data(), line.size());
    }
    os_flush();
    return bytes;
}

struct HandleCase {
    const char* name;
    Handle handle;
};

void PrintTo(const HandleCase& t, std::ostream* os) { *os << t.name; }

// Each case starts with a handle that takes everything and a whole block,
// and every block it is handed lies inside the text buffer: text mode's
// bytes can come out right from a buffer that was overrun.
class Writes : public ::testing::Test {
protected:
    void SetUp() override {
        handle = Handle{};
        arrived.clear();
        asked.clear();
        outside = 0;
        reached = 0;
        seam::write_file = StandInWriteFile;
        os_write_start_again();
    }
    void TearDown() override { EXPECT_EQ(outside, 0u) << "writes handed bytes from outside the text buffer"; }
};

class AnyHandle : public Writes, public ::testing::WithParamInterface<HandleCase> {
protected:
    void SetUp() override {
        Writes::SetUp();
        handle = GetParam().handle;
    }
};

TEST_P(AnyHandle, BytesArriveAsText) {
    const std::string bytes = WriteARun();
    ASSERT_EQ(arrived.size(), AsText(bytes).size());
    EXPECT_TRUE(arrived == AsText(bytes)) << "bytes lost, repeated or out of order";
}

INSTANTIATE_TEST_SUITE_P(, AnyHandle,
                         ::testing::Values(HandleCase{"Whole", {}}, HandleCase{"Short", {1000}},
                                           HandleCase{"NothingEveryOtherTime", {0xffffffff, true}},
                                           HandleCase{"FailsAbove64K", {0xffffffff, false, 65536}},
                                           HandleCase{"FailsAbove2000", {0xffffffff, false, 2000}},
                                           HandleCase{"ShortFailsAbove3000", {700, false, 3000}}),
                         ::testing::PrintToStringParamName());

// Blocks at the edges of the text buffer, which holds a block of 1 MiB and
// the CRs of 4096 line ends: each comes out exactly as text mode writes it.
struct BlockCase {
    const char* name;
    std::string bytes;
    std::size_t reached = 0;  // how far into the text buffer the writes reach, where the case says
};

void PrintTo(const BlockCase& t, std::ostream* os) { *os << t.name; }

class TextBuffer : public Writes, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(TextBuffer, BlockArrivesAsText) {
    const std::string& bytes = GetParam().bytes;
    os_write(bytes.data(), bytes.size());
    os_flush();
    ASSERT_EQ(arrived.size(), AsText(bytes).size());
    EXPECT_TRUE(arrived == AsText(bytes)) << "bytes lost, repeated or out of order";
    if (GetParam().reached) {
        EXPECT_EQ(reached, GetParam().reached);
    }
}

const DWORD kBlock = kOutputBlock;

INSTANTIATE_TEST_SUITE_P(
    , TextBuffer,
    ::testing::Values(BlockCase{"OnlyLineEnds", std::string(kBlock, '\n')},
                      // 4096 line ends: the last CR LF fills the buffer exactly
                      BlockCase{"LineEndFillsTheBuffer",
                                std::string(4095, '\n') + std::string(kBlock - 4096, 'x') + "\n", kBlock + 4096},
                      // longer than a block, written at once: its CR would be the buffer's last byte and its LF one
                      // past it, so the buffer is cut before them
                      BlockCase{"LineEndOneByteShort",
                                std::string(4096, '\n') + std::string(kBlock + 4095 - 8192, 'x') + "\nrest",
                                kBlock + 4095}),
    ::testing::PrintToStringParamName());

// A shorter write than a whole block that fails is tried again in halves,
// and later blocks go out whole all the same.
TEST_F(Writes, SmallFailureKeepsLaterOnesWhole) {
    handle.fail_next = 1;
    const std::string small(20000, 's');
    os_write(small.data(), small.size());
    os_flush();
    ASSERT_EQ(arrived, small);
    EXPECT_EQ(asked, (std::vector<DWORD>{20000, 10000, 10000}));
    asked.clear();
    const std::string bytes = WriteARun();
    EXPECT_EQ(arrived.size(), small.size() + AsText(bytes).size());
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], kOutputBlock) << "a whole block in one write";
}

// A console that fails above a size keeps the size that worked: after the
// first block, no write is tried that is known to fail.
TEST_F(Writes, TheSizeThatWorkedIsKept) {
    handle.fails_above = 5000;
    const std::string bytes = WriteARun();
    EXPECT_TRUE(arrived == AsText(bytes));
    std::size_t failed = 0;
    for (DWORD n : asked) failed += n > 5000;
    EXPECT_EQ(failed, 8u) << "halved from 1 MiB to 4 KiB once, then kept";
}

// A console that fails every write ends the output, and the program goes on.
TEST_F(Writes, AConsoleThatAlwaysFailsEndsTheOutput) {
    handle.fails_above = 0;
    WriteARun();
    EXPECT_EQ(arrived, "");
    EXPECT_LT(asked.size(), 100u) << "it kept trying";
}

}  // namespace
