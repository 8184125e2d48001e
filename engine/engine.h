// The placement engine: eight queens placed row by row from random draws, with
// no backtracking and a restart from empty boards past an attempt limit.
//
// All state is process-wide and zero at start-up. Rows and columns 1 to 8 are
// the squares; row 0 and column 0 are initialised with the rest and unused.
//
// The engine's names are Polish, as the programs' own texts are: Rozlokuj
// place, Losuj draw, Pilnuj guard, Wyczysc clear, Wypisz print (a board),
// Pisz write (od from, po up to), dziesietnie in decimal, tab board, c
// queens, znaleziono found, licznik counter, dlao and dlao2 the last rows'
// counters, od_nowa afresh, baner banner, linia line, plansza board. All
// other code is in English.
#pragma once

#include <cstdint>

// Availability board: 3 free, 0 taken (row, column or lower diagonal of a
// placed queen).
extern std::int32_t tab[9][9];
// Queen board: 3 empty, 1 queen.
extern std::int32_t c[9][9];
// A free square has been drawn for the row being filled.
extern bool znaleziono;
// The column of the latest draw; after a placement, the queen's column.
extern int a;
// Attempts, all rows together, since start-up or the last restart it caused.
extern int licznik;
// Row guards of tavrel: attempts in row 8 (dlao) and row 7 (dlao2) since
// start-up or since the guard last tripped.
extern int dlao;
extern int dlao2;

// Place eight queens and write the banner, the progress lines and both boards.
void Rozlokuj();

// One draw for row r: the column into `a`, then its progress line
// ("<column>--<row>\r"). The body of every attempt.
void Losuj(int r);

// tavrel is built with ROW_GUARDS and links guards.cpp; ombrin has neither,
// and its guard is a no-op the compiler removes.
#ifdef ROW_GUARDS
// Counts an attempt in rows 7 and 8; true when that row's guard trips, after
// the console has been cleared: the attempt must restart the placement.
bool Pilnuj(int r);
// Clear the console before a restart.
void Wyczysc();
#else
inline bool Pilnuj(int) { return false; }
inline void Wyczysc() {}
#endif
