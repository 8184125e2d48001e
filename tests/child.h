// Runs a built program as a child process in chosen surroundings, for the
// end-to-end tests. POSIX only.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <termios.h>
#include <string>
#include <vector>

enum class In { Null, Closed, SilentPipe, Terminal, TerminalWriteOnly };
enum class Out { File, Closed, Full, ShortReader, Pipe };
// How the program meets its terminal: as the leader of a session of its own,
// or as a job of a stand-in shell that leads the session, started in the
// terminal's foreground or in its background; or in a session of its own
// with no controlling terminal, standard input the terminal of the stand-in
// shell's session, whose foreground the shell keeps.
enum class Job { Leader, Foreground, Background, OtherSession };

struct ChildSpec {
    std::string program;
    std::vector<std::string> args;
    bool empty_environment = false;      // otherwise the test's own, plus `extra_env`
    std::vector<std::string> extra_env;  // NAME=value, replacing any NAME
    std::time_t held_clock = 0;          // a test copy <program>_held: the second it reads; 0: the real one
    In in = In::Null;
    Job job = Job::Leader;  // In::Terminal, In::TerminalWriteOnly
    Out out = Out::File;
    bool sigpipe_ignored = false;               // started with SIGPIPE ignored, as by a shell that ignores it
    std::vector<int> ignored;                   // further signals it is started with ignored, as by nohup
    std::function<void(int)> prepare_terminal;  // In::Terminal: run on it before the program starts
    int max_files = 0;                          // the most descriptors it may have open; 0: as the test's
};

struct Child {
    pid_t pid = -1;          // the process started: the program, or the stand-in shell
    pid_t program = -1;      // the program itself
    int shell = -1;          // a stand-in shell: its commands
    int shell_answers = -1;  // a stand-in shell: its answers
    bool reaped = false;
    int wait_status = 0;  // once reaped
    double cpu_seconds = 0;
    int terminal = -1;        // In::Terminal: the master side
    int terminal_slave = -1;  // In::Terminal: kept open to read its settings
    int silent_pipe = -1;     // In::SilentPipe: the write end, never written
    int short_reader = -1;    // Out::ShortReader: the read end
    int out_pipe = -1;        // Out::Pipe: the read end
    std::string piped;        // Out::Pipe: what has been read from it so far
    std::string out_path;     // Out::File: where standard output goes

    Child() = default;
    Child(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child& operator=(Child&&) = delete;
    // A test that stopped before Finish leaves no process and no files behind.
    ~Child();
};

struct Ending {
    bool timed_out = false;
    bool exited = false;
    int status = -1;                  // exit status, when exited
    int signal = 0;                   // terminating signal, when not exited
    double cpu_seconds = 0;           // user and system time of the child, and of its children
    std::string out;                  // Out::File, Out::Pipe: everything written to standard output
    termios terminal_left{};          // In::Terminal: its settings once the child ended
    std::string terminal_shown;       // In::Terminal: what the terminal displayed (echo)
    std::string terminal_unread;      // In::Terminal: input left in it, for whoever reads next
    bool terminal_reads_eof = false;  // In::Terminal: a read of it afterwards returns end of input at
                                      // once, which ends a shell that reads it
};

Child Start(const ChildSpec& spec);

// Waits for the child to end, at most `seconds`; kills it past that. Collects
// its output and removes the file it went to.
Ending Finish(Child& child, double seconds = 60);

// Reads the child's standard output (Out::Pipe) until it contains `text`,
// returning as soon as the bytes that complete it arrive.
bool WaitForOutput(Child& child, const std::string& text, double seconds = 30);

// Whether the child has ended; reaps it if so, and Finish then tells how.
bool Ended(Child& child, Ending& ending);

// What the stand-in shell does for a job: bring it to the foreground and
// continue it, as `fg` does, or take the foreground back, as a shell does
// when its job stops. Each returns once done.
void GiveTerminal(Child& child);
void TakeTerminal(Child& child);

// The program's user and system time so far.
double CpuSeconds(const Child& child);

// Whether the program is stopped within `seconds`, reading its standard
// output (Out::Pipe) meanwhile.
bool WaitStopped(Child& child, double seconds = 10);

std::string TempDir();
