#include "render/tile_cache.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "render/gl_api.h"
#include "render/textures.h"
#include "render/tile_levels.h"
#include "state/state.h"

namespace {

struct Key {
  int di, d_o;
  long tx, ty;
  bool operator<(const Key& k) const { return std::tie(di, d_o, tx, ty) < std::tie(k.di, k.d_o, k.tx, k.ty); }
  bool operator==(const Key& k) const { return !(*this < k) && !(k < *this); }
};

struct Tile {
  GLuint name = 0;
  LevelRect rect{};
  int generation = -1;
  long drawn = 0;  // the frame that last drew it
  bool coarse = false;
  bool whole_level = false;  // the tile is its level: drawn with the texture's default wrap, as one texture
};

// Every level from the coarse one on, along both axes, each a whole level of RGBA texels.
struct CoarseLevels {
  int generation = -1;
  int di0 = 0, do0 = 0, di_count = 0, do_count = 0;
  std::vector<std::vector<unsigned char>> levels;  // index (di − di0)·do_count + (d_o − do0)
  const std::vector<unsigned char>& at(int di, int d_o) const {
    return levels[std::size_t((di - di0) * do_count + (d_o - do0))];
  }
};

struct Store {
  std::map<Key, Tile> tiles;
  int coarse_generation = -1;
  long frame = 0;
};
Store stores[2];

std::size_t budget = kDefaultTextureBudget;
int tile_side = kTileSide;  // asked of the driver on the GL thread; the worker only reads rectangles
long at_once_entries_per_frame = kDefaultAtOnceEntries;

// What the tiles are made from now, and its generation: a tile of another generation still draws until
// its new bytes arrive.
TileSource source{};
int generation = 0;
int coarse_di = 0, coarse_do = 0;
std::shared_ptr<CoarseLevels> coarse_made;  // made, not yet in both stores

// --- The worker ---------------------------------------------------------------------------------------
struct Job {
  Key key;
  LevelRect rect;
  int generation;
  TileSource src;
  bool coarse;  // the coarse levels, not one tile
  std::shared_ptr<const MatrixLevels> levels;  // the coarse levels': the matrix's kept levels, or null
};
struct Made {
  Key key;
  int generation;
  LevelRect rect;
  std::vector<unsigned char> rgba;
};

// What the GL thread and the worker share. Never destroyed: the worker may still wait on it when the
// process ends.
struct Shared {
  std::mutex mutex;
  std::condition_variable wake, idle;
  std::deque<Job> queue;
  bool busy = false;
  Job current{};  // the job in hand while busy
  std::vector<Made> made;
  std::shared_ptr<CoarseLevels> coarse_from_worker;
  bool worker_started = false;
};
Shared& shared = *new Shared;
std::mutex& work_mutex = shared.mutex;
std::condition_variable &work_wake = shared.wake, &work_idle = shared.idle;
std::deque<Job>& queue = shared.queue;
bool& busy = shared.busy;
std::vector<Made>& made = shared.made;
std::shared_ptr<CoarseLevels>& coarse_from_worker = shared.coarse_from_worker;
bool& worker_started = shared.worker_started;

// The pyramid of `kept` when its levels are the coarse levels of src and give their texels, else null.
const LevelPyramid* pyramidFor(const TileSource& src, const MatrixLevels* kept, int di0, int do0) {
  if (!kept || kept->matrix != src.matrix || !texelsFromMaxima(src)) return nullptr;
  const LevelPyramid& p = kept->pyramid;
  const bool fits = p.n_in == src.n_in && p.n_out == src.n_out && p.channels == src.channels &&
                    p.di0 == di0 && p.do0 == do0 && p.di_count == axisLevelCount(src.n_in) - di0 + 1 &&
                    p.do_count == axisLevelCount(src.n_out) - do0 + 1;
  return fits ? &p : nullptr;
}

// Every coarse level of src: the finest converted from the kept pyramid's block maxima where they give the
// texels (no read of the matrix), else made from the matrix; the others pooled from it (the bytes of a
// block's maximum are the largest bytes of its blocks, so either way they are the pyramid's texels).
std::shared_ptr<CoarseLevels> makeCoarseLevels(const TileSource& src, int gen, const MatrixLevels* kept) {
  auto c = std::make_shared<CoarseLevels>();
  c->generation = gen;
  coarseLevel(src, kCoarseSide, &c->di0, &c->do0);
  c->di_count = axisLevelCount(src.n_in) - c->di0 + 1;
  c->do_count = axisLevelCount(src.n_out) - c->do0 + 1;
  c->levels.resize(std::size_t(c->di_count * c->do_count));
  const LevelPyramid* pyramid = pyramidFor(src, kept, c->di0, c->do0);
  for (int di = c->di0; di < c->di0 + c->di_count; ++di)
    for (int d_o = c->do0; d_o < c->do0 + c->do_count; ++d_o) {
      const long rows = pooledCount(src.n_in, di), cols = pooledCount(src.n_out, d_o);
      std::vector<unsigned char>& level =
          c->levels[std::size_t((di - c->di0) * c->do_count + (d_o - c->do0))];
      level.resize(std::size_t(rows * cols * 4));
      if (di == c->di0 && d_o == c->do0) {
        if (pyramid)
          texelsOfMaxima(src, pyramid->at(di, d_o).data(), rows * cols, level.data());
        else
          makeLevelRect(src, {di, d_o, 0, 0, rows, cols}, level.data());
      } else if (d_o > c->do0) {
        poolLevelOnce(c->at(di, d_o - 1).data(), rows, pooledCount(src.n_out, d_o - 1), false, level.data());
      } else {
        poolLevelOnce(c->at(di - 1, d_o).data(), pooledCount(src.n_in, di - 1), cols, true, level.data());
      }
    }
  return c;
}

void workerLoop() {
  // Half the cores make tiles; the others stay with the GL thread and the driver's rasteriser, so the
  // frames drawn meanwhile keep their pace (the worst frame of a pan over new tiles: 38-51 ms with every
  // core, 12 ms with half, on 15 cores).
  omp_set_num_threads(std::max(1, omp_get_num_procs() / 2));
  for (;;) {
    std::unique_lock<std::mutex> lock(work_mutex);
    work_wake.wait(lock, [] { return !queue.empty(); });
    const Job job = queue.front();
    queue.pop_front();
    busy = true;
    shared.current = job;
    lock.unlock();
    if (job.coarse) {
      std::shared_ptr<CoarseLevels> c = makeCoarseLevels(job.src, job.generation, job.levels.get());
      lock.lock();
      coarse_from_worker = c;
    } else {
      Made m{job.key, job.generation, job.rect, {}};
      m.rgba.resize(m.rect.bytes());
      makeLevelRect(job.src, m.rect, m.rgba.data());
      lock.lock();
      made.push_back(std::move(m));
    }
    busy = false;
    work_idle.notify_all();
  }
}

// Replaces the requests with these, in this order; the worker starts on its first request.
void request(const std::vector<Key>& keys, bool coarse) {
  std::lock_guard<std::mutex> lock(work_mutex);
  if (keys.empty() && !coarse && queue.empty()) return;
  if (!worker_started) {
    // The thread is never joined: it may still run when the window system ends the process.
    std::thread(workerLoop).detach();
    worker_started = true;
  }
  const bool coarse_queued = std::any_of(queue.begin(), queue.end(),
                                         [](const Job& j) { return j.coarse && j.generation == generation; });
  queue.clear();
  for (const Key& k : keys) {
    const bool done = std::any_of(made.begin(), made.end(),
                                  [&](const Made& m) { return m.key == k && m.generation == generation; }) ||
                      (busy && !shared.current.coarse && shared.current.key == k &&
                       shared.current.generation == generation);
    if (!done)
      queue.push_back({k, tileRect(source, k.di, k.d_o, k.tx, k.ty, tile_side), generation, source, false, nullptr});
  }
  if (coarse || coarse_queued)
    queue.push_back({Key{}, LevelRect{}, generation, source, true, matrixLevelsOf(source.matrix)});
  if (!queue.empty()) work_wake.notify_one();
}

// --- Stores -------------------------------------------------------------------------------------------
std::size_t tileBytes(const Tile& t) { return t.rect.bytes(); }

std::size_t storeBytes(const Store& s) {
  std::size_t bytes = 0;
  for (const auto& entry : s.tiles) bytes += tileBytes(entry.second);
  return bytes;
}

// Frees the least recently drawn tiles (never a coarse one, nor one this frame drew) until `bytes` more
// fit in the budget; false when they cannot.
bool makeRoom(Store& s, std::size_t bytes) {
  std::size_t resident = residentTextureBytes();
  while (resident + bytes > budget) {
    auto oldest = s.tiles.end();
    for (auto it = s.tiles.begin(); it != s.tiles.end(); ++it)
      if (!it->second.coarse && it->second.drawn < s.frame &&
          (oldest == s.tiles.end() || it->second.drawn < oldest->second.drawn))
        oldest = it;
    if (oldest == s.tiles.end()) return false;
    resident -= tileBytes(oldest->second);
    glDeleteTextures(1, &oldest->second.name);
    s.tiles.erase(oldest);
  }
  return true;
}

// Puts the rectangle of a level (rows of level_cols texels from `level`) into the store's texture of
// `key`, made anew or replaced.
void upload(Store& s, const Key& key, const LevelRect& rect, const unsigned char* level, long level_cols,
            bool coarse, int gen) {
  Tile& t = s.tiles[key];
  if (t.name == 0) glGenTextures(1, &t.name);
  t.rect = rect;
  t.generation = gen;
  t.coarse = coarse;
  t.drawn = s.frame;
  t.whole_level = rect.a0 == 0 && rect.b0 == 0 && rect.rows == pooledCount(source.n_in, rect.di) &&
                  rect.cols == pooledCount(source.n_out, rect.d_o);
  glBindTexture(GL_TEXTURE_2D, t.name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(level_cols));
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  if (!t.whole_level) {
    // Pieces of one level meet edge to edge: a filter at a tile's edge takes the tile's own texel.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(rect.cols), GLsizei(rect.rows), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, level);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
}

void uploadCoarse(Store& s, const CoarseLevels& c) {
  const int side = tileSide();
  for (int di = c.di0; di < c.di0 + c.di_count; ++di)
    for (int d_o = c.do0; d_o < c.do0 + c.do_count; ++d_o) {
      const std::vector<unsigned char>& level = c.at(di, d_o);
      const long cols = pooledCount(source.n_out, d_o);
      for (long tx = 0; tx < tilesAlongInput(source, di, side); ++tx)
        for (long ty = 0; ty < tilesAlongOutput(source, d_o, side); ++ty) {
          const LevelRect r = tileRect(source, di, d_o, tx, ty, side);
          upload(s, {di, d_o, tx, ty}, r, level.data() + (r.a0 * cols + r.b0) * 4, cols, true, c.generation);
        }
    }
  s.coarse_generation = c.generation;
}

// Takes what the worker made: tiles of this generation into the main store, the coarse levels into each
// store as it draws.
void collect(Store& s, bool fine_tiles) {
  std::vector<Made> tiles;
  {
    std::lock_guard<std::mutex> lock(work_mutex);
    if (fine_tiles) tiles.swap(made);
    if (coarse_from_worker && coarse_from_worker->generation == generation) coarse_made = coarse_from_worker;
    coarse_from_worker.reset();
  }
  for (const Made& m : tiles) {
    if (m.generation != generation) continue;
    const bool replacing = s.tiles.count(m.key) != 0;
    if (!replacing && !makeRoom(s, m.rect.bytes())) continue;
    upload(s, m.key, m.rect, m.rgba.data(), m.rect.cols, false, m.generation);
  }
  if (coarse_made && s.coarse_generation != coarse_made->generation) uploadCoarse(s, *coarse_made);
  if (coarse_made && stores[0].coarse_generation == coarse_made->generation &&
      stores[1].coarse_generation == coarse_made->generation)
    coarse_made.reset();  // both stores hold it: no copy of it stays here
}

TileSource currentSource() {
  return {outputT,
          N_in,
          N_out,
          T_channels,
          matrixRangeTop(),
          Tfactor,
          kTransportTextureCap,
          {red_show, green_show, blue_show},
          displayDecades(),
          signed_display != 0};
}

// --- Drawing ------------------------------------------------------------------------------------------
// Where the shown entries lie on the image square: column e (of `shown_cols`) at x, row e at y.
struct Placement {
  double shown_cols, shown_rows;
  float x(double e) const {
    const float half = float(kImageHalfSide);
    if (e <= 0) return -half;
    if (e >= shown_cols) return half;
    return float(-kImageHalfSide + 2.0 * kImageHalfSide * e / shown_cols);
  }
  float y(double e) const {
    const float half = float(kImageHalfSide);
    if (e <= 0) return half;
    if (e >= shown_rows) return -half;
    return float(kImageHalfSide - 2.0 * kImageHalfSide * e / shown_rows);
  }
};

// Entries [i0, i1) × [o0, o1), fractional, of a level's rectangle.
struct EntryRect {
  double i0, i1, o0, o1;
  bool empty() const { return i0 >= i1 || o0 >= o1; }
  EntryRect meet(const EntryRect& r) const {
    return {std::max(i0, r.i0), std::min(i1, r.i1), std::max(o0, r.o0), std::min(o1, r.o1)};
  }
};

EntryRect entriesOf(const LevelRect& r) {
  return {double(r.a0 << r.di), double(std::min(source.n_in, (r.a0 + r.rows) << r.di)), double(r.b0 << r.d_o),
          double(std::min(source.n_out, (r.b0 + r.cols) << r.d_o))};
}

// The part `e` of a tile as one quad, its texels at their entries' places.
void drawPiece(const Tile& t, const EntryRect& e, const Placement& p, int min_filter, int mag_filter) {
  const LevelRect& r = t.rect;
  const double wi = double(1L << r.di), wo = double(1L << r.d_o);
  const float t0 = float((e.i0 / wi - double(r.a0)) / double(r.rows));
  const float t1 = float((e.i1 / wi - double(r.a0)) / double(r.rows));
  const float s0 = float((e.o0 / wo - double(r.b0)) / double(r.cols));
  const float s1 = float((e.o1 / wo - double(r.b0)) / double(r.cols));
  const float x0 = p.x(e.i0), x1 = p.x(e.i1), top = p.y(e.o0), bottom = p.y(e.o1);
  glBindTexture(GL_TEXTURE_2D, t.name);
  const bool level0 = r.di == 0 && r.d_o == 0;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, level0 ? min_filter : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, level0 ? mag_filter : GL_NEAREST);
  glBegin(GL_QUADS);
  glTexCoord2f(s1, t0);
  glVertex3f(x0, bottom, 0);
  glTexCoord2f(s1, t1);
  glVertex3f(x1, bottom, 0);
  glTexCoord2f(s0, t1);
  glVertex3f(x1, top, 0);
  glTexCoord2f(s0, t0);
  glVertex3f(x0, top, 0);
  glEnd();
}

// The tiles of level (di, d_o) that meet the entries `want`, and their keys.
template <typename Visit>
void forTilesOver(int di, int d_o, const EntryRect& want, Visit visit) {
  const int side = tileSide();
  const long a_lo = long(want.i0) >> di, a_hi = (long(std::ceil(want.i1)) - 1) >> di;
  const long b_lo = long(want.o0) >> d_o, b_hi = (long(std::ceil(want.o1)) - 1) >> d_o;
  for (long tx = a_lo / side; tx <= a_hi / side; ++tx)
    for (long ty = b_lo / side; ty <= b_hi / side; ++ty) visit(Key{di, d_o, tx, ty});
}

}  // namespace

