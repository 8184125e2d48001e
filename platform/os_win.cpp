// Windows: the command processor is cmd.exe, which knows "pause" itself.
#include "os.h"

#include <cstdlib>

void os_system(const char* command) {
    os_flush();
    (void)std::system(command);
}
