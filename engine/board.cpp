// Board state: the process-wide variables shared by the placement and the row
// guards. Static storage, so all of them are zero before Rozlokuj first runs.
#include "engine.h"

std::int32_t tab[9][9];
std::int32_t c[9][9];
bool znaleziono;
int a;
int licznik;
int dlao;
int dlao2;