int tileSide() { return tile_side; }

void setTextureBudget(std::size_t bytes) { budget = bytes; }
std::size_t textureBudget() { return budget; }
std::size_t residentTextureBytes() { return storeBytes(stores[0]) + storeBytes(stores[1]); }

void setTileWorkAtOnceForTest(long entries) { at_once_entries_per_frame = entries; }
int residentTileCount(TileStoreId store) { return int(stores[int(store)].tiles.size()); }

std::vector<unsigned char> coarseLevelBytesForTest() {
  std::vector<unsigned char> bytes;
  if (coarse_made)
    for (const std::vector<unsigned char>& level : coarse_made->levels) bytes.insert(bytes.end(), level.begin(), level.end());
  return bytes;
}

void tileLevelFor(const MatrixView& v, int* di, int* d_o) {
  const double pixels_x = double(v.width) * 2.0 * kImageHalfSide / double(v.x_max - v.x_min);
  const double pixels_y = double(v.height) * 2.0 * kImageHalfSide / double(v.y_max - v.y_min);
  *di = pooledLevelFor(double(N_in) * v.columns, pixels_x, axisLevelCount(N_in));
  *d_o = pooledLevelFor(double(N_out) * v.rows, pixels_y, axisLevelCount(N_out));
}

void drawMatrixTiles(TileStoreId id, const MatrixView& v, int level0_min_filter, int level0_mag_filter) {
  Store& s = stores[int(id)];
  const bool main_store = id == TileStoreId::kMain;
  ++s.frame;
  collect(s, main_store);
  int di = 0, d_o = 0;
  tileLevelFor(v, &di, &d_o);
  const int fall_di = std::max(di, coarse_di), fall_do = std::max(d_o, coarse_do);
  if (!main_store) di = fall_di, d_o = fall_do;  // the overview draws the coarse levels only

  const Placement place{double(N_in) * double(v.columns), double(N_out) * double(v.rows)};
  // The shown entries inside the visible window.
  const double span = 2.0 * kImageHalfSide;
  EntryRect visible{(double(v.x_min) + kImageHalfSide) / span * place.shown_cols,
                    (double(v.x_max) + kImageHalfSide) / span * place.shown_cols,
                    (kImageHalfSide - double(v.y_max)) / span * place.shown_rows,
                    (kImageHalfSide - double(v.y_min)) / span * place.shown_rows};
  visible = visible.meet(
      {0, std::min(place.shown_cols, double(N_in)), 0, std::min(place.shown_rows, double(N_out))});
  if (visible.empty()) return;

  std::vector<Key> wanted;
  long at_once_entries = at_once_entries_per_frame;
  forTilesOver(di, d_o, visible, [&](const Key& k) {
    const LevelRect r = tileRect(source, k.di, k.d_o, k.tx, k.ty, tileSide());
    const EntryRect piece = entriesOf(r).meet(visible);
    if (piece.empty()) return;
    auto it = s.tiles.find(k);
    // The coarse levels come whole, from one pass over the matrix: never asked for tile by tile.
    const bool coarse_tile = k.di >= coarse_di && k.d_o >= coarse_do;
    if (main_store && !coarse_tile && (it == s.tiles.end() || it->second.generation != generation)) {
      const long entries = (r.rows << r.di) * (r.cols << r.d_o);
      const bool room = it != s.tiles.end() || makeRoom(s, r.bytes());
      if (room && (at_once_entries < 0 || entries <= at_once_entries)) {
        if (at_once_entries >= 0) at_once_entries -= entries;
        std::vector<unsigned char> rgba(r.bytes());
        makeLevelRect(source, r, rgba.data());
        upload(s, k, r, rgba.data(), r.cols, false, generation);
        it = s.tiles.find(k);
      } else if (room) {
        wanted.push_back(k);
      }
    }
    if (it != s.tiles.end()) {
      it->second.drawn = s.frame;
      drawPiece(it->second, piece, place, level0_min_filter, level0_mag_filter);
      return;
    }
    // Not made yet: the coarse level's texels over the same entries.
    forTilesOver(fall_di, fall_do, piece, [&](const Key& c) {
      auto ct = s.tiles.find(c);
      if (ct == s.tiles.end()) return;
      const EntryRect part = entriesOf(ct->second.rect).meet(piece);
      if (!part.empty()) drawPiece(ct->second, part, place, level0_min_filter, level0_mag_filter);
    });
  });
  if (main_store) request(wanted, false);
}

