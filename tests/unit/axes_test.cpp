// The axes of a matrix file: names on the command line, sizes from shapes and options, and each refusal
// as the one line the user reads.
#include "formats/axes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using formats::Axis;
using formats::PixelOrder;

// The same vector and error string go through both parses, so a parse has to replace what the
// vector held: if it appended, the second text would begin with oc,i.
TEST(ParseAxes, NamesCommasAndBlanks) {
  std::vector<Axis> axes;
  std::string error;
  ASSERT_TRUE(formats::parseAxes("oc,i", &axes, &error)) << error;
  EXPECT_EQ(axes, (std::vector<Axis>{Axis::oc, Axis::i}));
  // Commas and blanks mix freely here, and the comma followed by a blank counts as one separator,
  // with no empty name between iy and ox.
  ASSERT_TRUE(formats::parseAxes("ix iy, ox,oy c", &axes, &error)) << error;
  // The text form joins the names with bare commas whatever separated them in the list, and the
  // refusal messages quote axes in that form.
  EXPECT_EQ(formats::axesText(axes), "ix,iy,ox,oy,c");
}

TEST(ParseAxes, UnknownRepeatedOrEmptyIsOneLine) {
  const struct {
    const char* list;
    const char* error;
  } cases[] = {
      {"i,o,z", "unknown axis 'z' in --axes i,o,z (names: i o ix iy ox oy c ic oc)"},
      {"i,o,i", "axis 'i' given twice in --axes i,o,i"},
      {"I,o", "unknown axis 'I' in --axes I,o (names: i o ix iy ox oy c ic oc)"},
      {",", "--axes names no axis"},
  };
  // Axes and error are fresh for each row, so a message left by the row before cannot pass for
  // this one's.
  for (const auto& c : cases) {
    std::vector<Axis> axes;
    std::string error;
    EXPECT_FALSE(formats::parseAxes(c.list, &axes, &error)) << c.list;
    EXPECT_EQ(error, c.error);
  }
}

// Empty axes mean the default order for the shape's length, and empty sides mean the option was
// not given. Sides then come from the grid's own two axes, from the option, or from a square: 4096
// = 64 · 64 and 256 = 16 · 16. A merged axis is divided by its channels first, 3600 / 3 = 1200 =
// 40 · 30. With oy before ox, lengths 30, 40 still give width 40 and height 30. No channel axis
// means one channel.
TEST(ResolveLayout, SidesFromGridAxesOptionsOrSquares) {
  const struct {
    std::vector<long> shape;
    std::vector<Axis> axes;
    GridSides input, output;
    GridSides want_in, want_out;
    int channels;
  } cases[] = {
      {{16, 12, 40, 30, 3}, {}, {}, {}, {16, 12}, {40, 30}, 3},
      {{4096, 1200, 3}, {}, {}, {40, 30}, {64, 64}, {40, 30}, 3},
      {{192, 1200}, {}, {16, 12}, {40, 30}, {16, 12}, {40, 30}, 1},
      {{3600, 192}, {Axis::oc, Axis::i}, {16, 12}, {40, 30}, {16, 12}, {40, 30}, 3},
      {{256, 30, 40, 3}, {Axis::i, Axis::oy, Axis::ox, Axis::c}, {}, {}, {16, 16}, {40, 30}, 3},
  };
  for (const auto& c : cases) {
    formats::MatrixLayout layout;
    std::string error;
    // ASSERT leaves the whole test at the first refused row, since the layout's fields mean
    // nothing after a refusal.
    ASSERT_TRUE(
        formats::resolveLayout("T.npy", c.shape, c.axes, PixelOrder::yx, c.input, c.output, &layout, &error))
        << error;
    EXPECT_EQ(layout.input.w, c.want_in.w);
    EXPECT_EQ(layout.input.h, c.want_in.h);
    EXPECT_EQ(layout.output.w, c.want_out.w);
    EXPECT_EQ(layout.output.h, c.want_out.h);
    EXPECT_EQ(layout.channels, c.channels);
  }
}

// The order the user's files count each grid in: --pixel-order yx for both, else image order for a grid
// named rows first (oy before ox), else ltview's own.
TEST(ResolveLayout, EachGridsPixelOrderFromTheOptionOrItsAxes) {
  // The two grids are judged separately: iy before ix turns only the input to yx, oy before ox
  // only the output. An xy option does not undo that, while a yx option holds for both.
  constexpr PixelOrder xy = PixelOrder::xy, yx = PixelOrder::yx;
  const struct {
    std::vector<long> shape;
    std::vector<Axis> axes;
    PixelOrder given, want_in, want_out;
  } cases[] = {
      {{16, 12, 40, 30, 3}, {}, xy, xy, xy},
      {{16, 12, 40, 30, 3}, {}, yx, yx, yx},
      {{192, 1200, 3}, {}, xy, xy, xy},
      {{3600, 192}, {Axis::oc, Axis::i}, yx, yx, yx},
      {{192, 30, 40, 3}, {Axis::i, Axis::oy, Axis::ox, Axis::c}, xy, xy, yx},
      {{192, 30, 40, 3}, {Axis::i, Axis::oy, Axis::ox, Axis::c}, yx, yx, yx},
      {{192, 3, 40, 30}, {Axis::i, Axis::c, Axis::ox, Axis::oy}, xy, xy, xy},
      {{12, 16, 1200, 3}, {Axis::iy, Axis::ix, Axis::o, Axis::c}, xy, yx, xy},
  };
  for (const auto& c : cases) {
    formats::MatrixLayout layout;
    std::string error;
    // One pair of sides serves every row, because 16 · 12 = 192 and 40 · 30 = 1200. Rows that
    // spell a grid out must agree with it, as a contradicting option is refused.
    ASSERT_TRUE(formats::resolveLayout("T.npy", c.shape, c.axes, c.given, {16, 12}, {40, 30}, &layout, &error))
        << error;
    EXPECT_EQ(layout.input_order, c.want_in) << formats::axesText(c.axes);
    EXPECT_EQ(layout.output_order, c.want_out) << formats::axesText(c.axes);
  }
}

