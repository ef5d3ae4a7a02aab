// Rearranging a matrix file into the native layout: every layout of one table, read from memory and
// read block by block through small slabs, against a reference that places each value by what its axes
// mean (no runs, no tiles); and a source whose reads fail.
#include "formats/rearrange.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "formats/axes.h"

using formats::Axis;
using formats::PixelOrder;

namespace {

// An array held in memory, presented as mapped or only through read().
class MemoryArray final : public formats::ArraySource {
 public:
  MemoryArray(std::vector<long> shape, std::vector<float> values, bool in_memory, long fail_at = -1)
      : ArraySource("T.npy", std::move(shape)),
        values_(std::move(values)),
        in_memory_(in_memory),
        fail_at_(fail_at) {}
  bool read(long first, long count, float* out, std::string* error) const override {
    if (block_ > 0 && (first % block_ != 0 || ((first + count) % block_ != 0 && first + count != values())))
      ++reads_across_blocks_;
    for (long at : {fail_at_, second_fail_at_})
      if (at >= first && at < first + count) {
        // The first bad place fails late, so a reader naming whichever failure came first names the other.
        if (at == fail_at_ && second_fail_at_ >= 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        *error = "T.npy: cannot read value " + std::to_string(at);
        return false;
      }
    for (long n = 0; n < count; ++n) out[n] = values_[std::size_t(first + n)];
    if (watched_) seen_done_ = std::max(seen_done_.load(), watched_->done());
    return true;
  }
  const float* mapped() const override { return in_memory_ ? values_.data() : nullptr; }
  long blockValues() const override { return block_; }

  long block_ = 0, second_fail_at_ = -1;
  mutable std::atomic<int> reads_across_blocks_{0};
  const Progress* watched_ = nullptr;     // a loading line whose count each read looks at
  mutable std::atomic<long> seen_done_{0};  // the most it had counted when a read ended

 private:
  std::vector<float> values_;
  bool in_memory_;
  long fail_at_;
};

struct Grid {
  int w, h;
};

// The native index of the value at `index` of an array with these axes, from what each axis means.
long nativeIndex(const std::vector<Axis>& axes, const std::vector<long>& index, PixelOrder order, Grid in,
                 Grid out, int channels) {
  long px[2] = {-1, -1}, py[2] = {-1, -1}, c = 0;
  const Grid grids[2] = {in, out};
  for (std::size_t d = 0; d < axes.size(); ++d) {
    const Axis a = axes[d];
    const int g = (a == Axis::i || a == Axis::ix || a == Axis::iy || a == Axis::ic) ? 0 : 1;
    long k = index[d];
    switch (a) {
      case Axis::c:
        c = k;
        break;
      case Axis::ix:
      case Axis::ox:
        px[g] = k;
        break;
      case Axis::iy:
      case Axis::oy:
        py[g] = k;
        break;
      default:
        if (a == Axis::ic || a == Axis::oc) c = k % 3, k /= 3;
        if (order == PixelOrder::xy)
          px[g] = k / grids[g].h, py[g] = k % grids[g].h;
        else
          px[g] = k % grids[g].w, py[g] = k / grids[g].w;
    }
  }
  const long i = px[0] * in.h + py[0], o = px[1] * out.h + py[1];
  return (i * long(out.w) * out.h + o) * channels + (channels == 3 ? c : 0);
}

struct LayoutCase {
  const char* what;
  std::vector<Axis> axes;  // empty: the default
  PixelOrder order;
  std::vector<long> shape;
  int channels;
  bool native;
};

// Projector 4 x 3 (12 pixels), camera 5 x 2 (10 pixels): no side equals another, so a swapped axis shows.
const Grid kIn{4, 3}, kOut{5, 2};
const std::vector<LayoutCase> kLayouts = {
    {"native, default axes", {}, PixelOrder::xy, {12, 10, 3}, 3, true},
    {"native grids, default axes", {}, PixelOrder::xy, {4, 3, 5, 2, 3}, 3, true},
    {"grey, default axes", {}, PixelOrder::xy, {12, 10}, 1, true},
    {"grey grids, default axes", {}, PixelOrder::xy, {4, 3, 5, 2}, 1, true},
    {"grey with a channel of 1", {Axis::i, Axis::o, Axis::c}, PixelOrder::xy, {12, 10, 1}, 1, true},
    {"merged camera pixel and channel", {Axis::i, Axis::oc}, PixelOrder::xy, {12, 30}, 3, true},
    {"camera first", {Axis::o, Axis::i, Axis::c}, PixelOrder::xy, {10, 12, 3}, 3, false},
    {"camera first, merged, image order", {Axis::oc, Axis::i}, PixelOrder::yx, {30, 12}, 3, false},
    {"camera first, merged", {Axis::oc, Axis::i}, PixelOrder::xy, {30, 12}, 3, false},
    {"projector first, image order", {Axis::i, Axis::o, Axis::c}, PixelOrder::yx, {12, 10, 3}, 3, false},
    {"scan stacked as images",
     {Axis::i, Axis::oy, Axis::ox, Axis::c},
     PixelOrder::yx,
     {12, 2, 5, 3},
     3,
     false},
    {"channel first", {Axis::c, Axis::i, Axis::o}, PixelOrder::xy, {3, 12, 10}, 3, false},
    {"rows before columns",
     {Axis::iy, Axis::ix, Axis::oy, Axis::ox, Axis::c},
     PixelOrder::xy,
     {3, 4, 2, 5, 3},
     3,
     false},
    {"grey camera first, image order", {Axis::o, Axis::i}, PixelOrder::yx, {10, 12}, 1, false},
    {"merged projector pixel, camera grid",
     {Axis::ox, Axis::ic, Axis::oy},
     PixelOrder::yx,
     {5, 36, 2},
     3,
     false},
};

// Every C-order multi-index of `shape`, in order.
std::vector<std::vector<long>> allIndices(const std::vector<long>& shape) {
  std::vector<std::vector<long>> out;
  std::vector<long> index(shape.size(), 0);
  for (;;) {
    out.push_back(index);
    int d = int(shape.size()) - 1;
    for (; d >= 0; --d) {
      if (++index[std::size_t(d)] < shape[std::size_t(d)]) break;
      index[std::size_t(d)] = 0;
    }
    if (d < 0) return out;
  }
}

}  // namespace

TEST(Rearrange, EveryLayoutPlacesEachValueWhereItsAxesSay) {
  for (const LayoutCase& layout_case : kLayouts) {
    SCOPED_TRACE(layout_case.what);
    formats::MatrixLayout layout;
    std::string error;
    ASSERT_TRUE(formats::resolveLayout("T.npy", layout_case.shape, layout_case.axes, layout_case.order,
                                       {kIn.w, kIn.h}, {kOut.w, kOut.h}, &layout, &error))
        << error;
    EXPECT_EQ(layout.channels, layout_case.channels);
    EXPECT_EQ(layout.input.w, kIn.w);
    EXPECT_EQ(layout.output.h, kOut.h);
    EXPECT_EQ(layout.native(), layout_case.native);
    const std::vector<Axis> axes =
        layout_case.axes.empty() ? formats::defaultAxes(layout_case.shape.size()) : layout_case.axes;
    const auto indices = allIndices(layout_case.shape);
    std::vector<float> values(indices.size());
    for (std::size_t n = 0; n < values.size(); ++n) values[n] = float(n) + 0.5f;
    std::vector<float> expected(indices.size(), -1.0f);
    for (std::size_t n = 0; n < indices.size(); ++n)
      expected[std::size_t(nativeIndex(axes, indices[n], layout_case.order, kIn, kOut, layout.channels))] =
          values[n];
    for (bool in_memory : {true, false})
      for (long slab : {0L, 7L, 64L}) {  // small slabs cut every axis somewhere
        SCOPED_TRACE(std::string(in_memory ? "in memory" : "read") + ", slab " + std::to_string(slab));
        MemoryArray source(layout_case.shape, values, in_memory);
        std::vector<float> got(values.size(), -2.0f);
        ASSERT_TRUE(formats::rearrange(source, layout.runs, got.data(), &error, slab)) << error;
        EXPECT_EQ(got, expected);
      }
  }
}

// The loading line's count: every value once, whatever the layout, the slabs and the path (copied, read
// straight into place, read and summarised on the way), and once more for a summary pass of its own.
TEST(Rearrange, EveryValueCountsOnceTowardsTheLoadingLine) {
  for (const LayoutCase& layout_case : kLayouts) {
    SCOPED_TRACE(layout_case.what);
    formats::MatrixLayout layout;
    std::string error;
    ASSERT_TRUE(formats::resolveLayout("T.npy", layout_case.shape, layout_case.axes, layout_case.order,
                                       {kIn.w, kIn.h}, {kOut.w, kOut.h}, &layout, &error))
        << error;
    const long count = long(allIndices(layout_case.shape).size());
    const std::vector<float> values(static_cast<std::size_t>(count), 0.5f);
    for (bool in_memory : {true, false}) {
      SCOPED_TRACE(in_memory ? "in memory" : "read");
      for (long slab : {0L, 7L, 64L}) {
        MemoryArray source(layout_case.shape, values, in_memory);
        std::vector<float> got(values.size());
        Progress progress(nullptr, "loading T.npy", count);
        ASSERT_TRUE(formats::rearrange(source, layout.runs, got.data(), &error, slab, &progress)) << error;
        EXPECT_EQ(progress.done(), count) << "slab " << slab;
      }
      MemoryArray source(layout_case.shape, values, in_memory);
      std::vector<float> got(values.size());
      Progress progress(nullptr, "loading T.npy", count);
      float max = 0.0f;
      NonFiniteValues bad;
      ASSERT_TRUE(formats::rearrange(source, layout.runs, got.data(), &max, &bad, &error, &progress))
          << error;
      EXPECT_EQ(progress.done(), count) << "summarised";
      formats::summariseValues(got.data(), count, &max, &bad, &progress);
      EXPECT_EQ(progress.done(), 2 * count) << "and a summary pass";
    }
  }
}

// A source read through a slab (a scan's images, decoded as they are read) counts on the loading line
// piece by piece as it is read, the slow part, not only as the slab's values are moved after.
TEST(Rearrange, ASourceReadThroughASlabCountsAsItIsRead) {
  const std::vector<long> shape = {128, 16, 32, 3};  // images, camera rows, camera columns, channels
  formats::MatrixLayout layout;
  std::string error;
  ASSERT_TRUE(formats::resolveLayout("scan", shape, {Axis::i, Axis::oy, Axis::ox, Axis::c}, PixelOrder::yx,
                                     {16, 8}, {32, 16}, &layout, &error))
      << error;
  const long count = 128L * 16 * 32 * 3;
  MemoryArray source(shape, std::vector<float>(std::size_t(count), 0.25f), false);
  source.block_ = 16 * 32 * 3;  // one image: pieces of whole images, a few of them in the slab
  Progress progress(nullptr, "loading scan", count);
  source.watched_ = &progress;
  std::vector<float> got(static_cast<std::size_t>(count));
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);  // the pieces one after the other: each later one sees the earlier counted
  const bool ok = formats::rearrange(source, layout.runs, got.data(), &error, 0, &progress);
  omp_set_num_threads(threads);
  ASSERT_TRUE(ok) << error;
  EXPECT_GT(source.seen_done_.load(), 0) << "the slab's reading counted nothing until it was moved";
  EXPECT_EQ(progress.done(), count);
}

