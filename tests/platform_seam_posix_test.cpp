// The pause in the platform layer's test build, whose calls into the system
// a test replaces (tests/seam.h), in a child process on a terminal: under a
// monotonic clock that stands still, with reads of the terminal that come
// back empty-handed, and with a signal or a stop at a chosen step.
#include "os.h"
#include "os_seam.h"
#include "seam.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>

class Pause : public OnTerminal {
protected:
    // Once the pause waits on the terminal, a key ends it with status 0 and
    // the prompt and its line end shown.
    Ending AKeyEndsIt() {
        EXPECT_TRUE(TerminalTaken(terminal())) << "the pause did not take the terminal";
        Type(child(), "x");
        Ending end = EndLeavingTheSettingsFound();
        EXPECT_TRUE(PauseEndedByAKey(end));
        return end;
    }

    termios Now() {
        termios now{};
        EXPECT_EQ(tcgetattr(terminal(), &now), 0);
        return now;
    }

    // Starts the pause as a job of the stand-in shell, in the foreground,
    // with a signal or a stop at `step`.
    void StartAsAJob(const seam::Step& step) {
        ChildSpec spec;
        spec.out = Out::Terminal;
        spec.job = Job::Foreground;
        spec.run = [step] {
            seam::raise_at = step;
            os_system("pause");
        };
        StartFunction(spec);
    }

    // Whether the prompt is shown, with the terminal taken.
    ::testing::AssertionResult AtItsPrompt() {
        if (!WaitForOutput(child(), kPrompt, 10)) return ::testing::AssertionFailure() << "no prompt";
        if (!TerminalTaken(terminal())) return ::testing::AssertionFailure() << "the terminal was not taken";
        return ::testing::AssertionSuccess();
    }
};

// A test tool may hold the monotonic clock still, as this child does; a gap
// with nothing read still ends the key.
TEST_F(Pause, KeyEndsItWithMonotonicClockHeld) {
    StartFunction(Out::Terminal, [] {
        seam::monotonic_held = true;
        struct timespec before, after;
        os_seam_clock_gettime(CLOCK_MONOTONIC, &before);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        os_seam_clock_gettime(CLOCK_MONOTONIC, &after);
        if (after.tv_nsec != before.tv_nsec || after.tv_sec != before.tv_sec) _exit(125);  // not held
        os_system("pause");
    });
    AKeyEndsIt();
}

// A read that finds nothing though the terminal said it had bytes (another
// reader of the terminal took them first) is not the end of the wait: the
// pause sleeps again, reads the key and leaves nothing of it.
TEST_F(Pause, AReadThatFindsNothingIsNotTheEnd) {
    StartFunction(Out::Terminal, [] {
        seam::reads_answering_eagain = 3;
        os_system("pause");
    });
    EXPECT_EQ(AKeyEndsIt().terminal_unread, "") << "the key was left: the pause ended at the empty read";
}

// The last process of a pipeline whose first has ended (`true | ombrin
// </dev/tty`) is in a group without a leader, which holds the terminal:
// the terminal is the program's own there too, and the pause waits for a
// key; so also under qemu-user, which leaves TIOCGSID unanswered.
TEST_F(Pause, WaitsInAGroupWithoutALeader) {
    ChildSpec spec;
    spec.out = Out::Terminal;
    spec.job = Job::InAPipeline;
    spec.run = [] { os_system("pause"); };
    StartFunction(spec);
    ASSERT_TRUE(AtItsPrompt());
    AKeyEndsIt();
}

// A signal that comes just as the pause gives the settings back, after the
// key, ends the program only once they are back: here it is raised from
// within the last look at the settings.
TEST_F(Pause, SignalInTheGiveBackWaitsForIt) {
    StartFunction(Out::Terminal, [] {
        seam::raise_at.signal = SIGTERM;
        seam::raise_at.call = "tcgetattr";
        seam::raise_at.from = seam::Step::kKey;
        os_system("pause");
    });
    ASSERT_TRUE(TerminalTaken(terminal())) << "the pause did not take the terminal";
    Type(child(), "x");
    EXPECT_EQ(EndLeavingTheSettingsFound().signal, SIGTERM);
}

