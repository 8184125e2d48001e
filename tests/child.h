// Runs a built program, or a function of the test's, as a child process in
// chosen surroundings, for the tests that run the programs whole and those
// of the platform layer's pause. POSIX only.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>
#include <termios.h>
#include <utility>
#include <vector>

// A file descriptor, closed when its owner goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }

    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// A file of the test's own, removed with the folder that holds it when its
// owner goes.
class TempFile {
public:
    TempFile() = default;
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TempFile& operator=(TempFile&& other) noexcept {
        if (this != &other) {
            Remove();
            path_ = std::exchange(other.path_, {});
        }
        return *this;
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { Remove(); }

    const std::string& path() const { return path_; }
    bool exists() const { return !path_.empty(); }

private:
    void Remove();

    std::string path_;
};

// A process the test started, with the job of a stand-in shell: killed and
// reaped when its owner goes, unless reaped before.
class Process {
public:
    Process() = default;
    Process(pid_t pid, pid_t job) : pid_(pid), job_(job) {}
    Process(Process&& other) noexcept : pid_(std::exchange(other.pid_, -1)), job_(std::exchange(other.job_, -1)) {}
    Process& operator=(Process&& other) noexcept {
        if (this != &other) {
            Kill();
            pid_ = std::exchange(other.pid_, -1);
            job_ = std::exchange(other.job_, -1);
        }
        return *this;
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { Kill(); }

    pid_t get() const { return pid_; }
    bool running() const { return pid_ > 0; }
    // Reaped already: nothing is left to kill.
    void Reaped() { pid_ = job_ = -1; }
    // Kills it and its job, and reaps it.
    void Kill();

private:
    pid_t pid_ = -1;
    pid_t job_ = -1;
};

// Terminal, TerminalWriteOnly: the child's terminal (below), open for
// reading and writing, or for writing only. Null, Closed: /dev/null, or
// nothing, also where standard output is the terminal.
enum class In { Null, Closed, SilentPipe, Terminal, TerminalWriteOnly };
// Pipe: read by the test as the output comes. NonBlockingPipe: its writing
// end left non-blocking, as whoever shares it may leave it, and read only
// once the test waits for the child. Terminal: the child's terminal, read by
// the test as it shows the output; HeldTerminal: the same, but its output
// held from before the child starts until the test lets it go
// (ReleaseOutput), as Ctrl-S holds it but from the test's side (tcflow), so
// that no setting the child gives the terminal lets it go: every write
// waits until then, whatever the kernel would free; DevTty: the terminal too, opened
// by the child through /dev/tty, as `> /dev/tty` does. OtherMaster: the
// master side of a second pseudo-terminal, of no session unless ChildSpec
// says so, whose slave side (Child::other_terminal_slave) the test reads
// the output from as it comes. TerminalReadOnly: the terminal, opened for
// reading only, where no write shows; OwnMaster: the master side of the
// child's own terminal, whose writes become the terminal's input (neither
// is read by the test as output).
enum class Out {
    File,
    Closed,
    Full,
    ShortReader,
    Pipe,
    NonBlockingPipe,
    Terminal,
    HeldTerminal,
    DevTty,
    OtherMaster,
    TerminalReadOnly,
    OwnMaster
};
// How the child meets its terminal: as the leader of a session of its own,
// or as a job of a stand-in shell that leads the session, started in the
// terminal's foreground or in its background; as a foreground job of a
// stand-in shell that is itself the foreground job of the session's leader,
// as dash started from bash; as the foreground job of a stand-in subshell,
// itself a job of the stand-in shell, which can die (KillSubshell); in a
// session of its own with no controlling terminal, standard input the
// terminal of the stand-in shell's session, whose foreground the shell
// keeps; as the last process of a pipeline in the foreground whose first
// process has exited and been reaped, its group left without a leader
// (`true | ombrin`); or in the background while another job holds the
// foreground, such a pipeline (`ls | less`), until TheOtherJobEnds.
enum class Job {
    Leader,
    Foreground,
    Background,
    OfANestedShell,
    OfASubshell,
    OtherSession,
    InAPipeline,
    BehindAPipeline
};

// A Job by its name, as a test's parameter prints.
inline void PrintTo(Job job, std::ostream* os) {
    switch (job) {
    case Job::Leader: *os << "Leader"; return;
    case Job::Foreground: *os << "Foreground"; return;
    case Job::Background: *os << "Background"; return;
    case Job::OfANestedShell: *os << "OfANestedShell"; return;
    case Job::OfASubshell: *os << "OfASubshell"; return;
    case Job::OtherSession: *os << "OtherSession"; return;
    case Job::InAPipeline: *os << "InAPipeline"; return;
    case Job::BehindAPipeline: *os << "BehindAPipeline"; return;
    }
}

// The exit status of a child that could not bind /dev/tty to another
// terminal (ChildSpec::dev_tty_elsewhere): no mount namespace of its own.
constexpr int kNoNamespace = 124;

struct ChildSpec {
    std::string path;           // the program to run
    std::function<void()> run;  // in place of `path`: run in the child process, which then ends with status 0
    std::vector<std::string> args;
    bool empty_environment = false;      // otherwise the test's own, plus `extra_env`
    std::vector<std::string> extra_env;  // NAME=value, replacing any NAME
    std::time_t held_clock = 0;          // a test copy <program>_held: the second it reads; 0: the real one
    In in = In::Null;
    Job job = Job::Leader;  // on a terminal
    Out out = Out::File;
    std::vector<int> ignored;                   // signals it is started with ignored, as by nohup or a shell
    std::vector<int> blocked;                   // signals it is started with blocked
    std::function<void(int)> prepare_terminal;  // on a terminal: run on it before the child starts
    std::string typed_ahead;                    // on a terminal: keys typed before the child starts
    bool dev_tty_elsewhere = false;             // Job::Leader: /dev/tty opens Child::other_terminal
    bool other_terminal_has_a_session = false;  // Out::OtherMaster: the second terminal is the controlling
                                                // terminal of another session, whose leader only waits
};

struct Child {
    pid_t program_pid = -1;  // the child itself, the program or the test's function
    Fd shell;                // a stand-in shell: its commands
    Fd shell_answers;        // a stand-in shell: its answers
    int wait_status = 0;     // once reaped
    double cpu_seconds = 0;
    Fd terminal;                          // on a terminal (an In or Out of that name): the master side
    Fd terminal_slave;                    // on a terminal: kept open to read its settings
    Fd other_terminal;                    // dev_tty_elsewhere, Out::OtherMaster: the master side of the second terminal
    Fd other_terminal_slave;              // dev_tty_elsewhere, Out::OtherMaster: its slave side, kept open to read it
    bool output_shown = false;            // the Out terminals: the output is read off the master side
    bool output_on_other_master = false;  // Out::OtherMaster: the output is read off other_terminal_slave
    Fd silent_pipe;                       // In::SilentPipe: the write end, never written
    Fd out_pipe;                          // the Out pipes: the read end
    std::string piped;                    // the Out pipes and terminals: what has been read from them so far
    TempFile out_file;                    // Out::File: where standard output goes
    Process shell_left;                   // Job::OfASubshell, once the subshell is killed: the stand-in shell
    Process other_session;                // other_terminal_has_a_session: the leader of the second terminal's session
    Process started;                      // what the test started and waits for: the child, or the stand-in shell that
                                          // ends as its job does; killed first
};
// A test that stopped before Finish leaves no process and no files behind.

struct Ending {
    bool timed_out = false;
    bool exited = false;
    int status = -1;                  // exit status, when exited
    int signal = 0;                   // terminating signal, when not exited
    double cpu_seconds = 0;           // user and system time of the child, and of its children
    std::string out;                  // everything written to standard output; on a terminal, as the
                                      // terminal showed it ("\n" as "\r\n"), with what it echoed
    termios terminal_left{};          // on a terminal: its settings once the child ended
    std::string terminal_unread;      // on a terminal: input left in it, for whoever reads next
    bool terminal_reads_eof = false;  // on a terminal: a read of it afterwards returns end of input at
                                      // once, which ends a shell that reads it
};

Child Start(const ChildSpec& spec);

// Waits for the child to end, at most `seconds`; kills it past that. Collects
// its output (the file it went to, Out::File, goes with the Child).
Ending Finish(Child& child, double seconds = 60);

// Reads the child's standard output (the Out pipes) until it contains
// `text`, returning as soon as the bytes that complete it arrive.
bool WaitForOutput(Child& child, const std::string& text, double seconds = 30);

// Whether the child has ended; reaps it if so, and Finish then tells how.
bool Ended(Child& child, Ending& ending);

// What the stand-in shell does for a job: bring it to the foreground and
// continue it, as `fg` does; continue it where it is, in the background, as
// `bg` does; or take the foreground from it, as a shell does when its job
// stops. Each returns once done.
void BringToTheForeground(Child& child);
void ContinueInTheBackground(Child& child);
void ShellTakesTheTerminal(Child& child);

// The stand-in shell starts another job, a process of its own group that
// only waits, and gives it the foreground, as a shell does for the next
// command while the first job is stopped; then that job ends, and the
// shell takes the foreground back. The test sets the terminal's settings as
// that job would.
void AnotherJobTakesTheTerminal(Child& child);
void TheOtherJobEnds(Child& child);

// Job::OfASubshell: the subshell dies, and the stand-in shell takes the
// foreground back, as a shell does when its job ends. The child is left in
// the background in an orphaned process group, and the test waits for it
// itself.
void KillSubshell(Child& child);

// Input waiting in a terminal, read through its slave side `slave`: what
// the next program to read it would get, line or not.
std::string Unread(int slave);

// Types keys on the child's terminal, or on a terminal through its master
// side.
void Type(Child& child, const std::string& keys);
void Type(const Fd& master, const std::string& keys);

// The child's user and system time so far.
double CpuSeconds(const Child& child);

// Whether the child is stopped within `seconds`, reading its standard
// output (the Out pipes) meanwhile.
bool WaitStopped(Child& child, double seconds = 10);

// Whether the child is asleep in a call into the system within `seconds`
// (a write that cannot go on, a wait for input), reading its standard
// output meanwhile, as WaitStopped does.
bool WaitAsleep(Child& child, double seconds = 10);

// Out::HeldTerminal: lets the terminal's output go, as Ctrl-Q would.
void ReleaseOutput(Child& child);

// Types keys on the child's terminal, and whether the child has read them
// (as many bytes as it had read before, and these) within `seconds`. Linux:
// /proc/PID/io.
bool TypeAndWaitUntilRead(Child& child, const std::string& keys, double seconds = 10);

// The program ended by itself, with status 0.
::testing::AssertionResult EndedByItself(const Ending& end);

std::string TempDir();