void stopTileWork() {
  std::unique_lock<std::mutex> lock(work_mutex);
  queue.clear();
  work_idle.wait(lock, [] { return !busy; });
  made.clear();
  coarse_from_worker.reset();
}

bool tileWorkPending() {
  std::lock_guard<std::mutex> lock(work_mutex);
  return !queue.empty() || busy || !made.empty() || coarse_from_worker != nullptr;
}

void buildCoarseLevels() {
  source = currentSource();
  coarseLevel(source, kCoarseSide, &coarse_di, &coarse_do);
  coarse_made = makeCoarseLevels(source, generation, matrixLevelsOf(source.matrix).get());
}

void uploadCoarseLevels() {
  // A new texture limit (a test's) cuts the levels anew: the tiles of before go.
  const int side = std::max(1, std::min(maxTextureSide(), kTileSide));
  const bool recut = side != tile_side;
  tile_side = side;
  const int windows[2] = {mainView, subWindow1};
  for (int n = 0; n < 2; ++n) {
    glutSetWindow(windows[n]);
    if (recut) {
      for (auto& entry : stores[n].tiles) glDeleteTextures(1, &entry.second.name);
      stores[n].tiles.clear();
      stores[n].coarse_generation = -1;
    }
    collect(stores[n], false);
  }
}

