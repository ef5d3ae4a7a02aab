// The matrix drawn from tiles with the texture limit lowered, so that small matrices are cut into many
// tiles: the tiled picture is the picture of one texture a level, a lone entry shows at every zoom in the
// main view and the overview, a matrix far from square keeps both axes' resolution, the budget holds, and
// tiles made by the worker swap in for the coarse level they stand in for.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "app/keys.h"
#include "gl_harness.h"
#include "render/gl_api.h"
#include "render/textures.h"
#include "render/tile_cache.h"
#include "state/state.h"
#include "views/main_render.h"
#include "views/main_view.h"
#include "views/overview.h"

namespace {

void setView(float x_min, float x_max, float y_min, float y_max) {
  main_x_min = target_main_x_min = x_min;
  main_x_max = target_main_x_max = x_max;
  main_y_min = target_main_y_min = y_min;
  main_y_max = target_main_y_max = y_max;
}

// A view of half-side `half` around plane point (x, y).
struct View {
  float x, y, half;
};

Pixels mainPicture(const View& v) {
  setView(v.x - v.half, v.x + v.half, v.y - v.half, v.y + v.half);
  renderScenemain();
  return readWindowFromScreen(mainView);
}

int differingPixels(const Pixels& a, const Pixels& b) {
  int differ = 0;
  for (std::size_t n = 0; n < a.rgb.size(); n += 3)
    differ += a.rgb[n] != b.rgb[n] || a.rgb[n + 1] != b.rgb[n + 1] || a.rgb[n + 2] != b.rgb[n + 2];
  return differ;
}

// Levels that change from entry to entry in both directions, so a texel in the wrong place shows.
float stripes(long i, long o, int c) { return float((i * 13 + o * 7 + c * 5) % 97) / 96.0f; }

class Tiles : public ::testing::Test {
 protected:
  void TearDown() override {
    setMaxTextureSideForTest(0);
    setTileWorkAtOnceForTest(kDefaultAtOnceEntries);
    setTextureBudget(kDefaultTextureBudget);
  }
  // Opens the windows on a data set of the given grids at gain 1 with every tile made in the frame.
  static void open(int w_in, int h_in, int w_out, int h_out, float (*fill)(long, long, int)) {
    setTileWorkAtOnceForTest(-1);
    loadTestDataSized(w_in, h_in, w_out, h_out, fill);
    openTestWindows();
    for (int n = 0; n < 3; ++n) glutMainLoopEvent();
    mode = 1;
    Tfactor = 1.0f;
    fade = 1.0f;  // the click rectangle at rest, the same in every frame
  }
  // The textures cut at a texture limit of `side` texels.
  static void cutAt(int side) {
    setMaxTextureSideForTest(side);
    genTex();
  }
};

TEST_F(Tiles, TiledPictureIsThePictureOfOneTextureALevel) {
  // 192 × 1200 entries: every level fits one texture of 512 texels a side but for level 0's rows.
  open(16, 12, 40, 30, stripes);
  const View views[] = {
      // Centres off the texel edges, so no pixel centre lies on an edge where either texel would do.
      {0, 0, 1},                     // the whole matrix, from the coarse levels
      {0.3131f, -0.2077f, 0.2513f},  // pooled levels between
      {-0.4987f, 0.6031f, 0.0519f},  // level 0 across, pooled rows
      {0.9011f, -0.8993f, 0.0203f},  // the bottom right corner, level 0
      {-0.9313f, 0.9287f, 0.0061f},  // the top left corner, magnified
  };
  for (const View& v : views) {
    cutAt(512);
    const Pixels whole = mainPicture(v);
    for (int side : {7, 16, 64}) {
      cutAt(side);
      const Pixels tiled = mainPicture(v);
      EXPECT_EQ(differingPixels(whole, tiled), 0)
          << "tiles of " << side << " at " << v.x << "," << v.y << " ±" << v.half;
    }
  }
  EXPECT_GT(residentTileCount(TileStoreId::kMain), 100);  // many tiles really were drawn
}

// One bright entry: input pixel 150, output pixel 201 of a 16 × 16 → 16 × 16 set (256 × 256 entries).
constexpr long kBrightI = 150, kBrightO = 201;
float oneEntry(long i, long o, int) { return i == kBrightI && o == kBrightO ? 1.0f : 0.0f; }

// The bright pixels of a picture (red and green high) inside the image square, and how many of them lie
// farther than `near` plane units from (ex, ey).
struct Bright {
  int count = 0, far = 0;
};
Bright brightPixels(const Pixels& p, const View& v, double ex, double ey, double near) {
  Bright b;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      if (p.at(x, y)[0] < 200 || p.at(x, y)[1] < 200) continue;
      const double px = v.x - v.half + (x + 0.5) / p.width * 2 * v.half;
      const double py = v.y - v.half + (y + 0.5) / p.height * 2 * v.half;
      if (std::fabs(px) > 0.95 || std::fabs(py) > 0.95) continue;  // the white clear colour
      ++b.count;
      b.far += std::fabs(px - ex) > near || std::fabs(py - ey) > near;
    }
  return b;
}

