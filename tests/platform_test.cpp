// The real platform layer, linked as the programs link it: the buffered path
// to standard output and, on POSIX, the order in which the pause takes the
// terminal and shows its prompt.
#include "os.h"
#include "output_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "terminal.h"
#endif

// ---- Standard output -----------------------------------------------------------
//
// os_write gathers bytes in a buffer of this size; a write that does not fit
// flushes the buffer first, and one longer than the whole buffer goes out
// directly. On Windows each block is written as text mode writes it.
static const std::size_t kBuffer = 1 << 20;

// What a text stream makes of bytes: on Windows each "\n" becomes "\r\n",
// also after a "\r"; elsewhere they stay as they are.
static std::string AsText(const std::string& bytes) {
#ifdef _WIN32
    std::string text;
    for (char ch : bytes) {
        if (ch == '\n') text += '\r';
        text += ch;
    }
    return text;
#else
    return bytes;
#endif
}

// Standard output sent to a file for as long as the object lives.
class CapturedStdout {
public:
#ifdef _WIN32
    CapturedStdout() : path_(::testing::TempDir() + "platform_test_stdout_" + std::to_string(GetCurrentProcessId())) {
        file_ = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file_, INVALID_HANDLE_VALUE) << "cannot write " << path_;
        saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
        SetStdHandle(STD_OUTPUT_HANDLE, file_);
    }
#else
    CapturedStdout() : path_(::testing::TempDir() + "platform_test_stdout_" + std::to_string(getpid())) {
        std::fflush(stdout);
        file_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(file_, 0) << "cannot write " << path_;
        saved_ = dup(1);
        dup2(file_, 1);
    }
#endif
    ~CapturedStdout() {
        Restore();
        std::remove(path_.c_str());
    }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    // Everything written since, once it has been flushed.
    std::string Text() {
        Restore();
        return ReadFile(path_);
    }

private:
    void Restore() {
        if (!restore_) return;
        restore_ = false;
#ifdef _WIN32
        SetStdHandle(STD_OUTPUT_HANDLE, saved_);
        CloseHandle(file_);
#else
        dup2(saved_, 1);
        close(saved_);
        close(file_);
#endif
    }

    std::string path_;
    bool restore_ = true;
#ifdef _WIN32
    HANDLE file_, saved_;
#else
    int file_, saved_;
#endif
};

struct WriteCase {
    const char* name;
    std::vector<std::size_t> sizes;  // one os_write each, in order
    std::size_t line = 0;            // a "\n" every `line` bytes of the stream; 0: none
};

void PrintTo(const WriteCase& t, std::ostream* os) { *os << t.name; }

class OutputPath : public ::testing::TestWithParam<WriteCase> {};

// Each write has a letter of its own at even offsets and the stream offset
// shows at odd ones, so that a lost, repeated or misplaced byte shows; line
// ends stand where the case puts them.
static char Pattern(const WriteCase& t, std::size_t write, std::size_t offset) {
    if (t.line > 0 && offset % t.line == t.line - 1) return '\n';
    return static_cast<char>(offset % 2 == 0 ? 'A' + write % 26 : 'a' + offset / 2 % 26);
}

TEST_P(OutputPath, BytesComeOutExactlyAndInOrder) {
    const WriteCase& t = GetParam();
    std::string bytes;
    CapturedStdout captured;
    for (std::size_t i = 0; i < t.sizes.size(); i++) {
        std::string chunk;
        for (std::size_t k = 0; k < t.sizes[i]; k++) chunk += Pattern(t, i, bytes.size() + k);
        bytes += chunk;
        os_write(chunk.data(), chunk.size());
    }
    os_flush();
    const std::string out = captured.Text();
    const std::string expected = AsText(bytes);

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
                      WriteCase{"OnlyAnEmptyOne", {0}}, WriteCase{"BoardLines", {9, 9, 9, 9, 9, 9, 9, 9}, 9},
                      WriteCase{"LineEndsOnTheBuffersEdges", {kBuffer, kBuffer, 1}, kBuffer},
                      WriteCase{"LineEndsEverywhere", {kBuffer, 3, kBuffer + 5}, 1},
                      WriteCase{"LineEndsEveryFewBytes", {5, kBuffer, 2 * kBuffer + 7}, 5}),
    ::testing::PrintToStringParamName());

#ifdef _WIN32

// A carriage return of its own, as a progress line ends, is never touched;
// before a line end it still gains the one that text mode adds.
TEST(OutputText, CarriageReturnsStayAsTheyAre) {
    CapturedStdout captured;
    const std::string bytes = "1--1\r2--1\rProsze czekac!!!\n\r\n\r";
    os_write(bytes.data(), bytes.size());
    os_flush();
    EXPECT_EQ(captured.Text(), AsText(bytes));
}

