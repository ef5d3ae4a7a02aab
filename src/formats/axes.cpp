/*
 * Turns axis names and a shape into runs, each a length with its stride in the native layout. The
 * axes come from parseAxes or defaultAxes; resolveLayout assigns them to the two grids, checks
 * them and settles both grids' sides before it computes strides, because the projector's stride
 * depends on the camera's pixel count. MatrixLayout::native then compares the finished runs with
 * the strides of a gapless native array.
 */
#include "formats/axes.h"

#include <cmath>

#include "formats/npy.h"

namespace formats {

namespace {

struct AxisName {
  Axis axis;
  const char* name;
  const char* meaning;
};
// Parsing and error texts share this table. An Axis without a row here could not be given on the
// command line and would print as "?".
constexpr AxisName kAxisNames[] = {
    {Axis::i, "i", "projector pixels"},
    {Axis::o, "o", "camera pixels"},
    {Axis::ix, "ix", "projector columns"},
    {Axis::iy, "iy", "projector rows"},
    {Axis::ox, "ox", "camera columns"},
    {Axis::oy, "oy", "camera rows"},
    {Axis::c, "c", "channels"},
    {Axis::ic, "ic", "projector pixels and channels"},
    {Axis::oc, "oc", "camera pixels and channels"},
};

const char* nameOf(Axis axis) {
  for (const AxisName& a : kAxisNames)
    if (a.axis == axis) return a.name;
  return "?";
}
const char* meaningOf(Axis axis) {
  for (const AxisName& a : kAxisNames)
    if (a.axis == axis) return a.meaning;
  return "?";
}

std::string sidesText(const GridSides& g) { return std::to_string(g.w) + " x " + std::to_string(g.h); }

// The side of a square grid of `pixels` pixels, or 0 when it is not a square.
int squareSide(long pixels) {
  // The upper bound keeps the side within kMaxGridSide, so the cast to int below loses nothing.
  if (pixels < 1 || pixels > long(kMaxGridSide) * kMaxGridSide) return 0;
  // The rounded root is squared again in integers, so rounding cannot pass a near miss: 4096 gives
  // 64, while 1200 gives 35, whose square is 1225, and so 0.
  const long side = std::lround(std::sqrt(double(pixels)));
  return side * side == pixels ? int(side) : 0;
}

// What the axes say of one grid (g = 0 the projector, 1 the camera).
struct GridAxes {
  int flat = -1;  // the position of i / o / ic / oc, or -1
  // Set when the flat axis also carries the channel; its length is then three times the pixel
  // count.
  bool merged = false;
  int x = -1, y = -1;  // the positions of ix / iy, ox / oy
  long pixels = 0;     // the pixel count of the flat axis
};

}  // namespace

bool parseAxes(const std::string& list, std::vector<Axis>* axes, std::string* error) {
  axes->clear();
  std::string word;
  // Turns the word gathered so far into an axis and clears it for the next one. An empty word is
  // accepted, so "i, o" with its two separators in a row parses as two axes.
  const auto take = [&]() {
    if (word.empty()) return true;
    for (const AxisName& a : kAxisNames)
      if (word == a.name) {
        for (Axis seen : *axes)
          if (seen == a.axis) {
            *error = "axis '" + word + "' given twice in --axes " + list;
            return false;
          }
        axes->push_back(a.axis);
        word.clear();
        return true;
      }
    *error = "unknown axis '" + word + "' in --axes " + list + " (names: i o ix iy ox oy c ic oc)";
    return false;
  };
  for (char ch : list) {
    if (ch == ',' || ch == ' ' || ch == '\t') {
      if (!take()) return false;
    } else {
      word += ch;
    }
  }
  // The last word has no separator behind it, so it is taken here.
  if (!take()) return false;
  if (axes->empty()) {
    *error = "--axes names no axis";
    return false;
  }
  return true;
}

std::vector<Axis> defaultAxes(std::size_t dims) {
  switch (dims) {
    case 2:
      return {Axis::i, Axis::o};
    case 3:
      return {Axis::i, Axis::o, Axis::c};
    case 4:
      return {Axis::ix, Axis::iy, Axis::ox, Axis::oy};
    case 5:
      return {Axis::ix, Axis::iy, Axis::ox, Axis::oy, Axis::c};
    default:
      return {};
  }
}

std::string axesText(const std::vector<Axis>& axes) {
  std::string text;
  for (Axis a : axes) text += (text.empty() ? "" : ",") + std::string(nameOf(a));
  return text;
}

bool MatrixLayout::native() const {
  // For 4 projector pixels, 6 camera pixels and 3 channels the native runs are {4, 18}, {6, 3},
  // {3, 1}. Read from the back, the expected stride goes 1, 3, 18 and each run matches. Any other
  // order fails at the first run whose stride differs.
  long expected = 1;  // the stride the next run must have, from the fastest up
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    // A run of length 1 takes no step, so its stride is irrelevant; the grey channel's stride of 0
    // relies on this.
    if (run->length == 1) continue;
    if (run->stride != expected) return false;
    expected *= run->length;
  }
  return true;
}