// Some rows have more than one fault and so fix which is reported: i,ox,c also leaves 192, no
// square, without sides, yet the missing oy is named. In the rows naming pixels twice the lengths
// fit (576 = 3 · 192, 3600 = 3 · 1200), so only the names can be at fault.
TEST(ResolveLayout, EachRefusalNamesTheFileAndTheFault) {
  const struct {
    std::vector<long> shape;
    std::vector<Axis> axes;
    GridSides input, output;
    const char* error;
  } cases[] = {
      {{4096, 4096, 3, 1, 1, 1},
       {},
       {},
       {},
       "T.npy: shape (4096, 4096, 3, 1, 1, 1) is not a matrix: (N_in, N_out, 3), (W_in, H_in, W_out, H_out, "
       "3), "
       "or grey (N_in, N_out), (W_in, H_in, W_out, H_out); give --axes for another layout"},
      {{192, 1200},
       {Axis::i, Axis::o, Axis::c},
       {},
       {},
       "T.npy: --axes i,o,c names 3 axes, the array has 2: shape (192, 1200)"},
      {{192, 1200, 4},
       {},
       {16, 12},
       {40, 30},
       "T.npy: axis c (channels) of shape (192, 1200, 4) has length 4: a matrix has 3 channels (colour) or 1 "
       "(grey)"},
      {{3601, 192},
       {Axis::oc, Axis::i},
       {16, 12},
       {},
       "T.npy: axis oc (camera pixels and channels) of shape (3601, 192) has length 3601, not a multiple of "
       "3 "
       "(pixel·3 + c)"},
      {{1200, 192, 3},
       {},
       {16, 12},
       {40, 30},
       "T.npy: axis i (projector pixels) of shape (1200, 192, 3) holds 1200 pixels, the projector grid 16 x "
       "12 "
       "(--input) 192; the camera axis holds that many: are the projector and camera axes swapped? (--axes "
       "names "
       "them in the file's order)"},
      {{192, 1200, 3},
       {},
       {16, 12},
       {},
       "T.npy: shape (192, 1200, 3) leaves the output grid's sides unknown; give --output WxH"},
      {{16, 12, 40, 30},
       {},
       {12, 16},
       {},
       "T.npy: shape (16, 12, 40, 30) holds a projector grid of 16 x 12, --input says 12 x 16"},
      {{192, 1200, 3},
       {Axis::i, Axis::ox, Axis::c},
       {},
       {},
       "T.npy: --axes i,ox,c names the camera grid's columns but not its rows (oy)"},
      {{192, 3, 1200},
       {Axis::i, Axis::c, Axis::oc},
       {},
       {},
       "T.npy: --axes i,c,oc names two channel axes, c and oc"},
      {{192, 3},
       {Axis::i, Axis::c},
       {},
       {},
       "T.npy: --axes i,c names no camera pixel axis (o, oc, or ox and oy)"},
      {{192, 0, 3}, {}, {}, {}, "T.npy: shape (192, 0, 3) holds no values"},
      // A merged pixel-and-channel axis beside the plain pixel axis of the same grid.
      {{576, 192, 1200},
       {Axis::ic, Axis::i, Axis::o},
       {16, 12},
       {40, 30},
       "T.npy: --axes ic,i,o names the projector pixels twice: ic and i"},
      {{3600, 192, 1200},
       {Axis::oc, Axis::i, Axis::o},
       {16, 12},
       {40, 30},
       "T.npy: --axes oc,i,o names the camera pixels twice: oc and o"},
      {{192, 3600, 1200},
       {Axis::i, Axis::oc, Axis::o},
       {16, 12},
       {40, 30},
       "T.npy: --axes i,oc,o names the camera pixels twice: oc and o"},
      {{16, 16, 1200, 3},
       {Axis::ix, Axis::ix, Axis::o, Axis::c},
       {},
       {40, 30},
       "T.npy: --axes ix,ix,o,c names axis ix twice"},
  };
  for (const auto& c : cases) {
    formats::MatrixLayout layout;
    std::string error;
    EXPECT_FALSE(
        formats::resolveLayout("T.npy", c.shape, c.axes, PixelOrder::xy, c.input, c.output, &layout, &error));
    // The whole text is compared. Adjacent literals in the table join into one string, so the
    // blank at the end of a piece is part of the message.
    EXPECT_EQ(error, c.error);
  }
}
