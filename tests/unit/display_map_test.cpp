// The log display: its curve at the decade edges, in the matrix texture's one conversion and in the views'
// colours.
#include "transport/display_map.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/textures.h"
#include "transport/save_files.h"

namespace {

TEST(LogDisplay, DecadeEdgesBelowTheTopOfTheRange) {
  struct Case {
    float v;
    int decades;
    float want;  // 1 + log10(v) / decades, held to 0 .. 1, by hand
  } cases[] = {
      {1.0f, 4, 1.0f},  {0.1f, 4, 0.75f}, {0.01f, 4, 0.5f}, {0.001f, 4, 0.25f},  {1e-4f, 4, 0.0f},
      {1e-5f, 4, 0.0f}, {2.0f, 4, 1.0f},  {0.1f, 1, 0.0f},  {0.01f, 2, 0.0f},    {1e-6f, 12, 0.5f},
      {0.0f, 4, 0.0f},  {-0.5f, 4, 0.0f}, {NAN, 4, 0.0f},   {INFINITY, 4, 1.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(logFraction(c.v, c.decades), c.want, 1e-6f) << c.v << " " << c.decades;
}

TEST(LogDisplay, TextureLevelsHoldTheDecades) {
  // Normalised by the maximum 10 and a gain of 10: x itself is the value relative to the top.
  struct Case {
    float x;
    int level;
  } cases[] = {{1.0f, 254}, {0.1f, 191}, {0.01f, 127}, {0.001f, 63}, {1e-4f, 0}, {0.0f, 0}, {-3.0f, 0}};
  for (const Case& c : cases) EXPECT_EQ(int(textureLevel(c.x, 10.0f, 10.0f, 254, 1, 4)), c.level) << c.x;
  // Without decades the written linear level: 0.1 × 255 = 25.5 → 25.
  EXPECT_EQ(int(textureLevel(0.1f, 10.0f, 10.0f, 254, 1)), 25);
  EXPECT_EQ(int(textureLevel(0.1f, 10.0f, 10.0f, 254, 0, 4)), 0);  // a hidden channel stays black
}

TEST(LogDisplay, ViewColoursFollowTheCurveAndIgnoreGamma) {
  EXPECT_FLOAT_EQ(displayChannel(1, 0.01f, 0.4f, 4), 0.5f);
  EXPECT_FLOAT_EQ(displayChannel(0, 0.01f, 0.4f, 4), 0.0f);
  EXPECT_FLOAT_EQ(displayChannel(1, 0.25f, 1.0f), 0.25f);  // no decades: the written curve
}

TEST(SignedDisplay, NegativeAndPositiveInTwoHuesZeroBlack) {
  struct Case {
    float v;
    int decades;
    float r, g, b;  // by hand: warm (1, 0.5, 0) or cool (0, 0.5, 1) times the magnitude
  } cases[] = {
      {0.5f, 0, 0.5f, 0.25f, 0.0f},     {-0.5f, 0, 0.0f, 0.25f, 0.5f}, {3.0f, 0, 1.0f, 0.5f, 0.0f},
      {-3.0f, 0, 0.0f, 0.5f, 1.0f},     {0.0f, 0, 0.0f, 0.0f, 0.0f},   {-0.0f, 0, 0.0f, 0.0f, 0.0f},
      {-0.01f, 4, 0.0f, 0.25f, 0.5f},   {0.01f, 4, 0.5f, 0.25f, 0.0f}, {NAN, 0, 0.0f, 0.0f, 0.0f},
      {-INFINITY, 0, 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    float rgb[3];
    signedColour(c.v, c.decades, rgb);
    EXPECT_NEAR(rgb[0], c.r, 1e-6f) << c.v;
    EXPECT_NEAR(rgb[1], c.g, 1e-6f) << c.v;
    EXPECT_NEAR(rgb[2], c.b, 1e-6f) << c.v;
  }
  const float v[3] = {-0.3f, 0.6f, -0.9f};
  const int all[3] = {1, 1, 1}, red_off[3] = {0, 1, 1}, none[3] = {0, 0, 0};
  EXPECT_FLOAT_EQ(signedValue(v, all), -0.2f);
  EXPECT_FLOAT_EQ(signedValue(v, red_off), -0.15f);
  EXPECT_EQ(signedValue(v, none), 0.0f);
}

TEST(ColourBar, LevelsInDataUnitsThroughGammaAndTheLogDisplay) {
  struct Case {
    int level;
    double top, gamma;
    int decades;
    double want;  // by hand
  } cases[] = {
      {255, 7.5e-3, 1.0, 0, 7.5e-3},  // the matrix maximum 7.5 at the gain 1000
      {0, 7.5e-3, 1.0, 0, 0.0},      {51, 1.0, 1.0, 0, 0.2}, {51, 1.0, 0.5, 0, 0.04},  // gamma 0.5: (0.2)^2
      {255, 2.0, 1.0, 4, 2.0},       {0, 2.0, 1.0, 4, 2e-4},  // four decades below the top
      {51, 1.0, 1.0, 5, 1e-4},                                // a fifth of the way up five decades: 10^-4
  };
  for (const Case& c : cases)
    EXPECT_NEAR(barValue(c.level, c.top, c.gamma, c.decades), c.want, c.want * 1e-9 + 1e-15) << c.level;
}

TEST(ColourBar, TheSignedBarRunsFromTheMostNegativeThroughZero) {
  // The bottom row is almost the most negative value, the top one almost the most positive, zero between
  // rows 127 and 128.
  EXPECT_FLOAT_EQ(signedBarFraction(0), -255.0f / 256.0f);
  EXPECT_FLOAT_EQ(signedBarFraction(127), -0.5f / 128.0f);
  EXPECT_FLOAT_EQ(signedBarFraction(128), 0.5f / 128.0f);
  EXPECT_FLOAT_EQ(signedBarFraction(255), 255.0f / 256.0f);
  struct Case {
    double f, top;
    int decades;
    double want;  // by hand
  } cases[] = {
      {-1.0, 7.5e-3, 0, -7.5e-3}, {1.0, 7.5e-3, 0, 7.5e-3}, {0.0, 7.5e-3, 0, 0.0}, {-0.5, 2.0, 0, -1.0},
      {0.5, 2.0, 4, 2e-2},        {-0.5, 2.0, 4, -2e-2},    {-1.0, 2.0, 4, -2.0},  {0.0, 2.0, 4, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(signedBarValue(c.f, c.top, c.decades), c.want, std::fabs(c.want) * 1e-9 + 1e-15) << c.f;
}

}  // namespace
