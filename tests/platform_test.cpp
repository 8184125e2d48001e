// The real platform layer, linked as the programs link it: the buffered path
// to standard output and, on POSIX, the pause in a child process of the
// test's, as a program would run it (tests/child.h).
#include "os.h"
#include "os_common.h"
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
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <thread>
#include <unistd.h>

#include "child.h"
#include "terminal.h"
#endif

// ---- Standard output -----------------------------------------------------------
//
// os_write gathers bytes in a buffer of a block's size; a write that does
// not fit flushes the buffer first, and one longer than the whole buffer goes
// out directly. On Windows each block is written as text mode writes it.
static const std::size_t kBuffer = kOutputBlock;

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

TEST_P(OutputPath, BytesArriveExactly) {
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

// In the cases' names "it" is the buffer, and "Long" longer than it.
INSTANTIATE_TEST_SUITE_P(
    , OutputPath,
    ::testing::Values(WriteCase{"FillTheBuffer", {kBuffer}},
                      WriteCase{"QuartersThenOneMore", {kBuffer / 4, kBuffer / 4, kBuffer / 4, kBuffer / 4, 1}},
                      WriteCase{"CrossItsEnd", {kBuffer - 3, 5, 5}},
                      WriteCase{"LongBetweenSmallOnes", {5, kBuffer + 1, 5}},
                      WriteCase{"LongWhenNearlyFull", {kBuffer - 1, kBuffer + kBuffer / 2, 1}},
                      WriteCase{"LongerThanTwoBuffers", {5, 2 * kBuffer + 7, 5}},
                      WriteCase{"EmptyOnesAmongThem", {0, 5, 0, kBuffer - 5, 0, 0, 3}},
                      WriteCase{"OnlyAnEmptyOne", {0}}, WriteCase{"BoardLines", {9, 9, 9, 9, 9, 9, 9, 9}, 9},
                      WriteCase{"LineEndsOnItsEdges", {kBuffer, kBuffer, 1}, kBuffer},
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
TEST(OutputNonBlocking, AllBytesArriveWithoutSpinning) {
    std::string bytes;
    for (std::size_t i = 0; i < 3 * kBuffer; i++) bytes += static_cast<char>('a' + i * 7 % 26);
    ChildSpec spec;
    spec.out = Out::NonBlockingPipe;
    spec.run = [&bytes] {
        os_write(bytes.data(), 5);
        os_write(bytes.data() + 5, bytes.size() - 5);
        os_flush();
    };
    Child child = Start(spec);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Ending end = Finish(child, 30);
    EXPECT_TRUE(EndedByItself(end));
    ASSERT_EQ(end.out.size(), bytes.size());
    EXPECT_TRUE(end.out == bytes);
    EXPECT_LT(end.cpu_seconds, 0.2) << "the write spun while the pipe was full";
}

// The pause in a child process on a terminal.
class PauseChild : public OnTerminal {};

static void RunThePause() { os_system("pause"); }

// ---- The pause on a terminal, its prompt held up ------------------------------
//
// Standard output is the terminal, its output held (Out::HeldTerminal), so
// that no byte of the prompt can be written until the test lets it go: the
// pause waits in the write of its prompt.

class PausePromptHeld : public PauseChild {
protected:
    // Whether the pause has taken the terminal and waits in its write.
    ::testing::AssertionResult BlockedAtThePrompt() {
        if (!TerminalTaken(terminal())) return ::testing::AssertionFailure() << "the terminal was not taken";
        if (!WaitAsleep(child())) return ::testing::AssertionFailure() << "the prompt was not held up";
        return ::testing::AssertionSuccess();
    }
    // Lets the prompt go, and ends the pause with a key once it is shown.
    Ending ReleaseAndPressAKey() {
        ReleaseOutput(child());
        EXPECT_TRUE(WaitForOutput(child(), kPrompt, 10)) << "no prompt";
        EXPECT_TRUE(TerminalTaken(terminal())) << "the terminal was not taken once the prompt was shown";
        Type(child(), "x");
        return EndLeavingTheSettingsFound();
    }
};

// The terminal is taken before the first byte of the prompt: a key typed
// as soon as the prompt can be read is already read unechoed, and Ctrl-C as
// a key.
TEST_F(PausePromptHeld, TerminalTakenBeforeFirstByte) {
    StartFunction(Out::HeldTerminal, RunThePause);
    ASSERT_TRUE(TerminalTaken(terminal())) << "the terminal was not taken before the prompt";
    ReleaseOutput(child());
    ASSERT_TRUE(WaitForOutput(child(), kPrompt, 10)) << "no prompt";
    Type(child(), "\x03");
    EXPECT_TRUE(PauseEndedByAKey(EndLeavingTheSettingsFound()));
}

// A signal that ends the program ends it while the write is blocked, with
// the terminal put back first.
class PausePromptHeldSignal : public PausePromptHeld, public ::testing::WithParamInterface<int> {};

TEST_P(PausePromptHeldSignal, EndsItTerminalPutBack) {
    StartFunction(Out::HeldTerminal, RunThePause);
    ASSERT_TRUE(BlockedAtThePrompt());
    kill(child().program_pid, GetParam());
    EXPECT_EQ(EndLeavingTheSettingsFound().signal, GetParam()) << "the signal did not end the blocked pause";
}

INSTANTIATE_TEST_SUITE_P(, PausePromptHeldSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "Sigterm" : "Sigint"); });

// One that the program was started with ignored changes nothing.
TEST_F(PausePromptHeld, IgnoredSignalChangesNothing) {
    ChildSpec spec;
    spec.out = Out::HeldTerminal;
    spec.run = RunThePause;
    spec.ignored = {SIGHUP};
    StartFunction(spec);
    ASSERT_TRUE(BlockedAtThePrompt());
    kill(child().program_pid, SIGHUP);
    EXPECT_TRUE(PauseEndedByAKey(ReleaseAndPressAKey()));
}

// Stopped from outside while the write waits (the handler gives the
// settings back and stops it, and the write comes back unfinished), then
// brought back, the pause writes the whole prompt once the terminal takes
// it, and takes the terminal again.
TEST_F(PausePromptHeld, StoppedAndResumedShowsPrompt) {
    ChildSpec spec;
    spec.out = Out::HeldTerminal;
    spec.run = RunThePause;
    spec.job = Job::Foreground;
    StartFunction(spec);
    ASSERT_TRUE(BlockedAtThePrompt());
    kill(child().program_pid, SIGTSTP);
    ASSERT_TRUE(WaitStopped(child())) << "the program did not stop";
    BringToTheForeground(child());
    ASSERT_TRUE(WaitAsleep(child())) << "it did not wait again";
    EXPECT_TRUE(PauseEndedByAKey(ReleaseAndPressAKey()));
}

// ---- SIGPIPE after a pause that came first --------------------------------------
//
// Nothing promises that the program writes before it pauses. After a pause
// that was the first thing written (into a pipe, so it does not wait), a
// reader that goes away still does not end the program, and a command starts
// with the SIGPIPE disposition the program was started with: here a shell
// that sends itself SIGPIPE, and goes on to write its report only if it
// ignores it.

class PauseFirst : public PauseChild, public ::testing::WithParamInterface<bool> {};  // started with SIGPIPE ignored

TEST_P(PauseFirst, WritesAndCommandsKeepSigpipe) {
    const bool ignored = GetParam();
    const TempFile report(TempDir() + "/report");
    const std::string command = "kill -PIPE $$; echo alive >" + report.path();
    ChildSpec spec;
    spec.out = Out::Pipe;
    if (ignored) spec.ignored = {SIGPIPE};
    spec.run = [&command] {
        os_system("pause");
        char line[8];
        if (read(0, line, sizeof line) <= 0) _exit(125);  // once the reader is gone
        os_write("after\n", 6);
        os_flush();
        os_system(command.c_str());
    };
    StartFunction(spec);
    ASSERT_TRUE(WaitForOutput(child(), std::string(kPrompt) + "\n", 10)) << "the pause did not end";
    child().out_pipe.Close();
    Type(child(), "g\n");
    const Ending end = EndLeavingTheSettingsFound();
    EXPECT_TRUE(EndedByItself(end));
    EXPECT_EQ(ReadFile(report.path()), ignored ? "alive\n" : "") << "the command's SIGPIPE is not the program's own";
}

INSTANTIATE_TEST_SUITE_P(, PauseFirst, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "StartedIgnored" : "StartedDefault");
});