// A signal that comes just as the pause has set its own settings, before it
// has noted that they are on the terminal, ends the program only once they
// are back: here it is raised as the write of the settings returns.
TEST_F(Pause, SignalInTheTakeWaitsToGiveBack) {
    StartFunction(Out::Terminal, [] {
        seam::raise_at.signal = SIGTERM;
        seam::raise_at.call = "tcsetattr";
        seam::raise_at.after = true;
        os_system("pause");
    });
    EXPECT_EQ(EndLeavingTheSettingsFound().signal, SIGTERM);
}

// ---- A stop at each of its steps ---------------------------------------------------
//
// The pause as a job of the stand-in shell, stopped by SIGSTOP at one of its
// own steps: before its nth call into the terminal, for every n of a part
// of it. The shell takes the terminal and starts another job, which sets a
// mode of its own; continued from outside then, in the background, the
// program stops again at its next look at the terminal, as a read of it
// would, and writes nothing over that job's settings. Once that job has
// put back what it found and ended, and the shell has brought the program
// back, the pause ends by a key and leaves the settings found.
struct Part {
    const char* name;       // Take, of the terminal; TakeAgain, once continued; GiveBack, after the key
    seam::Step::From from;  // where its calls are counted from; the test brings the pause there
};

void PrintTo(const Part& t, std::ostream* os) { *os << t.name; }

class PauseStopped : public Pause, public ::testing::WithParamInterface<Part> {
protected:
    // Starts the pause, to be stopped before its nth call into the terminal
    // of the part.
    void StartToStopBefore(int nth) {
        ChildSpec spec;
        spec.out = Out::Terminal;
        spec.job = Job::Foreground;
        const seam::Step::From from = GetParam().from;
        spec.run = [nth, from] {
            seam::raise_at.signal = SIGSTOP;
            seam::raise_at.nth = nth;
            seam::raise_at.from = from;
            os_system("pause");
        };
        StartFunction(spec);
    }

    // Brings the pause to the part, and whether it stopped there (false: it
    // went past the part without a stop, having fewer calls).
    bool StoppedInThePart() {
        std::function<bool()> past = [this] { return child().piped.find(kPrompt) != std::string::npos; };
        if (GetParam().from != seam::Step::kStart) {
            EXPECT_TRUE(WaitForOutput(child(), kPrompt, 10)) << "no prompt";
            EXPECT_TRUE(TerminalTaken(terminal())) << "the pause did not take the terminal";
        }
        if (GetParam().from == seam::Step::kPrompt) {  // a take again, once continued
            kill(child().program_pid, SIGSTOP);
            EXPECT_TRUE(WaitStopped(child())) << "the program did not stop";
            BringToTheForeground(child());
            past = [this] { return WaitAsleep(child(), 0.05); };
        }
        if (GetParam().from == seam::Step::kKey) {
            Type(child(), "x");
            past = [this] {
                Ending end;
                return Ended(child(), end);
            };
        }
        for (;;) {
            if (WaitStopped(child(), 0.05)) return true;
            if (past()) return false;
        }
    }

    // Continues the stopped program while another job holds the terminal,
    // and ends that job once the program has stopped again.
    void ContinueItWhileAnotherJobHoldsTheTerminal() {
        ShellTakesTheTerminal(child());
        AnotherJobTakesTheTerminal(child());
        const termios left = Now();  // what that job finds, and puts back
        termios others = found_;     // a mode of its own
        others.c_lflag &= ~(tcflag_t)ICANON;
        others.c_cc[VMIN] = 0;
        others.c_cc[VTIME] = 3;
        others.c_cc[VERASE] = 0x01;
        ASSERT_EQ(tcsetattr(terminal(), TCSANOW, &others), 0);
        others = Now();

        ContinueInTheBackground(child());
        ASSERT_TRUE(WaitStopped(child())) << "continued in the background it did not stop again";
        EXPECT_TRUE(SameSettings(others, Now())) << "it wrote over the settings of the job that holds the terminal";
        ASSERT_EQ(tcsetattr(terminal(), TCSANOW, &left), 0);
        TheOtherJobEnds(child());
    }
};

