// Between os.cpp, which every platform shares, and the files of the one
// platform a build links (os_posix.cpp and pause_posix.cpp, or os_win.cpp).
// Nothing outside platform/ sees it but the platform layer's own tests.
#pragma once

#include <cstddef>

// os.cpp gathers standard output in a buffer of this size and hands it to
// os_write_out a block at a time: a console takes large writes best.
constexpr std::size_t kOutputBlock = 1 << 20;

// Write n bytes to standard output now, with the platform's own write call,
// as a text stream: on Windows each "\n" goes out as "\r\n". A short write is
// continued; a failed one drops the rest of the bytes, silently.
void os_write_out(const char* s, std::size_t n);

// Hand a command line to the platform's command processor and wait for it,
// standard output already flushed, as os_system (os.h) says.
void os_run(const char* command);