// ---- The pause and descriptor numbers ----------------------------------------------
//
// The pause reads the key through a descriptor of its own. Where it can
// have none, it shows the prompt and ends at once, and the terminal keeps
// its settings. Where the only one left is at or above FD_SETSIZE, it waits
// for a key as with any other, where the system has ppoll; pselect, the
// sleep of systems without it, takes none there.

struct DescriptorCase {
    const char* name;
    bool above_free;  // descriptors at and above FD_SETSIZE are free, none below
};

void PrintTo(const DescriptorCase& t, std::ostream* os) { *os << t.name; }

class PauseDescriptors : public PauseChild, public ::testing::WithParamInterface<DescriptorCase> {};

TEST_P(PauseDescriptors, WaitsOnlyWithOneLeft) {
    const bool above_free = GetParam().above_free;
    struct rlimit files;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlim_t most = above_free ? FD_SETSIZE + 8 : 32;
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < most) GTEST_SKIP() << "no more than " << files.rlim_max;
    StartFunction(Out::Terminal, [files, most, above_free]() mutable {
        files.rlim_cur = most;
        if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(125);
        const int null = open("/dev/null", O_RDONLY);
        for (int fd = 3; fd < (above_free ? FD_SETSIZE : static_cast<int>(most)); fd++)
            if (fcntl(fd, F_GETFD) == -1) dup2(null, fd);
        RunThePause();
    });
#ifdef OMBRIN_HAVE_PPOLL
    const bool waits = above_free;
#else
    const bool waits = false;
#endif
    if (waits) {
        ASSERT_TRUE(TerminalTaken(terminal())) << "the pause did not wait";
        Type(child(), "x");
    }
    const Ending end = EndLeavingTheSettingsFound();
    EXPECT_TRUE(PauseEndedByAKey(end));
    EXPECT_EQ(end.terminal_unread, "");
}

