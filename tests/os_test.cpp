// The real platform layer, linked as the programs link it: the buffered path
// to standard output and, on POSIX, the order in which the pause takes the
// terminal and shows its prompt.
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
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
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

#ifndef _WIN32

// ---- The pause takes the terminal before its prompt --------------------------
//
// "pause" runs in a child process whose standard input is a pseudo-terminal.
// A stand-in in front of std::cout's buffer looks at the terminal and the
// signal handlers the moment the first byte of the prompt reaches the
// stream: a key typed as soon as the prompt can be read must already be
// read unechoed, and Ctrl-C as a key.

enum Missing {
    kEcho = 1,          // echo still on
    kCanonical = 2,     // still waiting for a whole line
    kSignalKeys = 4,    // Ctrl-C still a signal
    kHandlers = 8,      // a signal that would end the process not yet caught
    kNoPromptSeen = 16  // nothing reached the stream
};

class FirstBytesProbe : public std::streambuf {
public:
    explicit FirstBytesProbe(std::streambuf* next) : next_(next) {}
    int missing = kNoPromptSeen;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n > 0) Look();
        return next_->sputn(s, n);
    }
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        Look();
        return next_->sputc(traits_type::to_char_type(ch));
    }
    int sync() override { return next_->pubsync(); }

private:
    void Look() {
        if (missing != kNoPromptSeen) return;
        missing = 0;
        termios now;
        if (tcgetattr(0, &now) != 0) now.c_lflag = ECHO | ICANON | ISIG;
        if (now.c_lflag & ECHO) missing |= kEcho;
        if (now.c_lflag & ICANON) missing |= kCanonical;
        if (now.c_lflag & ISIG) missing |= kSignalKeys;
        for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
            struct sigaction sa;
            sigaction(s, nullptr, &sa);
            if (sa.sa_handler == SIG_DFL) missing |= kHandlers;
        }
    }

    std::streambuf* next_;
};

TEST(PauseOrder, TerminalIsTakenBeforeTheFirstByteOfThePrompt) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    int out[2];
    ASSERT_EQ(pipe(out), 0);

    std::cout.flush();
    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();
        int tty = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
        if (tty < 0) _exit(126);
        dup2(tty, 0);
        dup2(out[1], 1);
        for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) signal(s, SIG_DFL);
        FirstBytesProbe probe(std::cout.rdbuf());
        std::cout.rdbuf(&probe);
        os_system("pause");
        _exit(probe.missing);
    }
    close(out[1]);

    // Once the prompt has come, a key ends the pause.
    std::string shown;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown.find("continue") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        shown.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_NE(shown.find("Press any key to continue"), std::string::npos) << "no prompt: " << shown;
    ASSERT_EQ(write(master, "x", 1), 1);

    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the pause did not end";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(out[0]);
    close(master);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    const int missing = WEXITSTATUS(status);
    EXPECT_EQ(missing & kNoPromptSeen, 0) << "no byte of the prompt reached the stream";
    EXPECT_EQ(missing & kEcho, 0) << "echo was on when the prompt was written";
    EXPECT_EQ(missing & kCanonical, 0) << "line mode was on when the prompt was written";
    EXPECT_EQ(missing & kSignalKeys, 0) << "Ctrl-C was a signal when the prompt was written";
    EXPECT_EQ(missing & kHandlers, 0) << "the signal handlers came after the prompt";
}

#endif
