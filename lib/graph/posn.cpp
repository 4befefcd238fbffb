// Row table and the (byte column, row) to video offset lookups.
#include "lib/graph/graph.h"

uint16_t gline_tab[GLINE_ROWS];

uint16_t g_posn_di(int16_t x, int16_t y) { return static_cast<uint16_t>(gline_tab[y] + x); }
uint16_t g_posn_si(int16_t x, int16_t y) { return static_cast<uint16_t>(gline_tab[y] + x); }