TEST_P(PauseStopped, AtAnyStepWaitsAndGivesBack) {
    for (int nth = 1;; nth++) {
        SCOPED_TRACE("stopped before its call " + std::to_string(nth) + " into the terminal");
        StartToStopBefore(nth);
        const bool stopped = StoppedInThePart();
        ASSERT_FALSE(HasFatalFailure());
        if (!stopped) break;
        ASSERT_NO_FATAL_FAILURE(ContinueItWhileAnotherJobHoldsTheTerminal());
        BringToTheForeground(child());
        if (GetParam().from != seam::Step::kKey) {
            ASSERT_TRUE(WaitForOutput(child(), kPrompt, 10)) << "no prompt";
            ASSERT_TRUE(TerminalTaken(terminal())) << "not taken once brought back";
            Type(child(), "x");
        }
        EXPECT_TRUE(PauseEndedByAKey(EndLeavingTheSettingsFound()));
    }
}

INSTANTIATE_TEST_SUITE_P(, PauseStopped,
                         ::testing::Values(Part{"Take", seam::Step::kStart}, Part{"TakeAgain", seam::Step::kPrompt},
                                           Part{"GiveBack", seam::Step::kKey}),
                         ::testing::PrintToStringParamName());

// Stopped just as it has read the settings, and brought back once the shell
// has put settings of its own on the terminal meanwhile, the pause reads
// them again: it makes its own from the shell's, and leaves the shell's at
// its end. So in the take, and in the give-back after the key.
class PauseStoppedAtRead : public Pause, public ::testing::WithParamInterface<Part> {};

TEST_P(PauseStoppedAtRead, RereadsShellsSettings) {
    ChildSpec spec;
    spec.out = Out::Terminal;
    spec.job = Job::Foreground;
    const seam::Step::From from = GetParam().from;
    spec.run = [from] {
        seam::raise_at.signal = SIGSTOP;
        seam::raise_at.call = "tcgetattr";
        seam::raise_at.after = true;
        seam::raise_at.from = from;
        os_system("pause");
    };
    StartFunction(spec);
    if (from == seam::Step::kKey) {
        ASSERT_TRUE(WaitForOutput(child(), kPrompt, 10)) << "no prompt";
        ASSERT_TRUE(TerminalTaken(terminal())) << "the pause did not take the terminal";
        Type(child(), "x");
    }
    ASSERT_TRUE(WaitStopped(child())) << "the program did not stop";
    ShellTakesTheTerminal(child());
    termios shells = found_;
    shells.c_cc[VERASE] = 0x01;
    ASSERT_EQ(tcsetattr(terminal(), TCSANOW, &shells), 0);
    ASSERT_EQ(tcgetattr(terminal(), &shells), 0);
    BringToTheForeground(child());
    if (from != seam::Step::kKey) {
        ASSERT_TRUE(WaitForOutput(child(), kPrompt, 10)) << "no prompt";
        ASSERT_TRUE(TerminalTaken(terminal())) << "not taken once brought back";
        Type(child(), "x");
    }
    EXPECT_TRUE(PauseEndedByAKey(EndLeavingTheSettings(shells)));
}

INSTANTIATE_TEST_SUITE_P(, PauseStoppedAtRead,
                         ::testing::Values(Part{"Take", seam::Step::kStart}, Part{"GiveBack", seam::Step::kKey}),
                         ::testing::PrintToStringParamName());

// ---- A stop sent from outside as the pause writes ------------------------------------
//
// SIGTTOU sent from outside (kill; here raise) to the pause as a job of the
// stand-in shell: as the take's write of the settings returns, where it is
// let through for that write; or as the settings are given back after the
// key, where it waits for the give-back's first call that the system
// checks, or comes at that call. Like every stop from outside, it gives the
// settings back before the program stops; brought back, the pause waits
// on, or ends as the key did.
struct Moment {
    const char* name;
    seam::Step step;
};