TEST_F(Tiles, ALoneEntryShowsAtEveryZoomInTheMainViewAndTheOverview) {
  open(16, 16, 16, 16, oneEntry);
  cutAt(8);
  const double ex = (kBrightI + 0.5) / 256 * 1.9 - 0.95, ey = 0.95 - (kBrightO + 0.5) / 256 * 1.9;
  // From the whole matrix down to a few entries across: every level of both axes is drawn on the way.
  for (int k = 0; k <= 8; ++k) {
    const View v{float(ex), float(ey), float(1.0 / std::pow(2.0, k))};
    const Pixels p = mainPicture(v);
    const Bright b = brightPixels(p, v, ex, ey, 1.9 / 256 + 2.5 * 2 * v.half / p.width);
    EXPECT_GE(b.count, 1) << "zoom " << k << ": the entry vanished";
    EXPECT_EQ(b.far, 0) << "zoom " << k << ": bright pixels away from the entry";
  }
  renderScene1();
  const Pixels overview = readWindowFromScreen(subWindow1);
  const Bright b = brightPixels(overview, {0, 0, 1}, ex, ey, 0.04);
  EXPECT_GE(b.count, 1) << "overview: the entry vanished";
  EXPECT_EQ(b.far, 0) << "overview";
}

// 768 × 4800 entries (32 × 24 → 80 × 60): one entry at most a pixel or two across in both directions of the
// whole view, as each axis is pooled by its own power of two.
constexpr long kWideI = 500, kWideO = 3000;
float oneWideEntry(long i, long o, int) { return i == kWideI && o == kWideO ? 1.0f : 0.0f; }

TEST_F(Tiles, AMatrixFarFromSquareKeepsBothAxes) {
  open(32, 24, 80, 60, oneWideEntry);
  cutAt(64);
  const View whole{0, 0, 1};
  const Pixels p = mainPicture(whole);
  int x_lo = p.width, x_hi = -1, y_lo = p.height, y_hi = -1;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const unsigned char* px = p.at(x, y);
      if (px[0] < 200 || px[1] < 200 || x < 15 || y < 15 || x > p.width - 15 || y > p.height - 15) continue;
      x_lo = std::min(x_lo, x), x_hi = std::max(x_hi, x), y_lo = std::min(y_lo, y), y_hi = std::max(y_hi, y);
    }
  ASSERT_GE(x_hi, 0) << "the entry vanished";
  // 768 columns on 443 pixels: a texel of two entries is 1.15 pixels; 4800 rows: one of sixteen, 1.55.
  EXPECT_LE(x_hi - x_lo + 1, 2);
  EXPECT_LE(y_hi - y_lo + 1, 2);
  const double want_x = ((kWideI + 0.5) / 768 * 1.9 - 0.95 + 1) / 2 * p.width;
  const double want_y = ((0.95 - (kWideO + 0.5) / 4800 * 1.9) + 1) / 2 * p.height;
  EXPECT_NEAR((x_lo + x_hi) / 2.0, want_x, 2);
  EXPECT_NEAR((y_lo + y_hi) / 2.0, want_y, 2);
}