TEST(Rearrange, LargeAxesCrossTileAndSlabEnds) {
  // Sides past the tile's 64 values and not multiples of it, camera first in image order.
  const int w_in = 9, h_in = 11, w_out = 70, h_out = 3;
  const long n_in = w_in * h_in, n_out = w_out * h_out;
  const std::vector<Axis> axes = {Axis::oc, Axis::i};
  const std::vector<long> shape = {n_out * 3, n_in};
  formats::MatrixLayout layout;
  std::string error;
  ASSERT_TRUE(formats::resolveLayout("T.npy", shape, axes, PixelOrder::yx, {w_in, h_in}, {w_out, h_out},
                                     &layout, &error))
      << error;
  std::vector<float> values(std::size_t(n_in * n_out * 3));
  for (std::size_t n = 0; n < values.size(); ++n) values[n] = float(n);
  std::vector<float> expected(values.size());
  for (const auto& index : allIndices(shape))
    expected[std::size_t(nativeIndex(axes, index, PixelOrder::yx, {w_in, h_in}, {w_out, h_out}, 3))] =
        values[std::size_t(index[0] * n_in + index[1])];
  for (long slab : {0L, 1000L}) {
    MemoryArray source(shape, values, slab == 0);
    std::vector<float> got(values.size(), -1.0f);
    ASSERT_TRUE(formats::rearrange(source, layout.runs, got.data(), &error, slab)) << error;
    EXPECT_EQ(got, expected) << "slab " << slab;
  }
}