bool resolveLayout(const std::string& name, const std::vector<long>& shape, const std::vector<Axis>& given,
                   PixelOrder order, const GridSides& input, const GridSides& output, MatrixLayout* layout,
                   std::string* error, bool fortran_order) {
  const std::string shape_text = npyShapeText(shape);
  const auto fail = [&](const std::string& what) {
    *error = name + ": " + what;
    return false;
  };
  std::vector<Axis> axes = given.empty() ? defaultAxes(shape.size()) : given;
  if (axes.empty())
    return fail("shape " + shape_text +
                " is not a matrix: (N_in, N_out, 3), (W_in, H_in, W_out, H_out, 3), or grey (N_in, N_out), "
                "(W_in, H_in, W_out, H_out); give --axes for another layout");
  const std::string axes_text = "--axes " + axesText(axes) + (given.empty() ? " (the default)" : "");
  if (axes.size() != shape.size())
    return fail(axes_text + " names " + std::to_string(axes.size()) + " axes, the array has " +
                std::to_string(shape.size()) + ": shape " + shape_text);
  // Empty axes are refused here, so the lengths used below are at least 1.
  for (std::size_t d = 0; d < shape.size(); ++d)
    if (shape[d] < 1) return fail("shape " + shape_text + " holds no values");

  // Which axis is what.
  GridAxes grid[2];
  int channel_axis = -1;
  for (std::size_t d = 0; d < axes.size(); ++d) {
    const int pos = int(d);
    const Axis a = axes[d];
    // A merged axis counts as a channel axis too, so "ic,o,c" is refused, as the channel would be
    // placed twice.
    if (a == Axis::c || a == Axis::ic || a == Axis::oc) {
      if (channel_axis >= 0)
        return fail(axes_text + " names two channel axes, " + nameOf(axes[std::size_t(channel_axis)]) +
                    " and " + nameOf(a));
      channel_axis = pos;
    }
    // Axis c also lands on g = 1, but the next line leaves the loop body before g is used for it.
    const int g = (a == Axis::i || a == Axis::ix || a == Axis::iy || a == Axis::ic) ? 0 : 1;
    if (a == Axis::c) continue;
    if (a == Axis::i || a == Axis::o || a == Axis::ic || a == Axis::oc) {
      // ic and i (or oc and o) pass the name check but would both fill the same pixels.
      if (grid[g].flat >= 0)
        return fail(axes_text + " names the " + (g == 0 ? "projector" : "camera") +
                    " pixels twice: " + nameOf(axes[std::size_t(grid[g].flat)]) + " and " + nameOf(a));
      grid[g].flat = pos;
      grid[g].merged = a == Axis::ic || a == Axis::oc;
    } else if (a == Axis::ix || a == Axis::ox) {
      if (grid[g].x >= 0) return fail(axes_text + " names axis " + nameOf(a) + " twice");
      grid[g].x = pos;
    } else {
      if (grid[g].y >= 0) return fail(axes_text + " names axis " + nameOf(a) + " twice");
      grid[g].y = pos;
    }
  }
  int channels = 1;
  if (channel_axis >= 0) {
    const long length = shape[std::size_t(channel_axis)];
    const Axis a = axes[std::size_t(channel_axis)];
    if (a == Axis::c) {
      // Without a channel axis the count stays 1, so a two-dimensional i,o array is grey.
      if (length != 3 && length != 1)
        return fail("axis c (channels) of shape " + shape_text + " has length " + std::to_string(length) +
                    ": a matrix has 3 channels (colour) or 1 (grey)");
      channels = int(length);
    } else {
      // This check makes the later division by 3 exact.
      if (length % 3 != 0)
        return fail("axis " + std::string(nameOf(a)) + " (" + meaningOf(a) + ") of shape " + shape_text +
                    " has length " + std::to_string(length) + ", not a multiple of 3 (pixel·3 + c)");
      channels = 3;
    }
  }
  const GridSides options[2] = {input, output};
  const char* const who[2] = {"projector", "camera"};
  const char* const option_name[2] = {"--input", "--output"};
  const char* const letter[2] = {"i", "o"};
  GridSides sides[2];
  for (int g = 0; g < 2; ++g) {
    GridAxes& ga = grid[g];
    const std::string l = letter[g];
    // After this check and the next, a grid has either a flat axis or both x and y, which the rest
    // of the function depends on when it tests just ga.flat.
    if (ga.flat >= 0 && (ga.x >= 0 || ga.y >= 0))
      return fail(axes_text + " names the " + who[g] + " pixels twice: " +
                  nameOf(axes[std::size_t(ga.flat)]) + " and " + l + (ga.x >= 0 ? "x" : "y"));
    if (ga.flat < 0 && (ga.x < 0 || ga.y < 0)) {
      if (ga.x >= 0 || ga.y >= 0)
        return fail(axes_text + " names the " + who[g] + " grid's " + (ga.x >= 0 ? "columns" : "rows") +
                    " but not its " + (ga.x >= 0 ? "rows (" + l + "y)" : "columns (" + l + "x)"));
      return fail(axes_text + " names no " + who[g] + " pixel axis (" + l + ", " + l + "c, or " + l +
                  "x and " + l + "y)");
    }
    // Separate grid axes give the sides directly from the shape. The option cannot override them,
    // it can merely agree or cause an error.
    if (ga.flat < 0) {
      const long w = shape[std::size_t(ga.x)], h = shape[std::size_t(ga.y)];
      if (w > kMaxGridSide || h > kMaxGridSide)
        return fail("shape " + shape_text + ": a grid side is at most " + std::to_string(kMaxGridSide));
      sides[g] = {int(w), int(h)};
      if (options[g].known() && (options[g].w != sides[g].w || options[g].h != sides[g].h))
        return fail("shape " + shape_text + " holds a " + who[g] + " grid of " + sidesText(sides[g]) + ", " +
                    option_name[g] + " says " + sidesText(options[g]));
    } else {
      // The sides of a flat axis stay open until the next loop, which needs both grids' pixel
      // counts for its message about swapped axes.
      ga.pixels = shape[std::size_t(ga.flat)] / (ga.merged ? 3 : 1);
    }
  }
  // A flat pixel count takes its sides from the option, else from a square; a count that does not fit the
  // option, when it is the other grid's count, points at axes given the wrong way round.
  for (int g = 0; g < 2; ++g) {
    const GridAxes& ga = grid[g];
    if (ga.flat < 0) continue;
    // The other grid's count is ready whichever kind it is: a flat one stored its pixels in the
    // loop above, a split one its sides.
    const long other_pixels =
        grid[1 - g].flat >= 0 ? grid[1 - g].pixels : long(sides[1 - g].w) * long(sides[1 - g].h);
    const std::string axis_name = nameOf(axes[std::size_t(ga.flat)]);
    if (options[g].known()) {
      // Widened to long before multiplying, since two sides of 65536 give 2^32, which does not fit
      // an int.
      const long wanted = long(options[g].w) * options[g].h;
      if (ga.pixels != wanted) {
        std::string what = "axis " + axis_name + " (" + who[g] + " pixels) of shape " + shape_text +
                           " holds " + std::to_string(ga.pixels) + " pixels, the " + who[g] + " grid " +
                           sidesText(options[g]) + " (" + option_name[g] + ") " + std::to_string(wanted);
        if (other_pixels == wanted)
          what += "; the " + std::string(who[1 - g]) +
                  " axis holds that many: are the projector and camera axes swapped? (--axes names them in "
                  "the file's order)";
        return fail(what);
      }
      sides[g] = options[g];
      continue;
    }
    // With neither option nor grid axes a square is the one shape assumed: 4096 pixels become 64 x
    // 64, while 192 pixels end in the error asking for the sides.
    const int side = squareSide(ga.pixels);
    if (!side)
      return fail("shape " + shape_text + " leaves the " + (g == 0 ? "input" : "output") +
                  " grid's sides unknown; give " + option_name[g] + " WxH");
    sides[g] = {side, side};
  }

  // Where each axis goes: T(i, o, c) at (i·N_out + o)·C + c, i = x·H_in + y, o likewise.
  const long n_out = long(sides[1].w) * sides[1].h;
  // A 16 x 12 camera in colour has n_out = 192, so one projector pixel is 576 floats from the next
  // and one camera pixel 3.
  const long pixel_stride[2] = {n_out * channels, long(channels)};
  layout->input = sides[0];
  layout->output = sides[1];
  layout->channels = channels;
  PixelOrder* const grid_order[2] = {&layout->input_order, &layout->output_order};
  // A grid counts as yx when the user asked for it or when the file names its rows before its
  // columns. The positions are compared only for a grid without a flat axis, where both are known
  // to be set.
  for (int g = 0; g < 2; ++g)
    *grid_order[g] = order == PixelOrder::yx || (grid[g].flat < 0 && grid[g].y < grid[g].x) ? PixelOrder::yx
                                                                                          : PixelOrder::xy;
  layout->runs.clear();
  std::vector<std::vector<RunAxis>> axis_runs(axes.size());  // each axis's runs, its slowest first
  for (std::size_t d = 0; d < axes.size(); ++d) {
    std::vector<RunAxis>* const runs = &axis_runs[d];
    const Axis a = axes[d];
    const int g = (a == Axis::i || a == Axis::ix || a == Axis::iy || a == Axis::ic) ? 0 : 1;
    const long step = pixel_stride[g], h = sides[g].h, w = sides[g].w;
    switch (a) {
      case Axis::c:
        // A grey channel axis has length 1 and gets stride 0, as there is no second channel to
        // step to.
        runs->push_back({shape[d], channels == 3 ? 1 : 0});
        break;
      case Axis::ix:
      case Axis::ox:
        // Native pixels run down a column first, so the next column is h pixels away.
        runs->push_back({w, h * step});
        break;
      case Axis::iy:
      case Axis::oy:
        runs->push_back({h, step});
        break;
      default:  // a flat pixel index, perhaps merged with the channel
        if (order == PixelOrder::xy) {
          // In xy order the flat index counts as the native layout does, so one run covers the
          // whole grid.
          runs->push_back({w * h, step});
        } else {  // k = y·W + x: the rows slower, the columns faster
          // With w = 4, h = 3 and a step of 3 the runs are {3, 3} and {4, 9}. Index k = 5 is y =
          // 1, x = 1 and lands at 3 + 9 = 12, the same as (x·h + y)·3.
          runs->push_back({h, step});
          runs->push_back({w, h * step});
        }
        // The channel comes last because it is the fastest part of pixel·3 + c.
        if (a == Axis::ic || a == Axis::oc) runs->push_back({3, 1});
        break;
    }
  }
  for (std::size_t d = 0; d < axes.size(); ++d) {
    // Fortran order reverses whole axes and keeps the runs inside each one, so a flat yx axis
    // still has its rows before its columns. Joining all runs first and reversing the list would
    // swap those too.
    const std::vector<RunAxis>& runs = axis_runs[fortran_order ? axes.size() - 1 - d : d];
    layout->runs.insert(layout->runs.end(), runs.begin(), runs.end());
  }
  return true;
}

}  // namespace formats