// The signed display on 1024 × 1024 entries (32 × 32 → 32 × 32), more than the main view's pixels: a lone
// negative entry, a lone positive one, and a positive and a negative entry side by side in one pooled
// block, everything else zero.
struct Entry {
  long i, o;
  float value;
};
constexpr Entry kSignedEntries[] = {{200, 300, -1.0f}, {700, 800, 1.0f}, {512, 100, 1.0f}, {513, 100, -1.0f}};
float signedEntries(long i, long o, int) {
  for (const Entry& e : kSignedEntries)
    if (e.i == i && e.o == o) return e.value;
  return 0.0f;
}

// The pixels of a picture near plane point (ex, ey) by hue: warm (red high, blue low: a positive entry),
// cool (blue high, red low: a negative one), both (red and blue high: a block holding both), and every
// pixel inside the image square that is not black and lies near none of `points`.
struct Hues {
  int warm = 0, cool = 0, both = 0, lit_elsewhere = 0;
};
Hues huesNear(const Pixels& p, const View& v, double ex, double ey, double near) {
  Hues h;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const unsigned char* px = p.at(x, y);
      const double u = v.x - v.half + (x + 0.5) / p.width * 2 * v.half;
      const double w = v.y - v.half + (y + 0.5) / p.height * 2 * v.half;
      if (std::fabs(u) > 0.95 || std::fabs(w) > 0.95) continue;  // the white clear colour
      const bool lit = px[0] + px[1] + px[2] > 0;
      bool near_any = false;
      for (const Entry& e : kSignedEntries)
        near_any = near_any || (std::fabs(u - ((e.i + 0.5) / 1024 * 1.9 - 0.95)) <= near &&
                                std::fabs(w - (0.95 - (e.o + 0.5) / 1024 * 1.9)) <= near);
      h.lit_elsewhere += lit && !near_any;
      if (std::fabs(u - ex) > near || std::fabs(w - ey) > near) continue;
      h.warm += px[0] >= 200 && px[2] < 50;
      h.cool += px[2] >= 200 && px[0] < 50;
      h.both += px[0] >= 200 && px[2] >= 200;
    }
  return h;
}

double entryX(const Entry& e) { return (e.i + 0.5) / 1024 * 1.9 - 0.95; }
double entryY(const Entry& e) { return 0.95 - (e.o + 0.5) / 1024 * 1.9; }

