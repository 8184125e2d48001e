// Windows: the clock is the system's, read as a FILETIME; standard output is
// the standard output handle, written with WriteFile as the run time's text
// mode would write it; the command processor is cmd.exe, which knows "pause"
// itself.
#include "os.h"

#include "os_common.h"
#include "os_seam.h"

#include <cstdlib>
#include <cstring>

#include <windows.h>

// ---- Clock -------------------------------------------------------------------
//
// The C run time's time is 32 bits wide in a 32-bit program (msvcrt's time is
// _time32), and fails from January 2038 on. GetSystemTimeAsFileTime (Windows
// 2000 and later) gives the time in 100-nanosecond units since 1601-01-01 UTC
// in 64 bits; counted from 1970 in whole seconds it is the second that time
// gave before 2038.

std::int64_t os_time() {
    const std::int64_t kUnitsPerSecond = 10000000;
    const std::int64_t kFrom1601To1970 = 11644473600LL * kUnitsPerSecond;
    FILETIME now;
    OS_CALL(GetSystemTimeAsFileTime)(&now);
    const std::int64_t units =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    return (units - kFrom1601To1970) / kUnitsPerSecond;
}

// ---- Standard output -------------------------------------------------------
//
// The run time's stdout would hand a console its bytes in small pieces, which
// makes a run crawl there; WriteFile takes a whole block in one call. Text
// mode is kept by hand: each "\n" goes out as "\r\n" and nothing else
// changes, into a console, a file or a pipe alike.

// A block of os.cpp with the CRs of a few line ends: progress lines have
// none. A block with more line ends than that goes out in two writes.
static char text[kOutputBlock + 4096];

// Consoles up to Windows 7 fail a write of more than about 64 KB, and of less
// when their heap is in use, with ERROR_NOT_ENOUGH_MEMORY and nothing
// written. The write that failed is then tried again at half its size, down
// to kSmallestPiece; a write of that size that still fails ends the output.
// Writes are at most `piece` long, at first a whole block of os.cpp's
// buffer. When a write of a whole piece fails, the size that is tried next
// becomes the piece for the rest of the run; a shorter write that fails
// shrinks only itself. Newer consoles, files and pipes take a whole block at
// once.
static const std::size_t kSmallestPiece = 256;
static std::size_t piece = kOutputBlock;

#ifdef OS_SEAM
// The test build starts each case with a whole block, and checks that every
// write lies inside `text`.
void os_write_start_again() { piece = kOutputBlock; }
const char* os_text_buffer(std::size_t* size) {
    *size = sizeof text;
    return text;
}
#endif

// Writes all n bytes, continuing a short write; false once the handle fails.
// A write that takes nothing, as a full pipe in PIPE_NOWAIT mode does, is
// tried again after a pause, as a blocking pipe would wait.
static bool write_all(HANDLE h, const char* s, std::size_t n) {
    std::size_t size = piece;
    while (n > 0) {
        const DWORD want = static_cast<DWORD>(n < size ? n : size);
        DWORD written = 0;
        if (OS_CALL(WriteFile)(h, s, want, &written, nullptr)) {
            if (written == 0) OS_CALL(Sleep)(1);
            s += written;
            n -= written;
        } else if (OS_CALL(GetLastError)() == ERROR_NOT_ENOUGH_MEMORY && want > kSmallestPiece) {
            size = want / 2 < kSmallestPiece ? kSmallestPiece : want / 2;
            if (want == piece) piece = size;
        } else {
            return false;  // no handle, or it is closed or gone
        }
    }
    return true;
}

// Fills `text` from s onwards, up to end or until it is full, and returns how
// many bytes it holds. Runs of bytes without a "\n" are copied whole.
static std::size_t as_text(const char*& s, const char* end) {
    std::size_t m = 0;
    while (s < end) {
        const char* lf = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(end - s)));
        std::size_t run = static_cast<std::size_t>((lf ? lf : end) - s);
        const std::size_t room = sizeof text - m;
        if (run + (lf ? 2 : 0) > room) {  // only part of it fits: that part, and `text` is full
            if (run > room) run = room;
            lf = nullptr;
        }
        std::memcpy(text + m, s, run);
        m += run;
        s += run;
        if (!lf) break;
        text[m++] = '\r';
        text[m++] = '\n';
        s++;
    }
    return m;
}

void os_write_out(const char* s, std::size_t n) {
    HANDLE h = OS_CALL(GetStdHandle)(STD_OUTPUT_HANDLE);
    const char* end = s + n;
    while (s < end)
        if (!write_all(h, text, as_text(s, end))) return;
}

// ---- Command processor ------------------------------------------------------

void os_run(const char* command) {
    // Running the command processor is this call's job; its command lines are
    // the programs' own constants, and what becomes of them is not reported.
    // NOLINTNEXTLINE(cert-env33-c)
    if (OS_CALL(system)(command) != 0) {
        // An unknown or failing command changes nothing for the caller.
    }
}
