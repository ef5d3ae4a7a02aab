// Matrix textures: the displayed matrix as the 4096 × 4096 main texture and the 256 × 256 overview.
#pragma once

// Converts outputT into TEST and smallTEST, then uploads both; leaves the overview window current.
void genTex();
