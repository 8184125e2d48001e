// Row guards, built into tavrel only: rows 7 and 8 get attempt limits of their
// own, far below the overall one, so that a placement stalled in the last two
// rows starts over sooner. Every restart of tavrel clears the console first.
#include "engine.h"

#include "os.h"

bool Pilnuj(int r) {
    if (r == 7 && ++dlao2 > 100) {
        dlao2 = 0;
        Wyczysc();
        return true;
    }
    if (r == 8 && ++dlao > 100) {
        dlao = 0;
        Wyczysc();
        return true;
    }
    return false;
}

void Wyczysc() { os_system("clear"); }