TEST_F(Tiles, SignedDisplayShowsNegativeEntriesInTheirOwnHueAtEveryZoom) {
  open(32, 32, 32, 32, signedEntries);
  cutAt(64);
  const Entry& negative = kSignedEntries[0];
  const Entry& positive = kSignedEntries[1];
  const Entry& pair = kSignedEntries[2];
  const View whole{0, 0, 1};
  // Near an entry: the pooled block (at most 8 entries at the whole view) and two pixels more.
  const auto nearAt = [](const View& v, int width) { return 8 * 1.9 / 1024 + 2.5 * 2 * v.half / width; };
  // The written display: the negative entry is black like zero.
  Pixels p = mainPicture(whole);
  Hues h = huesNear(p, whole, entryX(negative), entryY(negative), nearAt(whole, p.width));
  EXPECT_EQ(h.cool + h.warm + h.both, 0) << "a negative entry shows in the written display";

  processNormalKeys('n', 0, 0);  // the key rebuilds the tiles
  ASSERT_EQ(signed_display, 1);
  // From the whole matrix (pooled by 4 on both axes) down to a few entries across, every level on the way.
  for (int k = 0; k <= 8; ++k) {
    const View v{float(entryX(negative)), float(entryY(negative)), float(1.0 / std::pow(2.0, k))};
    p = mainPicture(v);
    h = huesNear(p, v, entryX(negative), entryY(negative), nearAt(v, p.width));
    EXPECT_GE(h.cool, 1) << "zoom " << k << ": the negative entry is not cool";
    EXPECT_EQ(h.warm + h.both, 0) << "zoom " << k;
    EXPECT_EQ(h.lit_elsewhere, 0) << "zoom " << k << ": zero entries are not black";
  }
  p = mainPicture(whole);
  h = huesNear(p, whole, entryX(positive), entryY(positive), nearAt(whole, p.width));
  EXPECT_GE(h.warm, 1) << "the positive entry is not warm";
  EXPECT_EQ(h.cool + h.both, 0);
  // The pooled block of the pair keeps both signs; at full size they are two entries of two hues.
  h = huesNear(p, whole, entryX(pair), entryY(pair), nearAt(whole, p.width));
  EXPECT_GE(h.both, 1) << "the pooled pair lost a sign";
  const View close{float(entryX(pair)), float(entryY(pair)), 0.01f};
  p = mainPicture(close);
  h = huesNear(p, close, entryX(pair), entryY(pair), nearAt(close, p.width));
  EXPECT_GE(h.warm, 1);
  EXPECT_GE(h.cool, 1);
  EXPECT_EQ(h.both, 0) << "a pixel of level 0 mixes two entries";

  // The overview, pooled by 8: the same hues (its yellow marker on the view's edges, away from them).
  mainPicture(whole);
  renderScene1();
  p = readWindowFromScreen(subWindow1);
  const double near_overview = 16 * 1.9 / 1024 + 2.5 * 2.0 / p.width;
  h = huesNear(p, whole, entryX(negative), entryY(negative), near_overview);
  EXPECT_GE(h.cool, 1) << "overview: the negative entry is not cool";
  EXPECT_EQ(h.warm + h.both, 0) << "overview";
  EXPECT_GE(huesNear(p, whole, entryX(positive), entryY(positive), near_overview).warm, 1) << "overview";
  EXPECT_GE(huesNear(p, whole, entryX(pair), entryY(pair), near_overview).both, 1) << "overview";

  EXPECT_EQ(h.lit_elsewhere, 0) << "overview";

  processNormalKeys('n', 0, 0);
  p = mainPicture(whole);
  h = huesNear(p, whole, entryX(negative), entryY(negative), nearAt(whole, p.width));
  EXPECT_EQ(h.cool + h.warm + h.both, 0) << "the written display is not back";
}

// The same entries, all negative (half as large): a matrix without a positive value, whose maximum is 0.
float negativeEntries(long i, long o, int c) { return -0.5f * std::fabs(signedEntries(i, o, c)); }

TEST_F(Tiles, SignedDisplayOfAMatrixWithoutPositiveValuesShowsItsEntries) {
  open(32, 32, 32, 32, negativeEntries);
  ASSERT_EQ(maxTvalue, 0.0f);
  cutAt(64);
  processNormalKeys('n', 0, 0);
  const View whole{0, 0, 1};
  const Pixels p = mainPicture(whole);
  const double near = 8 * 1.9 / 1024 + 2.5 * 2.0 / p.width;
  // The largest magnitude, 0.5, is the top of the range: every entry full cool.
  for (const Entry& e : kSignedEntries) {
    const Hues h = huesNear(p, whole, entryX(e), entryY(e), near);
    EXPECT_GE(h.cool, 1) << e.i << "," << e.o;
    EXPECT_EQ(h.warm + h.both, 0) << e.i << "," << e.o;
    EXPECT_EQ(h.lit_elsewhere, 0);
  }
  processNormalKeys('n', 0, 0);
}

