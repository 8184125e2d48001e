// Windows: the command processor is cmd.exe, which knows "pause" itself.
#include "os.h"

#include <cstdlib>

void os_system(const char* command) {
    os_flush();
    // Running the command processor is this call's job; its command lines are
    // the programs' own constants, and what becomes of them is not reported.
    // NOLINTNEXTLINE(cert-env33-c)
    (void)std::system(command);
}
