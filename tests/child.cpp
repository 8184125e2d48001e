#include "child.h"

#include "output_check.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/mount.h>
#include <sys/prctl.h>
#endif
#include <termios.h>
#include <thread>
#include <utility>

extern char** environ;

std::string TempDir() {
    char pattern[] = "/tmp/ombrin-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void TempFile::Remove() {
    if (path_.empty()) return;
    unlink(path_.c_str());
    rmdir(path_.substr(0, path_.rfind('/')).c_str());
    path_.clear();
}

void Process::Kill() {
    if (pid_ <= 0) return;
    if (job_ > 0 && job_ != pid_) kill(job_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    Reaped();
}

// A pipe: its read end, then its write end.
static std::pair<Fd, Fd> Pipe() {
    int p[2];
    if (pipe(p) != 0) throw std::runtime_error("pipe failed");
    return {Fd(p[0]), Fd(p[1])};
}

// Binds /dev/tty to `terminal`, in a mount namespace of the process's own
// (and, for a user other than root, a user namespace of its own to make it
// in), as a container may bind it. Linux only.
static bool BindDevTty(const std::string& terminal) {
#ifdef __linux__
    const int flags = geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
    return unshare(flags) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(terminal.c_str(), "/dev/tty", nullptr, MS_BIND, nullptr) == 0;
#else
    (void)terminal;
    return false;
#endif
}

// Starts the program as a job in a process group of its own (a session of
// its own, for Job::OtherSession), with the foreground when it is to have it.
template <typename Exec>
static pid_t StartJob(Job job, int tty, Exec& exec_program) {
    const pid_t program = fork();
    if (program == 0) {
        if (job == Job::OtherSession) {
            setsid();
        } else {
            setpgid(0, 0);
        }
        if (job == Job::Foreground) tcsetpgrp(tty, getpid());
        exec_program(tty);
    }
    if (job != Job::OtherSession) setpgid(program, program);
    if (job == Job::Foreground) tcsetpgrp(tty, program);
    return program;
}

// Starts a process that runs `run` in a process group whose leader has
// exited and been reaped, as a pipeline's last process is once its first
// has ended: the leader, then the process in its group, which waits until
// the leader is gone; the group is given the foreground where `foreground`.
// Returns the process.
template <typename Run>
static pid_t StartWithoutALeader(int tty, bool foreground, Run run) {
    int gone[2];
    if (pipe(gone) != 0) _exit(125);
    const pid_t leader = fork();
    if (leader == 0) {
        setpgid(0, 0);
        for (;;) pause();
    }
    setpgid(leader, leader);
    const pid_t rest = fork();
    if (rest == 0) {
        setpgid(0, leader);
        close(gone[1]);
        char byte;
        if (read(gone[0], &byte, 1) != 0) _exit(125);  // the end of the pipe: the leader is gone
        close(gone[0]);
        run();
        _exit(125);
    }
    setpgid(rest, leader);
    if (foreground) tcsetpgrp(tty, leader);
    kill(leader, SIGKILL);
    waitpid(leader, nullptr, 0);
    close(gone[0]);
    close(gone[1]);
    return rest;
}

// Ends the process as the child whose wait status this is ended: by the
// same exit status, or by the same signal.
[[noreturn]] static void EndAs(int status) {
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    const int s = WTERMSIG(status);
    signal(s, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, s);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    kill(getpid(), s);
    _exit(125);
}

// The stand-in shell: it leads the session (or is the foreground job of the
// session's leader), starts the program as a job in a process group of its
// own, in the foreground or not, or in a group whose leader has exited, or
// starts a subshell as a job of its own that starts the program so; and
// then does what the test asks: 'f' gives
// the job the foreground and continues it, 'b' continues it where it is,
// 't' takes the foreground back, 'k' kills the subshell and takes the
// foreground back, 'o' starts another job and gives it the foreground, 'e'
// ends that job and takes the foreground back. It ends as the job ends, by
// the same exit status or signal, so that the test reads the job's ending
// off its own; the job of a subshell is not its own to wait for.
template <typename Exec>
[[noreturn]] static void RunStandInShell(Job job, int tty, int commands, int answers, Exec exec_program) {
    signal(SIGTTOU, SIG_IGN);  // a shell moves the foreground from any group
    pid_t program = -1;
    pid_t subshell = -1;
    pid_t other = -1;
    // Another job: a process of its own group that only waits, and goes
    // with the shell.
    auto other_job = [] {
#ifdef __linux__
        prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
        for (;;) pause();
    };
    if (job == Job::InAPipeline) {
        program = StartWithoutALeader(tty, true, [&] { exec_program(tty); });
    } else if (job == Job::BehindAPipeline) {
        other = StartWithoutALeader(tty, true, other_job);
        program = StartJob(Job::Background, tty, exec_program);
    } else if (job == Job::OfASubshell) {
        int started[2];
        if (pipe(started) != 0) _exit(125);
        subshell = fork();
        if (subshell == 0) {
            setpgid(0, 0);
            program = StartJob(Job::Foreground, tty, exec_program);
            if (write(started[1], &program, sizeof program) != sizeof program) _exit(125);
            for (;;) pause();  // leaves its job for whoever reaps it after the subshell
        }
        setpgid(subshell, subshell);
        if (read(started[0], &program, sizeof program) != sizeof program) _exit(125);
        close(started[0]);
        close(started[1]);
    } else {
        program = StartJob(job, tty, exec_program);
    }
    if (write(answers, &program, sizeof program) != sizeof program) _exit(125);
    const pid_t group = getpgid(program);  // the job's, which may have lost its leader
    for (;;) {
        struct pollfd p = {commands, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            char command = 0;
            if (read(commands, &command, 1) != 1) {
                close(commands);
                commands = -1;  // the test is gone: only the job is waited for
            } else {
                if (command == 'f') {
                    tcsetpgrp(tty, group);
                    kill(-group, SIGCONT);
                }
                if (command == 'b') kill(-group, SIGCONT);
                if (command == 't') tcsetpgrp(tty, getpgrp());
                if (command == 'k' && subshell > 0) {
                    kill(subshell, SIGKILL);
                    waitpid(subshell, nullptr, 0);
                    subshell = -1;
                    tcsetpgrp(tty, getpgrp());
                }
                if (command == 'o' && other < 0) {
                    other = fork();
                    if (other == 0) {
                        setpgid(0, 0);
                        other_job();
                    }
                    setpgid(other, other);
                    tcsetpgrp(tty, other);
                }
                if (command == 'e' && other > 0) {
                    kill(other, SIGKILL);
                    waitpid(other, nullptr, 0);
                    other = -1;
                    tcsetpgrp(tty, getpgrp());
                }
                if (write(answers, &command, 1) != 1) _exit(125);
            }
        }
        int status;
        if (waitpid(program, &status, WNOHANG) == program) EndAs(status);
    }
}

// The session's leader as a shell that started the stand-in shell as its
// foreground job, as bash starts dash: it waits for it and ends as it ends.
template <typename Exec>
[[noreturn]] static void RunNestedStandInShell(int tty, int commands, int answers, Exec exec_program) {
    signal(SIGTTOU, SIG_IGN);
    const pid_t shell = fork();
    if (shell == 0) {
        setpgid(0, 0);
        tcsetpgrp(tty, getpid());
        RunStandInShell(Job::Foreground, tty, commands, answers, exec_program);
    }
    setpgid(shell, shell);
    tcsetpgrp(tty, shell);
    close(commands);
    close(answers);
    int status;
    while (waitpid(shell, &status, 0) != shell) {
        if (errno != EINTR) _exit(125);
    }
    EndAs(status);
}

static void AskShell(Child& child, char command) {
    char answer = 0;
    if (write(child.shell.get(), &command, 1) != 1 || read(child.shell_answers.get(), &answer, 1) != 1 ||
        answer != command)
        throw std::runtime_error("the stand-in shell did not answer");
}

void BringToTheForeground(Child& child) { AskShell(child, 'f'); }
void ContinueInTheBackground(Child& child) { AskShell(child, 'b'); }
void ShellTakesTheTerminal(Child& child) { AskShell(child, 't'); }
void AnotherJobTakesTheTerminal(Child& child) { AskShell(child, 'o'); }
void TheOtherJobEnds(Child& child) { AskShell(child, 'e'); }

void KillSubshell(Child& child) {
    AskShell(child, 'k');
    // The program is the test's own child now (Start made the test the
    // subreaper of what it starts), and the shell is only to be killed.
    const pid_t shell = child.started.get();
    child.started.Reaped();
    child.shell_left = Process(shell, -1);
    child.started = Process(child.program_pid, -1);
}

std::string Unread(int slave) {
    termios found;
    if (tcgetattr(slave, &found) != 0) return "";
    // Out of line mode, a part line waiting in the terminal can be read.
    termios raw = found;
    raw.c_lflag &= ~(tcflag_t)ICANON;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &raw);
    std::string unread;
    char buf[256];
    for (ssize_t n; (n = read(slave, buf, sizeof buf)) > 0;) unread.append(buf, static_cast<std::size_t>(n));
    tcsetattr(slave, TCSANOW, &found);
    return unread;
}

