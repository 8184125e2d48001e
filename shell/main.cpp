// Entry point of both programs: one placement, a pause that keeps the console
// open until a key is pressed, and exit status 0. Arguments are ignored.
#include "engine.h"

#include "os.h"

int main(int, char**) {
    Rozlokuj();
    os_system("pause");
    return 0;
}