TEST_F(Tiles, TheBudgetHoldsAndWhatTheWorkerMakesSwapsIn) {
  open(16, 12, 40, 30, stripes);
  cutAt(16);
  const View zoomed{0.2013f, 0.1037f, 0.0311f};
  Tfactor = 0.5f;
  genTex();
  const Pixels at_once = mainPicture(zoomed);
  Tfactor = 1.0f;
  genTex();
  mainPicture(zoomed);
  // A gain released with every tile through the worker: the first frame draws the tiles of before, then
  // the new ones arrive frame by frame.
  setTileWorkAtOnceForTest(0);
  Tfactor = 0.5f;
  genTex();
  const Pixels first = mainPicture(zoomed);
  EXPECT_GT(differingPixels(first, at_once), 0) << "the first frame waited for the tiles";
  Pixels later = first;
  for (int frame = 0; frame < 2000 && (tileWorkPending() || differingPixels(later, at_once) != 0); ++frame) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    later = mainPicture(zoomed);
  }
  EXPECT_EQ(differingPixels(later, at_once), 0);
  EXPECT_FALSE(tileWorkPending());

  // A budget of the coarse levels and a few tiles: views all over the matrix stay within it, each
  // complete as it is drawn.
  setTileWorkAtOnceForTest(-1);
  const std::size_t coarse = residentTextureBytes();
  setTextureBudget(coarse + 8 * 16 * 16 * 4 + 1);
  for (float x = -0.9f; x < 0.9f; x += 0.3f) {
    mainPicture({x, -x, 0.006f});
    EXPECT_LE(residentTextureBytes(), textureBudget()) << x;
  }
  setTextureBudget(kDefaultTextureBudget);
  const Pixels unbudgeted = mainPicture({0.3f, -0.3f, 0.006f});
  setTextureBudget(coarse + 8 * 16 * 16 * 4 + 1);
  EXPECT_EQ(differingPixels(mainPicture({0.3f, -0.3f, 0.006f}), unbudgeted), 0);
}

TEST_F(Tiles, ABudgetOfTwoTilesOverAViewOfMoreEndsTheTileWork) {
  // The tiles of the view do not all fit: the frames draw what fits and the coarse level for the rest,
  // and stop asking, rather than freeing the tiles they have just drawn for the next ones, forever.
  open(16, 12, 40, 30, stripes);
  cutAt(16);
  const View zoomed{0.2013f, 0.1037f, 0.0311f};
  const int coarse_tiles = residentTileCount(TileStoreId::kMain);
  setTextureBudget(residentTextureBytes() + 2 * 16 * 16 * 4);
  setTileWorkAtOnceForTest(0);
  const auto settle = [&] {
    int frames = 0;
    for (mainPicture(zoomed); tileWorkPending() && frames < 400; ++frames) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      mainPicture(zoomed);
    }
    return frames;
  };
  const int frames = settle();
  EXPECT_FALSE(tileWorkPending()) << "still making tiles after " << frames << " frames";
  EXPECT_LE(residentTextureBytes(), textureBudget());
  EXPECT_EQ(residentTileCount(TileStoreId::kMain), coarse_tiles + 2) << "the tiles that fit were drawn";
  // Within the default budget the same view holds more than two tiles.
  setTextureBudget(kDefaultTextureBudget);
  settle();
  EXPECT_GT(residentTileCount(TileStoreId::kMain), coarse_tiles + 2);
}

TEST_F(Tiles, ABudgetWithNoRoomForAFinerTileIsNoted) {
  open(16, 12, 40, 30, stripes);
  // The finest tile: 192 projector pixels by the first 512 of 1,200 camera pixels, four bytes a texel.
  const std::size_t coarse = residentTextureBytes(), tile = 192 * 512 * 4, mib = 1 << 20;
  ASSERT_GT(coarse, 0u);
  setTextureBudget(coarse + tile);
  EXPECT_EQ(textureBudgetNote(), "");
  setTextureBudget(coarse + tile - 1);
  const std::size_t budget_mib = (coarse + tile - 1 + mib - 1) / mib, coarse_mib = (coarse + mib - 1) / mib;
  EXPECT_EQ(textureBudgetNote(),
            "the texture budget of " + std::to_string(budget_mib) +
                " MiB leaves no room past the coarse levels (" + std::to_string(coarse_mib) +
                " MiB) for a finer tile (1 MiB): the matrix stays coarse when zoomed in; "
                "give --texture-budget " +
                std::to_string((coarse + tile + mib - 1) / mib) + " or more");
}

TEST_F(Tiles, ABudgetBelowCoarseLevelsThatAreTheFinestIsNotNoted) {
  open(8, 8, 8, 8, stripes);  // one level of 64 x 64 texels: nothing finer to make
  setTextureBudget(1);
  EXPECT_EQ(textureBudgetNote(), "");
}

}  // namespace
