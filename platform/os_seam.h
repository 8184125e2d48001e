// The one seam through which a test makes a call of the platform layer into
// the system fail, or answer as the test chooses, or come at a moment the
// test chooses. The programs call the system directly. A test build of the
// platform files, compiled with OS_SEAM, calls the stand-in os_seam_<name>
// instead, declared below (taking the arguments the layer passes) and
// defined by the test (tests/seam.cpp). Nothing outside platform/ sees it
// but the tests and benchmarks.
//
// The rule: every call that the platform files make into the system is
// written OS_CALL(name). A call into the system is a function of POSIX or
// of Windows that asks the system something or has it act: the clock,
// descriptors, the terminal, signals and the signal mask, processes and
// their groups, the command processor. What only works on the program's
// own memory is called as it is: the sets of signals (sigemptyset and the
// like, FD_SET), memset and memcpy, and the run-time library's generator.
//
// A stand-in replaces the call where the platform file makes it, so that it
// works alike for every platform and every kind of link: a static program's,
// and a DLL import on Windows, which a function of the same name elsewhere
// in the program would not replace.
#pragma once

#ifdef OS_SEAM

#define OS_CALL(name) os_seam_##name

#ifdef _WIN32
#include <windows.h>

void WINAPI os_seam_GetSystemTimeAsFileTime(LPFILETIME now);
HANDLE WINAPI os_seam_GetStdHandle(DWORD which);
BOOL WINAPI os_seam_WriteFile(HANDLE handle, LPCVOID bytes, DWORD n, LPDWORD written, LPOVERLAPPED overlapped);
DWORD WINAPI os_seam_GetLastError();
void WINAPI os_seam_Sleep(DWORD ms);
int os_seam_system(const char* command);
#else
#include <csignal>
#include <spawn.h>
#include <sys/types.h>
#include <time.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>

// Time and descriptors.
time_t os_seam_time(time_t* out);
int os_seam_clock_gettime(clockid_t clock, struct timespec* t);
int os_seam_open(const char* path, int flags);
int os_seam_close(int fd);
int os_seam_fcntl(int fd, int command);
ssize_t os_seam_read(int fd, void* bytes, size_t n);
ssize_t os_seam_write(int fd, const void* bytes, size_t n);
int os_seam_poll(struct pollfd* fds, nfds_t n, int ms);
int os_seam_ppoll(struct pollfd* fds, nfds_t n, const struct timespec* left, const sigset_t* mask);
int os_seam_pselect(int n, fd_set* readable, fd_set* writable, fd_set* failed, const struct timespec* left,
                    const sigset_t* mask);
// The terminal.
pid_t os_seam_tcgetpgrp(int fd);
char* os_seam_ptsname(int fd);
int os_seam_ioctl(int fd, unsigned long request, void* argument);
int os_seam_tcgetattr(int fd, struct termios* settings);
int os_seam_tcsetattr(int fd, int when, const struct termios* settings);
int os_seam_tcdrain(int fd);
int os_seam_tcflush(int fd, int which);
// Processes and their groups.
pid_t os_seam_getsid(pid_t pid);
pid_t os_seam_getpgid(pid_t pid);
pid_t os_seam_getpgrp();
pid_t os_seam_getppid();
int os_seam_posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                        const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
pid_t os_seam_waitpid(pid_t pid, int* status, int options);
// Signals.
using os_seam_handler = void (*)(int);
os_seam_handler os_seam_signal(int s, os_seam_handler handler);
int os_seam_sigaction(int s, const struct sigaction* action, struct sigaction* found);
int os_seam_sigprocmask(int how, const sigset_t* set, sigset_t* found);
int os_seam_raise(int s);
#endif

#else

#define OS_CALL(name) name

#endif