void Type(const Fd& master, const std::string& keys) {
    if (write(master.get(), keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw std::runtime_error("the keys could not be typed");
}

void Type(Child& child, const std::string& keys) { Type(child.terminal, keys); }

// Types keys before the child starts. The terminal echoes them a moment
// later, by itself: that echo is waited for, so that it stands before
// whatever the child shows, as it does for a user who typed ahead.
static void TypeAhead(Child& child, const std::string& keys) {
    Type(child, keys);
    termios t;
    if (keys.empty() || tcgetattr(child.terminal_slave.get(), &t) != 0 || !(t.c_lflag & ECHO)) return;
    std::string echo;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (echo.size() < keys.size() && std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {child.terminal.get(), POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = read(child.terminal.get(), buf, sizeof buf);
        if (n > 0) echo.append(buf, static_cast<std::size_t>(n));
    }
    if (child.output_shown) child.piped += echo;
}

// Where the test reads the child's output as it comes: the Out pipes, the
// master side of the Out terminals, or the slave side of the terminal whose
// master side it writes to; -1 for none.
static int OutputFd(const Child& child) {
    if (child.out_pipe.open()) return child.out_pipe.get();
    if (child.output_on_other_master) return child.other_terminal_slave.get();
    return child.output_shown ? child.terminal.get() : -1;
}

// Appends what the output holds now, waiting at most `ms` for the first
// bytes. Returns how many were read, or -1 once it is at its end.
static ssize_t ReadOutput(Child& child, int ms) {
    struct pollfd p = {OutputFd(child), POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return 0;
    char buf[1 << 16];
    ssize_t n = read(p.fd, buf, sizeof buf);
    if (n <= 0) return -1;
    child.piped.append(buf, static_cast<std::size_t>(n));
    return n;
}

// The fields of /proc/PID/stat after the command's name, which ends with the
// last ')': the state first.
static std::vector<std::string> ProcStat(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::vector<std::string> fields;
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return fields;
    std::istringstream in(stat.substr(name_end + 1));
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

double CpuSeconds(const Child& child) {
    const std::vector<std::string> f = ProcStat(child.program_pid);  // utime and stime: fields 14 and 15
    if (f.size() < 13) return 0;
    return static_cast<double>(std::stoll(f[11]) + std::stoll(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Whether the child's state (/proc/PID/stat) is `state` within `seconds`.
static bool WaitState(Child& child, const char* state, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        const std::vector<std::string> f = ProcStat(child.program_pid);
        if (!f.empty() && f[0] == state) return true;
        // Output read meanwhile, so that the child does not wait for its reader instead.
        if (OutputFd(child) < 0 || ReadOutput(child, 2) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool WaitStopped(Child& child, double seconds) { return WaitState(child, "T", seconds); }
bool WaitAsleep(Child& child, double seconds) { return WaitState(child, "S", seconds); }

void ReleaseOutput(Child& child) {
    if (tcflow(child.terminal_slave.get(), TCOON) != 0)
        throw std::runtime_error("the terminal's output was not let go");
}

// The bytes the child's reads have returned so far (rchar), or -1.
static long long BytesRead(const Child& child) {
    std::istringstream io(ReadFile("/proc/" + std::to_string(child.program_pid) + "/io"));
    for (std::string name; io >> name;) {
        long long n = -1;
        io >> n;
        if (name == "rchar:") return n;
    }
    return -1;
}

bool TypeAndWaitUntilRead(Child& child, const std::string& keys, double seconds) {
    const long long before = BytesRead(child);
    Type(child, keys);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        const long long now = BytesRead(child);
        if (before >= 0 && now >= before + static_cast<long long>(keys.size())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

::testing::AssertionResult EndedByItself(const Ending& end) {
    if (end.timed_out) return ::testing::AssertionFailure() << "it did not end";
    if (!end.exited) return ::testing::AssertionFailure() << "ended by signal " << end.signal;
    if (end.status != 0) return ::testing::AssertionFailure() << "exit status " << end.status;
    return ::testing::AssertionSuccess();
}

Child Start(const ChildSpec& spec) {
    Child child;
    // `extra_env` replaces the variables of the same name.
    auto name = [](const std::string& e) { return e.substr(0, e.find('=') + 1); };
    std::vector<std::string> env;
    if (!spec.empty_environment)
        for (char** e = environ; *e; e++) {
            bool replaced = false;
            for (const std::string& x : spec.extra_env) replaced |= name(x) == name(*e);
            if (!replaced) env.push_back(*e);
        }
    for (const std::string& e : spec.extra_env) env.push_back(e);
    if (spec.held_clock != 0) env.push_back("HELD_CLOCK=" + std::to_string(spec.held_clock));

    std::vector<char*> argv{const_cast<char*>(spec.path.c_str())};
    for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // A pseudo-terminal: its master side, and the path of its slave side.
    auto open_terminal = [](Fd& master) {
        master = Fd(posix_openpt(O_RDWR | O_NOCTTY));
        if (!master.open() || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0)
            throw std::runtime_error("no pseudo-terminal");
        return std::string(ptsname(master.get()));
    };
    const bool in_terminal = spec.in == In::Terminal || spec.in == In::TerminalWriteOnly;
    const bool out_terminal = spec.out == Out::Terminal || spec.out == Out::HeldTerminal || spec.out == Out::DevTty;
    const bool second_terminal = spec.dev_tty_elsewhere || spec.out == Out::OtherMaster;
    std::string slave, other_slave;
    if (in_terminal || out_terminal) {
        slave = open_terminal(child.terminal);
        child.terminal_slave = Fd(open(slave.c_str(), O_RDWR | O_NOCTTY));
        if (spec.prepare_terminal) spec.prepare_terminal(child.terminal_slave.get());
        child.output_shown = out_terminal;
        TypeAhead(child, spec.typed_ahead);
    }
    if (second_terminal) {
        other_slave = open_terminal(child.other_terminal);
        child.other_terminal_slave = Fd(open(other_slave.c_str(), O_RDWR | O_NOCTTY));
    }
    if (spec.out == Out::OtherMaster) {
        // What the child writes reaches the slave side as it was written,
        // with no echo, for the test to read as it comes.
        termios raw;
        tcgetattr(child.other_terminal_slave.get(), &raw);
        cfmakeraw(&raw);
        tcsetattr(child.other_terminal_slave.get(), TCSANOW, &raw);
        child.output_on_other_master = true;
    }
    if (spec.other_terminal_has_a_session) {
        const pid_t leader = fork();
        if (leader < 0) throw std::runtime_error("fork failed");
        if (leader == 0) {
            setsid();
            const int tty = open(other_slave.c_str(), O_RDWR);  // becomes its controlling terminal
            if (tty < 0) _exit(126);
            for (int fd = 3; fd < 1024; fd++)
                if (fd != tty) close(fd);
            for (;;) pause();
        }
        child.other_session = Process(leader, -1);
        // The master side names the session once the leader has taken its terminal.
        for (int i = 0; i < 10000 && tcgetsid(child.other_terminal.get()) != leader; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (tcgetsid(child.other_terminal.get()) != leader)
            throw std::runtime_error("the second terminal has no session");
    }

    // The child's ends of its standard streams, but for a terminal.
    Fd in, out, short_reader;
    if (spec.in == In::Null) in = Fd(open("/dev/null", O_RDONLY));
    if (spec.in == In::SilentPipe) std::tie(in, child.silent_pipe) = Pipe();
    if (spec.out == Out::File) {
        child.out_file = TempFile(TempDir() + "/out");
        out = Fd(open(child.out_file.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    }
    if (spec.out == Out::Full) out = Fd(open("/dev/full", O_WRONLY));
    if (spec.out == Out::ShortReader) std::tie(short_reader, out) = Pipe();
    if (spec.out == Out::Pipe || spec.out == Out::NonBlockingPipe) std::tie(child.out_pipe, out) = Pipe();
    if (spec.out == Out::NonBlockingPipe) fcntl(out.get(), F_SETFL, O_NONBLOCK);
    if (spec.out == Out::HeldTerminal && tcflow(child.terminal_slave.get(), TCOOFF) != 0)
        throw std::runtime_error("the terminal's output could not be held");
    const Fd err(open("/dev/null", O_WRONLY));

    Fd shell_commands, shell_answers;
    const bool shell = spec.job != Job::Leader && !slave.empty();
    if (shell) {
        std::tie(shell_commands, child.shell) = Pipe();
        std::tie(child.shell_answers, shell_answers) = Pipe();
    }
    if (spec.job == Job::OfASubshell) {
#ifdef __linux__
        // The program outlives its subshell; then it is the test's to reap.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
#else
        throw std::runtime_error("Job::OfASubshell needs Linux's subreaper");
#endif
    }

    // In the child's process: its standard streams and signals, then the
    // program, or the test's function. `tty` is its terminal, or -1.
    auto exec_program = [&](int tty) {
        if (tty >= 0 && spec.in == In::TerminalWriteOnly) {
            int write_only = open(slave.c_str(), O_WRONLY);
            if (write_only < 0) _exit(126);
            dup2(write_only, 0);
        } else if (tty >= 0 && spec.in == In::Terminal) {
            dup2(tty, 0);
        } else if (in.open()) {
            dup2(in.get(), 0);
        } else {
            close(0);
        }
        if (spec.out == Out::DevTty) {
            int through_dev_tty = open("/dev/tty", O_WRONLY);
            if (through_dev_tty < 0) _exit(126);
            dup2(through_dev_tty, 1);
        } else if (tty >= 0 && out_terminal) {
            dup2(tty, 1);
        } else if (spec.out == Out::OtherMaster) {
            dup2(child.other_terminal.get(), 1);
        } else if (tty >= 0 && spec.out == Out::TerminalReadOnly) {
            const int read_only = open(slave.c_str(), O_RDONLY);
            if (read_only < 0) _exit(126);
            dup2(read_only, 1);
        } else if (tty >= 0 && spec.out == Out::OwnMaster) {
            dup2(child.terminal.get(), 1);
        } else if (out.open()) {
            dup2(out.get(), 1);
        } else {
            close(1);
        }
        dup2(err.get(), 2);
        for (int fd = 3; fd < 1024; fd++) close(fd);
        for (int s : {SIGTTOU, SIGTTIN, SIGTSTP, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) signal(s, SIG_DFL);
        for (int s : spec.ignored) signal(s, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int s : spec.blocked) sigaddset(&blocked, s);
        sigprocmask(SIG_SETMASK, &blocked, nullptr);
        struct rlimit no_core = {0, 0};  // a signal that dumps core leaves no file behind
        setrlimit(RLIMIT_CORE, &no_core);
        if (spec.run) {
            spec.run();
            _exit(0);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    };

    std::fflush(stdout);  // nothing of the test's own output is written twice
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (slave.empty()) exec_program(-1);
        setsid();
        int tty = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
        if (tty < 0) _exit(126);
        if (spec.dev_tty_elsewhere && !BindDevTty(other_slave)) _exit(kNoNamespace);
        if (!shell) exec_program(tty);
        for (const Fd* fd : {&child.terminal, &child.other_terminal, &child.silent_pipe, &short_reader, &child.out_pipe,
                             &child.shell, &child.shell_answers})
            // the test's ends: the shell holds none of them open, but what its job writes to
            if (fd->open() && !(fd == &child.other_terminal && spec.out == Out::OtherMaster)) close(fd->get());
        if (spec.job == Job::OfANestedShell)
            RunNestedStandInShell(tty, shell_commands.get(), shell_answers.get(), exec_program);
        RunStandInShell(spec.job, tty, shell_commands.get(), shell_answers.get(), exec_program);
    }
    child.program_pid = pid;
    if (shell) {
        shell_commands.Close();
        shell_answers.Close();
        struct pollfd p = {child.shell_answers.get(), POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0 ||
            read(child.shell_answers.get(), &child.program_pid, sizeof child.program_pid) <= 0) {
            child.started = Process(pid, -1);
            throw std::runtime_error("the stand-in shell did not start the program");
        }
    }
    child.started = Process(pid, child.program_pid);

    // Out::ShortReader reads 100 bytes, then goes away, as `head -c 100` does.
    if (short_reader.open()) {
        char buf[100];
        std::size_t got = 0;
        while (got < sizeof buf) {
            struct pollfd p = {short_reader.get(), POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) break;
            ssize_t n = read(short_reader.get(), buf + got, sizeof buf - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    }
    return child;
}

static void Reap(const Child& child, Ending& ending) {
    ending.cpu_seconds = child.cpu_seconds;
    ending.exited = WIFEXITED(child.wait_status);
    if (ending.exited) ending.status = WEXITSTATUS(child.wait_status);
    if (WIFSIGNALED(child.wait_status)) ending.signal = WTERMSIG(child.wait_status);
}

bool Ended(Child& child, Ending& ending) {
    if (child.started.running()) {
        struct rusage usage;
        if (wait4(child.started.get(), &child.wait_status, WNOHANG, &usage) != child.started.get()) return false;
        child.started.Reaped();
        child.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    Reap(child, ending);
    return true;
}

Ending Finish(Child& child, double seconds) {
    Ending ending;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool output_open = OutputFd(child) >= 0;
    while (!Ended(child, ending)) {
        if (std::chrono::steady_clock::now() > deadline) {
            child.started.Kill();
            ending = Ending{};
            ending.timed_out = true;
            break;
        }
        if (output_open) {
            output_open = ReadOutput(child, 2) >= 0;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (child.terminal_slave.open()) {
        const int slave = child.terminal_slave.get();
        tcgetattr(slave, &ending.terminal_left);
        ending.terminal_unread = Unread(slave);
        // With nothing to read, a read that may not wait fails with EAGAIN
        // where the settings left wait for a byte, and returns 0, end of
        // input, where they do not.
        if (child.terminal.open()) {
            char byte;
            const Fd probe(open(ptsname(child.terminal.get()), O_RDONLY | O_NOCTTY | O_NONBLOCK));
            if (probe.open()) ending.terminal_reads_eof = read(probe.get(), &byte, 1) == 0;
        }
    }
    if ((child.output_shown && child.terminal.open()) || child.output_on_other_master) {
        // What the terminal shows last, which reaches the side read a moment
        // after it was written.
        while (ReadOutput(child, 200) > 0) {
        }
    } else if (child.out_pipe.open()) {
        // What the child wrote last; a pipe that stays open without data
        // (held by a process the child left behind) ends the reading.
        while (output_open && !ending.timed_out) output_open = ReadOutput(child, 1000) > 0;
    }
    ending.out = child.piped;
    if (child.out_file.exists()) ending.out = ReadFile(child.out_file.path());
    return ending;
}

bool WaitForOutput(Child& child, const std::string& text, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (child.piped.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || ReadOutput(child, 100) < 0) return false;
    }
    return true;
}