// Camera-first files go as transposes, four values by four and sixteen by sixteen where whole runs allow:
// sides that fill those groups exactly, that end inside one, a projector side longer than a tile's reads,
// grey and colour, read from memory (where the output rows fall on and off cache-line starts) and through
// small slabs.
TEST(Rearrange, CameraFirstTransposesAtEveryGroupEdge) {
  struct Case {
    int w_in, h_in, w_out, h_out, channels;
  };
  const Case cases[] = {
      {8, 8, 16, 16, 3},   // every group whole
      {4, 1, 6, 1, 3},     // one group of reads, camera pixel and channel 18 values
      {5, 13, 37, 23, 3},  // odd sides: groups cut at the end of every run
      {67, 2, 6, 90, 3},   // a projector row past one tile's reads
      {16, 4, 33, 20, 1},  // grey: sixteen camera pixels follow on in both layouts
      {3, 7, 5, 11, 1},    // grey, no whole group of reads
  };
  for (const Case& t : cases) {
    const long n_in = long(t.w_in) * t.h_in, n_out = long(t.w_out) * t.h_out;
    const std::vector<Axis> axes =
        t.channels == 3 ? std::vector<Axis>{Axis::oc, Axis::i} : std::vector<Axis>{Axis::o, Axis::i};
    const std::vector<long> shape = {n_out * t.channels, n_in};
    formats::MatrixLayout layout;
    std::string error;
    ASSERT_TRUE(formats::resolveLayout("T.npy", shape, axes, PixelOrder::yx, {t.w_in, t.h_in},
                                       {t.w_out, t.h_out}, &layout, &error))
        << error;
    std::vector<float> values(std::size_t(n_in * n_out * t.channels));
    for (std::size_t n = 0; n < values.size(); ++n) values[n] = float(n) * 0.25f - 7.0f;
    values[values.size() / 3] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> expected(values.size());
    for (const auto& index : allIndices(shape))
      expected[std::size_t(nativeIndex(axes, index, PixelOrder::yx, {t.w_in, t.h_in}, {t.w_out, t.h_out},
                                       t.channels))] = values[std::size_t(index[0] * n_in + index[1])];
    for (long slab : {0L, 1000L, 7L}) {
      MemoryArray source(shape, values, slab == 0);
      // One float past a cache line's start, so rows that start lines in one layout do not in the other.
      std::vector<float> storage(values.size() + 1, -1.0f);
      float* const got = storage.data() + (slab == 7 ? 1 : 0);
      ASSERT_TRUE(formats::rearrange(source, layout.runs, got, &error, slab)) << error;
      EXPECT_EQ(0, std::memcmp(got, expected.data(), expected.size() * sizeof(float)))
          << t.w_in << " x " << t.h_in << " -> " << t.w_out << " x " << t.h_out << ", " << t.channels
          << " channel(s), slab " << slab;
    }
  }
}