void PrintTo(const Moment& t, std::ostream* os) { *os << t.name; }

class PauseSigttou : public Pause, public ::testing::WithParamInterface<Moment> {};

TEST_P(PauseSigttou, GivesBackFirst) {
    const seam::Step& step = GetParam().step;
    StartAsAJob(step);
    if (step.from == seam::Step::kKey) {
        ASSERT_TRUE(AtItsPrompt());
        Type(child(), "x");
    }
    ASSERT_TRUE(WaitStopped(child())) << "the program did not stop";
    ShellTakesTheTerminal(child());
    EXPECT_TRUE(SameSettings(found_, Now())) << "stopped with the pause's settings still on the terminal";
    BringToTheForeground(child());
    if (step.from != seam::Step::kKey) {
        ASSERT_TRUE(AtItsPrompt());
        Type(child(), "x");
    }
    EXPECT_TRUE(PauseEndedByAKey(EndLeavingTheSettingsFound()));
}

INSTANTIATE_TEST_SUITE_P(, PauseSigttou,
                         ::testing::Values(Moment{"AsTheTakeWrites",
                                                  {SIGTTOU, 1, "tcsetattr", true, seam::Step::kStart}},
                                           Moment{"InTheGiveBack", {SIGTTOU, 1, "tcgetpgrp", false, seam::Step::kKey}},
                                           Moment{"AtTheFlush", {SIGTTOU, 1, "tcflush", false, seam::Step::kKey}}),
                         ::testing::PrintToStringParamName());

// ---- An ending signal while another job holds the terminal -------------------------
//
// Stopped by SIGSTOP with its settings still on the terminal, while it
// waits or as it gives them back after the key, the pause is sent SIGTERM
// and continued while another job holds the terminal: it writes nothing
// over that job's settings, and stays stopped until it can give them back.
// Continued once the shell holds the terminal again, it gives the shell
// the settings found and ends by SIGTERM.
struct WhenStopped {
    const char* name;
    bool after_the_key;
};

void PrintTo(const WhenStopped& t, std::ostream* os) { *os << t.name; }

class PauseEndedInTheBg : public Pause, public ::testing::WithParamInterface<WhenStopped> {};

TEST_P(PauseEndedInTheBg, EndsOnceItCanGiveBack) {
    const bool after_the_key = GetParam().after_the_key;
    seam::Step step;
    if (after_the_key) step = {SIGSTOP, 1, "tcgetpgrp", false, seam::Step::kKey};  // the give-back's first look
    StartAsAJob(step);
    ASSERT_TRUE(AtItsPrompt());
    if (after_the_key) {
        Type(child(), "x");
    } else {
        kill(child().program_pid, SIGSTOP);
    }
    ASSERT_TRUE(WaitStopped(child())) << "the program did not stop";
    ShellTakesTheTerminal(child());
    AnotherJobTakesTheTerminal(child());
    const termios left = Now();  // the pause's settings, which that job finds and puts back
    termios others = found_;     // a mode of its own
    others.c_lflag &= ~(tcflag_t)ICANON;
    others.c_cc[VMIN] = 0;
    others.c_cc[VTIME] = 3;
    ASSERT_EQ(tcsetattr(terminal(), TCSANOW, &others), 0);
    others = Now();

    kill(child().program_pid, SIGTERM);
    ContinueInTheBackground(child());
    ASSERT_TRUE(WaitStopped(child())) << "it did not stop again while another job holds the terminal";
    EXPECT_TRUE(SameSettings(others, Now())) << "it wrote over the settings of the job that holds the terminal";
    ASSERT_EQ(tcsetattr(terminal(), TCSANOW, &left), 0);
    TheOtherJobEnds(child());
    ContinueInTheBackground(child());
    EXPECT_EQ(EndLeavingTheSettingsFound().signal, SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(, PauseEndedInTheBg,
                         ::testing::Values(WhenStopped{"WhileItWaits", false}, WhenStopped{"AfterTheKey", true}),
                         ::testing::PrintToStringParamName());
