// Rozlokuj: the placement, top to bottom.
//
// Each row draws random columns until one is free, places its queen there and
// marks what the queen attacks in the rows below. There is no backtracking: a
// row without a free square keeps drawing until an attempt limit trips, and
// the placement starts over from empty boards.
#include "engine.h"

#include "os.h"

#include <cstddef>
#include <cstdint>

static const char baner[] = "Prosze czekac!!!\n";

// Writes v in decimal at p and returns the end of the digit: columns, rows
// and cells are all single digits (1 to 8; 0, 1 and 3).
static char* dziesietnie(char* p, int v) {
    *p++ = static_cast<char>('0' + v);
    return p;
}

static void Pisz(const char* od, const char* po) { os_write(od, static_cast<std::size_t>(po - od)); }

// Eight lines of eight cells, each line ended by "\n".
static void Wypisz(const std::int32_t plansza[9][9]) {
    char linia[8 + 1];
    for (int i = 1; i <= 8; i++) {
        char* p = linia;
        for (int j = 1; j <= 8; j++) p = dziesietnie(p, plansza[i][j]);
        *p++ = '\n';
        Pisz(linia, p);
    }
}

void Losuj(int r) {
    a = os_rand() % 8 + 1;

    char linia[5];
    char* p = dziesietnie(linia, a);
    *p++ = '-';
    *p++ = '-';
    p = dziesietnie(p, r);
    *p++ = '\r';
    Pisz(linia, p);
}

void Rozlokuj() {
    // One seed per call, from the clock in whole seconds: every draw below,
    // across rows and restarts, continues this one sequence.
    os_srand(static_cast<std::uint32_t>(os_time()));

od_nowa:
    os_write(baner, sizeof baner - 1);
    os_flush();

    for (int i = 0; i <= 8; i++)
        for (int j = 0; j <= 8; j++) c[i][j] = 3;
    for (int i = 0; i <= 8; i++)
        for (int j = 0; j <= 8; j++) tab[i][j] = 3;

    for (int r = 1; r <= 8; r++) {
        // Search: one attempt per pass, until a free square is drawn.
        while (!znaleziono) {
            if (Pilnuj(r)) goto od_nowa;

            Losuj(r);

            licznik++;
            if (licznik > 100000) {
                Wyczysc();
                licznik = 0;
                goto od_nowa;
            }

            if (tab[r][a] != 0 && tab[r][a] != 1) znaleziono = true;
        }

        // Place the queen and mark its row and column.
        c[r][a] = 1;
        for (int j = 1; j <= 8; j++) {
            tab[r][j] = 0;
            tab[j][a] = 0;
        }
        znaleziono = false;

        // Mark its two diagonals in the rows below.
        for (int d = 1; d <= 8 - r; d++) {
            if (a - d >= 1) tab[r + d][a - d] = 0;
            if (a + d <= 8) tab[r + d][a + d] = 0;
        }
    }

    Wypisz(tab);
    Wypisz(c);
    os_flush();
}