TEST(Rearrange, AFailedReadIsTheSourcesLine) {
  MemoryArray source({10, 12, 3}, std::vector<float>(360, 1.0f), false, 200);
  formats::MatrixLayout layout;
  std::string error;
  ASSERT_TRUE(formats::resolveLayout("T.npy", {10, 12, 3}, {Axis::o, Axis::i, Axis::c}, PixelOrder::xy,
                                     {4, 3}, {5, 2}, &layout, &error));
  std::vector<float> got(360);
  EXPECT_FALSE(formats::rearrange(source, layout.runs, got.data(), &error, 50));
  EXPECT_EQ(error, "T.npy: cannot read value 200");
}

// A native file stored in blocks (HDF5 chunk rows) is read straight into place in whole blocks on all
// cores, and summarised on the way exactly as summariseValues summarises the result; of two bad places
// the first is named, whichever thread meets it first.
TEST(Rearrange, ANativeBlockedFileIsReadInWholeBlocksAndSummarisedOnTheWay) {
  const long n_in = 1000, n_out = 700;  // 2.1 million values: many pieces of the blocks below
  const std::vector<long> shape = {n_in, n_out, 3};
  formats::MatrixLayout layout;
  std::string error;
  ASSERT_TRUE(formats::resolveLayout("T.npy", shape, {}, PixelOrder::xy, {40, 25}, {35, 20}, &layout, &error))
      << error;
  std::vector<float> values(std::size_t(n_in * n_out * 3));
  for (std::size_t n = 0; n < values.size(); ++n) values[n] = float(n % 1009) * 0.25f;
  values[1500000] = 7777.0f;
  values[1800001] = std::nanf("");
  values[900003] = std::numeric_limits<float>::infinity();
  float want_max = 0.0f;
  NonFiniteValues want_bad;
  formats::summariseValues(values.data(), long(values.size()), &want_max, &want_bad);
  ASSERT_EQ(want_max, 7777.0f);
  ASSERT_EQ(want_bad.first, 900003);
  for (long block : {3L * n_out * 29, long(values.size())}) {  // 29 projector pixels; the whole array
    SCOPED_TRACE("block " + std::to_string(block));
    MemoryArray source(shape, values, false);
    source.block_ = block;
    std::vector<float> got(values.size(), -1.0f);
    float max = 0.0f;
    NonFiniteValues bad;
    ASSERT_TRUE(formats::rearrange(source, layout.runs, got.data(), &max, &bad, &error)) << error;
    EXPECT_EQ(std::memcmp(got.data(), values.data(), values.size() * sizeof(float)), 0);
    EXPECT_EQ(source.reads_across_blocks_, 0);
    EXPECT_EQ(max, want_max);
    EXPECT_EQ(bad.count, want_bad.count);
    EXPECT_EQ(bad.first, want_bad.first);

    MemoryArray failing(shape, values, false, 1234);
    failing.block_ = block;
    failing.second_fail_at_ = 2000000;
    EXPECT_FALSE(formats::rearrange(failing, layout.runs, got.data(), &max, &bad, &error));
    EXPECT_EQ(error, "T.npy: cannot read value 1234");
  }
}

TEST(SummariseValues, FiniteMaximumAndTheFirstValueThatIsNot) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  std::vector<float> values(100000, 1.0f);
  values[777] = 5.0f;
  values[40000] = inf;  // not a maximum: the texture would have no scale
  values[12345] = nan;
  values[99999] = -inf;
  float max = 0.0f;
  NonFiniteValues bad;
  formats::summariseValues(values.data(), long(values.size()), &max, &bad);
  EXPECT_EQ(max, 5.0f);
  EXPECT_EQ(bad.count, 3);
  EXPECT_EQ(bad.first, 12345);
  // The running maximum a caller gives is kept when nothing passes it.
  max = 9.0f;
  formats::summariseValues(values.data(), long(values.size()), &max, nullptr);
  EXPECT_EQ(max, 9.0f);
  // A zero maximum keeps the sign of the first zero, as the loop over the values in order does.
  for (float first_zero : {-0.0f, 0.0f}) {
    std::vector<float> below(100000, -2.0f);
    below[70001] = first_zero;
    below[70002] = below[99000] = -first_zero;
    max = -1.0f;
    formats::summariseValues(below.data(), long(below.size()), &max, nullptr);
    EXPECT_EQ(std::signbit(max), std::signbit(first_zero));
  }
}