std::string textureBudgetNote() {
  if (coarse_di == 0 && coarse_do == 0) return "";  // the coarse levels are the finest: no tile comes on top
  const std::size_t tile = tileRect(source, 0, 0, 0, 0, tile_side).bytes();
  const std::size_t coarse = residentTextureBytes(), mib = std::size_t(1) << 20;
  if (coarse + tile <= budget) return "";
  const auto text = [mib](std::size_t bytes) { return std::to_string((bytes + mib - 1) / mib) + " MiB"; };
  return "the texture budget of " + text(budget) + " leaves no room past the coarse levels (" + text(coarse) +
         ") for a finer tile (" + text(tile) +
         "): the matrix stays coarse when zoomed in; give --texture-budget " +
         std::to_string((coarse + tile + mib - 1) / mib) + " or more";
}

void rebuildMatrixTiles() {
  stopTileWork();
  ++generation;
  // Small matrices make their coarse levels here, at once; larger ones on the worker, after the tiles
  // the next frame shows, while the coarse levels of before keep drawing.
  // Converted from the kept pyramid they take no read of the matrix: always at once.
  constexpr long kCoarseAtOnce = 1L << 26;
  const std::shared_ptr<const MatrixLevels> kept = matrixLevelsOf(outputT);
  int di0 = 0, do0 = 0;
  coarseLevel(currentSource(), kCoarseSide, &di0, &do0);
  if (matrixElements() <= kCoarseAtOnce || at_once_entries_per_frame < 0 ||
      pyramidFor(currentSource(), kept.get(), di0, do0)) {
    buildCoarseLevels();
    uploadCoarseLevels();
    return;
  }
  source = currentSource();
  coarseLevel(source, kCoarseSide, &coarse_di, &coarse_do);
  request({}, true);
}