// Without a standard output handle, or with one that is not open, writing
// fails quietly and the program goes on.
TEST(OutputNoHandle, WritesFailQuietly) {
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    for (HANDLE none : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        SetStdHandle(STD_OUTPUT_HANDLE, none);
        std::string bytes(3 * kBuffer, 'x');
        os_write("Prosze czekac!!!\n", 17);
        os_write(bytes.data(), bytes.size());
        os_flush();
    }
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CapturedStdout captured;
    os_write("after\n", 6);
    os_flush();
    EXPECT_EQ(captured.Text(), "after\r\n") << "nothing of the failed writes may stay behind";
}

#else

// Standard output that whoever shares it left non-blocking, here a pipe that
// is read only once it has been full for a while, still gets every byte in
// order, and the wait for the reader costs no CPU time.
TEST(OutputNonBlocking, EveryByteArrivesOnceTheReaderReadsWithoutSpinning) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    fcntl(out[1], F_SETFL, O_NONBLOCK);
    std::string bytes;
    for (std::size_t i = 0; i < 3 * kBuffer; i++) bytes += static_cast<char>('a' + i * 7 % 26);
    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        os_write(bytes.data(), 5);
        os_write(bytes.data() + 5, bytes.size() - 5);
        os_flush();
        _exit(0);
    }
    close(out[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string got;
    char buf[1 << 16];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    EXPECT_LT(cpu, 0.2) << "the write spun while the pipe was full";
}

// ---- The pause on a terminal, its prompt held up ------------------------------
//
// "pause" runs in a child process whose standard input is a pseudo-terminal
// and whose standard output is a pipe that is already full, so that the
// first byte of the prompt cannot be written until the test reads. The
// terminal must be taken all the same, before that byte: a key typed as
// soon as the prompt can be read is then already read unechoed, and Ctrl-C
// as a key. A signal that ends the program ends it while the write is
// blocked, with the terminal put back first; one started ignored changes
// nothing.

struct HeldPrompt {
    const char* name;
    int signal;    // sent while the prompt is held up, or 0
    bool ignored;  // the child was started with it ignored: the pause then ends by a key
};

void PrintTo(const HeldPrompt& t, std::ostream* os) { *os << t.name; }

class PausePromptHeld : public ::testing::TestWithParam<HeldPrompt> {
protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        ASSERT_EQ(tcgetattr(slave_, &found_), 0);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        out_ = out[0];
        // Filled without blocking, then the child's end blocks again.
        fcntl(out[1], F_SETFL, O_NONBLOCK);
        static const char fill[4096] = {};
        while (write(out[1], fill, sizeof fill) > 0) filled_ += sizeof fill;
        ssize_t n;
        while ((n = write(out[1], fill, 1)) > 0) filled_ += static_cast<std::size_t>(n);
        fcntl(out[1], F_SETFL, 0);

        const std::string slave = ptsname(master_);
        std::fflush(stdout);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            setsid();
            int tty = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
            if (tty < 0) _exit(126);
            dup2(tty, 0);
            dup2(out[1], 1);
            for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) signal(s, SIG_DFL);
            if (GetParam().ignored) signal(GetParam().signal, SIG_IGN);
            os_system("pause");
            _exit(0);
        }
        close(out[1]);
    }
    void TearDown() override {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_, slave_, master_})
            if (fd >= 0) close(fd);
    }

    // Reads the pipe until the prompt has come after what filled it.
    std::string ReadPrompt(double seconds = 10) {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (got.find("continue") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            struct pollfd p = {out_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[1 << 16];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got.substr(std::min(filled_, got.size()));
    }

    // Waits for the child to end; -1 past the deadline.
    int Wait(double seconds = 10) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        reaped_ = true;
        return status;
    }

    int master_ = -1, slave_ = -1, out_ = -1;
    std::size_t filled_ = 0;
    termios found_{};
    pid_t pid_ = -1;
    bool reaped_ = false;
};

TEST_P(PausePromptHeld, TerminalIsTakenBeforeTheFirstByteAndASignalStillEndsIt) {
    const HeldPrompt& t = GetParam();
    ASSERT_TRUE(TerminalTaken(slave_)) << "the terminal was not taken before the prompt";
    if (t.signal) {
        // The write of the prompt is blocked by now, or about to be.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid_, t.signal);
    }
    if (t.signal && !t.ignored) {
        const int status = Wait();
        ASSERT_NE(status, -1) << "the signal did not end the blocked pause";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == t.signal) << "status " << status;
    } else {
        EXPECT_EQ(ReadPrompt(), "Press any key to continue . . . ");
        ASSERT_EQ(write(master_, "x", 1), 1);
        const int status = Wait();
        ASSERT_NE(status, -1) << "the pause did not end";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    termios now;
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_TRUE(SameSettings(found_, now)) << "terminal settings changed";
}

