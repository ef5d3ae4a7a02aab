// The matrix on screen from tiles: a cache of tile textures within a texture budget, filled by a worker
// thread, the coarse levels of the whole matrix always resident.
//
// A view asks for "the shown part of the matrix over the image square at this many pixels"; the cache
// picks the level (each axis its own), draws every tile it has and, where a finer tile is not made yet,
// the coarse level's texels scaled in its place, and asks the worker for the missing tile. Small tiles are
// made at once, within a few milliseconds a frame, so a small matrix draws complete in every frame. Tiles
// are freed least recently drawn first when the budget is full. Each GL context (the main view, the
// overview) has its own store; the overview draws the coarse levels only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "transport/level_pyramid.h"  // kCoarseSide

// Most texels a side of a tile: the texture limit, at most kTileSide.
constexpr int kTileSide = 512;
int tileSide();

// The texture budget in bytes of texels (four bytes a texel, as the driver keeps them): 256 MiB unless set.
constexpr std::size_t kDefaultTextureBudget = std::size_t(256) << 20;
void setTextureBudget(std::size_t bytes);
std::size_t textureBudget();
// A note when the budget, past the coarse levels both stores hold, has no room for one finest tile (the
// matrix would never show finer than the coarse levels); empty otherwise. After uploadCoarseLevels.
std::string textureBudgetNote();
// Bytes of the tile textures both stores hold now.
std::size_t residentTextureBytes();

// Which store a view draws from.
enum class TileStoreId { kMain = 0, kOverview = 1 };

// The shown part of the matrix: the projection's plane window, the window's pixels, and the share of the
// matrix's columns and rows the image square shows (texture_max, texture_max_rows).
struct MatrixView {
  float x_min, x_max, y_min, y_max;
  int width, height;
  float columns, rows;
};

// Draws the shown matrix over the image square at depth 0 into the current context (bound to texture
// unit 0): level 0 with the given filters, pooled levels with nearest filtering.
void drawMatrixTiles(TileStoreId store, const MatrixView& view, int level0_min_filter, int level0_mag_filter);

// The level (di, d_o) a view draws at.
void tileLevelFor(const MatrixView& view, int* di, int* d_o);

// Starts over from outputT with the gain and show flags as they are now: the coarse levels are made again
// (at once for a matrix up to a few tens of millions of entries, else on the worker after the visible
// tiles) and every other tile is made again as it is drawn; until then the tiles of before show.
void rebuildMatrixTiles();
// The coarse levels made from outputT without any GL, for start-up to run beside the windows opening.
void buildCoarseLevels();
// The GL half: the coarse levels into both stores (the main view's and the overview's contexts).
void uploadCoarseLevels();
// Stops the worker after its current tile and forgets every request: before the matrix it reads changes.
void stopTileWork();
// True while tiles are asked for and not yet drawn: the frame loop keeps drawing meanwhile.
bool tileWorkPending();

// The matrix entries a frame's missing tiles may cover to be made at once, in the frame (a few
// milliseconds of work); larger ones go to the worker. A test sets it: -1 makes every tile and the coarse
// levels at once, 0 sends every tile to the worker.
constexpr long kDefaultAtOnceEntries = 1L << 20;
void setTileWorkAtOnceForTest(long entries);
// The tiles a store holds (a test's look inside).
int residentTileCount(TileStoreId store);
// The texels of every coarse level buildCoarseLevels made, in order, until both stores take them (a
// benchmark's look inside, without windows); empty once uploaded.
std::vector<unsigned char> coarseLevelBytesForTest();