INSTANTIATE_TEST_SUITE_P(, PauseDescriptors,
                         ::testing::Values(DescriptorCase{"NoneLeft", false}, DescriptorCase{"AboveFdSetsize", true}),
                         ::testing::PrintToStringParamName());

// ---- The pause where no prompt is seen ---------------------------------------------
//
// Standard output on the program's own terminal, but where its writes show
// nothing: open for reading only, or the terminal's master side, which
// writes into the terminal's input. The pause does not wait there, and the
// terminal keeps its settings; through the master side the prompt lands in
// the terminal's input, not read as a key.

struct Unseen {
    const char* name;
    Out out;
    const char* left;  // what the terminal's input holds afterwards
};

void PrintTo(const Unseen& t, std::ostream* os) { *os << t.name; }

class PauseUnseen : public PauseChild, public ::testing::WithParamInterface<Unseen> {};

TEST_P(PauseUnseen, DoesNotWait) {
    StartFunction(GetParam().out, RunThePause);
    const Ending end = EndLeavingTheSettingsFound();
    EXPECT_TRUE(EndedByItself(end));
    EXPECT_EQ(end.terminal_unread, GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(, PauseUnseen,
                         ::testing::Values(Unseen{"StdoutReadOnly", Out::TerminalReadOnly, ""},
                                           Unseen{"StdoutItsOwnMaster", Out::OwnMaster,
                                                  "Press any key to continue . . . \n"}),
                         ::testing::PrintToStringParamName());

// ---- The pause's signal state ---------------------------------------------------------
//
// Ended by a key, the pause leaves every signal's disposition and the signal
// mask as it found them: those the program was started with (ignored,
// blocked), and SIGPIPE ignored for the writes, which began before it.

struct SignalState {
    void (*handlers[NSIG])(int);
    sigset_t mask;
};

static SignalState ReadSignalState() {
    SignalState state;
    for (int s = 1; s < NSIG; s++) {
        struct sigaction a;
        state.handlers[s] = sigaction(s, nullptr, &a) == 0 ? a.sa_handler : SIG_ERR;
    }
    sigprocmask(SIG_BLOCK, nullptr, &state.mask);
    return state;
}

// The exit status of a child whose signal state changed: this plus the
// first signal that differs (0 for the mask).
static const int kChanged = 64;

struct StartedWith {
    const char* name;
    std::vector<int> ignored;
    std::vector<int> blocked;
};

void PrintTo(const StartedWith& t, std::ostream* os) { *os << t.name; }

class PauseSignalState : public PauseChild, public ::testing::WithParamInterface<StartedWith> {};

TEST_P(PauseSignalState, KeyLeavesItAsFound) {
    ChildSpec spec;
    spec.out = Out::Terminal;
    spec.ignored = GetParam().ignored;
    spec.blocked = GetParam().blocked;
    spec.run = [] {
        os_write("placed\n", 7);
        os_flush();
        const SignalState before = ReadSignalState();
        RunThePause();
        const SignalState after = ReadSignalState();
        for (int s = 1; s < NSIG; s++) {
            if (before.handlers[s] != after.handlers[s]) _exit(kChanged + s);
            if (sigismember(&before.mask, s) != sigismember(&after.mask, s)) _exit(kChanged);
        }
    };
    StartFunction(spec);
    ASSERT_TRUE(TerminalTaken(terminal())) << "the pause did not wait";
    Type(child(), "x");
    const Ending end = EndLeavingTheSettingsFound();
    ASSERT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.status, 0) << (end.status == kChanged ? "the signal mask changed"
                                                        : "the disposition of signal " +
                                                              std::to_string(end.status - kChanged) + " changed");
}

INSTANTIATE_TEST_SUITE_P(, PauseSignalState,
                         ::testing::Values(StartedWith{"AsUsual", {}, {}}, StartedWith{"IgnoredAndBlocked",
                                                                                       {SIGHUP, SIGPIPE, SIGRTMIN},
                                                                                       {SIGUSR1, SIGCONT, SIGRTMAX}}),
                         ::testing::PrintToStringParamName());

// ---- The pause in a group that another process leads -------------------------------
//
// Started by a process of its own group that waits for it (as `time` or a
// shell script that runs it), the program is in the terminal's foreground
// though it does not lead its group: the pause waits for a key there.
TEST_F(PauseChild, WaitsAsSecondMemberOfItsGroup) {
    StartFunction(Out::Terminal, [] {
        const pid_t pausing = fork();
        if (pausing == 0) {
            RunThePause();
            _exit(0);
        }
        int status = 0;
        if (waitpid(pausing, &status, 0) != pausing || !WIFEXITED(status)) _exit(125);
        _exit(WEXITSTATUS(status));
    });
    ASSERT_TRUE(TerminalTaken(terminal())) << "the pause did not take the terminal";
    Type(child(), "x");
    EXPECT_TRUE(PauseEndedByAKey(EndLeavingTheSettingsFound()));
}

#endif