INSTANTIATE_TEST_SUITE_P(Endings, PausePromptHeld,
                         ::testing::Values(HeldPrompt{"Key", 0, false}, HeldPrompt{"Sigterm", SIGTERM, false},
                                           HeldPrompt{"Sigint", SIGINT, false},
                                           HeldPrompt{"SighupIgnored", SIGHUP, true}),
                         ::testing::PrintToStringParamName());

// ---- SIGPIPE after a pause that came first --------------------------------------
//
// Nothing promises that the program writes before it pauses. After a pause
// that was the first thing written, a reader that goes away still does not
// end the program, and a command starts with the SIGPIPE disposition the
// program was started with: here a shell that sends itself SIGPIPE, and
// goes on to write its report only if it ignores it.

class PauseFirst : public ::testing::TestWithParam<bool> {};  // started with SIGPIPE ignored

TEST_P(PauseFirst, LaterWritesAndCommandsKeepTheirSigpipe) {
    const bool ignored = GetParam();
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    const int watch = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(watch, 0);
    int out[2], go[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(go), 0);
    const std::string report = ::testing::TempDir() + "platform_test_report_" + std::to_string(getpid());
    std::remove(report.c_str());
    const std::string command = "kill -PIPE $$; echo alive >" + report;

    std::fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();
        const int tty = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
        if (tty < 0) _exit(126);
        dup2(tty, 0);
        dup2(out[1], 1);
        close(out[0]);
        close(go[1]);
        signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
        os_system("pause");
        char note;
        if (read(go[0], &note, 1) != 1) _exit(125);  // the reader is gone by now
        os_write("after\n", 6);
        os_flush();
        os_system(command.c_str());
        _exit(0);
    }
    close(out[1]);
    close(go[0]);
    EXPECT_TRUE(TerminalTaken(watch)) << "the pause did not take the terminal";
    EXPECT_EQ(write(master, "x", 1), 1);
    std::string got;
    char buf[256];
    for (ssize_t n; got.find('\n') == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(got, "Press any key to continue . . . \n");
    close(out[0]);
    EXPECT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                : "status " + std::to_string(status));
    EXPECT_EQ(ReadFile(report), ignored ? "alive\n" : "") << "the command's SIGPIPE is not the program's own";
    std::remove(report.c_str());
    close(watch);
    close(master);
}

// ---- The pause without a descriptor for the key -----------------------------------
//
// The pause reads the key through a descriptor of its own, which pselect
// takes only below FD_SETSIZE. Where it can have none, none left at all or
// none below that, it shows the prompt and ends at once, and the terminal
// keeps its settings.

class PauseWithoutADescriptor : public ::testing::TestWithParam<bool> {};  // descriptors above FD_SETSIZE are free

TEST_P(PauseWithoutADescriptor, ItShowsThePromptAndEndsLeavingTheTerminalAlone) {
    const bool above_free = GetParam();
    struct rlimit files;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlim_t most = above_free ? FD_SETSIZE + 8 : 32;
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < most) GTEST_SKIP() << "no more than " << files.rlim_max;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    const int watch = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(watch, 0);
    termios found{};
    ASSERT_EQ(tcgetattr(watch, &found), 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);

    std::fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();
        const int tty = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
        if (tty < 0) _exit(126);
        dup2(tty, 0);
        dup2(out[1], 1);
        files.rlim_cur = most;
        if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(125);
        const int null = open("/dev/null", O_RDONLY);
        for (int fd = 3; fd < (above_free ? FD_SETSIZE : static_cast<int>(most)); fd++)
            if (fcntl(fd, F_GETFD) == -1) dup2(null, fd);
        os_system("pause");
        _exit(0);
    }
    close(out[1]);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the pause waited";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::string got;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    EXPECT_EQ(got, "Press any key to continue . . . \n");
    termios now{};
    ASSERT_EQ(tcgetattr(watch, &now), 0);
    EXPECT_TRUE(SameSettings(found, now)) << "terminal settings changed";
    close(watch);
    close(master);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, PauseWithoutADescriptor, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "NoneBelowFdSetsize" : "NoneLeft"); });

INSTANTIATE_TEST_SUITE_P(StartedWith, PauseFirst, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "SigpipeIgnored" : "SigpipeDefault");
});

#endif
