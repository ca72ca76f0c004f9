/*
 * Each test builds a fresh GlScreen, sends a JSON command batch through frame and reads pixels
 * back with at, countOtherThan or region. fillRect supplies the fillStyle and fillRect pair that
 * most cases use. Frames within one test run in turn on the same screen, so the last test also
 * checks what carries from one frame to the next.
 */
#include <gtest/gtest.h>

#include "gl_screen.h"

namespace {

// Returns two comma-joined objects with no brackets, so callers add "[" and "]" and can join
// several. The style goes in raw: a colour string must bring its own quotes, while a gradient is a
// bare object.
std::string fillRect(const std::string& style, int x, int y, int w, int h) {
  return R"({"call":"fillStyle","args":[)" + style + R"(]},{"call":"fillRect","args":[)" +
         std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
         std::to_string(h) + "]}";
}

TEST(StylesOnScreen, EveryColourFormFillsWithItsColour) {
  GlScreen screen;
  struct Case {
    const char* text;
    Rgb expected;  // over a black window
  };
  // Expected values are over black. "#F80" doubles each digit, so 8 gives 0x88 = 136. A half-alpha
  // green gives 255 × 0.5 ≈ 127. "transparent" and the empty string leave black, and the hex
  // without "#" is still read.
  const Case cases[] = {
      {"\"#FF8000\"", {255, 128, 0}}, {"\"00ff80\"", {0, 255, 128}}, {"\"#F80\"", {255, 136, 0}},
      {"\"white\"", {255, 255, 255}}, {"\"red\"", {255, 0, 0}},      {"\"rgba(0,0,255,1)\"", {0, 0, 255}},
      {"\"rgba(0,255,0,0.5)\"", {0, 127, 0}}, {"\"transparent\"", {0, 0, 0}}, {"\"\"", {0, 0, 0}},
  };
  std::string commands = "[";
  // Square i spans x = 40i to 40i + 30, leaving 10 px gaps. The probe at 40i + 15 hits its centre,
  // away from smoothed edges, and the ±1 tolerance absorbs 127 against 128 rounding.
  for (size_t i = 0; i < std::size(cases); ++i)
    commands += (i ? "," : "") + fillRect(cases[i].text, int(i) * 40, 0, 30, 30);
  screen.frame(commands + "]");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    Rgb got = screen.at(int(i) * 40 + 15, 15);
    EXPECT_NEAR(cases[i].expected.r, got.r, 1);
    EXPECT_NEAR(cases[i].expected.g, got.g, 1);
    EXPECT_NEAR(cases[i].expected.b, got.b, 1);
  }
}

TEST(StylesOnScreen, GradientFillsWithItsStartColourOnly) {
  GlScreen screen;
  screen.frame("[" +
               fillRect(R"({"type":"lingrad","stops":[[0,"#00FF00"],[0.5,"white"],[1,"#0000FF"]],"rect":[0,0,200,0]})",
                        0, 0, 200, 50) +
               "]");
  EXPECT_EQ((Rgb{0, 255, 0}), screen.at(5, 25));
  EXPECT_EQ((Rgb{0, 255, 0}), screen.at(195, 25));
  // The region stays off the rectangle's border, so any non-green pixel there would come from a
  // later stop: white or blue.
  EXPECT_EQ(0, screen.countOtherThan({0, 255, 0}, 2, 2, 196, 46));
}

TEST(StylesOnScreen, EveryCompositingWordCopiesAlphaIncluded) {
  GlScreen screen;
  // Copy replaces the red underneath with the half-transparent green instead
  // of blending the two.
  for (const char* word : {"source-over", "destination-out", "xor", "lighter", "copy"}) {
    SCOPED_TRACE(word);
    screen.frame("[" + fillRect("\"red\"", 0, 0, 100, 100) +
                 R"(,{"call":"globalCompositeOperation","args":[")" + word + R"("]},)" +
                 fillRect("\"rgba(0,255,0,0.5)\"", 0, 0, 100, 100) + "]");
    Rgb got = screen.at(50, 50);
    // After any of these words the result matches a copy. Red drops to 0 and green is 255 × 0.5 ≈
    // 127 over the cleared area.
    EXPECT_EQ(0, got.r) << "source-over would have kept red under the green";
    EXPECT_NEAR(127, got.g, 1);
  }
  // Without a compositing word the two blend.
  screen.frame("[" + fillRect("\"red\"", 0, 0, 100, 100) + "," + fillRect("\"rgba(0,255,0,0.5)\"", 0, 0, 100, 100) + "]");
  // Blending keeps red at 255 × (1 − 0.5) = 127.5 ≈ 128.
  EXPECT_NEAR(128, screen.at(50, 50).r, 1);
}

}  // namespace

namespace {

// A 20 px wide horizontal stroke from x 100 to 200 at y 100, in the stroke
// colour, with the given cap and join words.
std::string strokeLine(const std::string& cap, const std::string& join) {
  // The path turns down at (200, 100), so the outer side of the corner is up and to the right.
  // With width 20 the stroke reaches 10 px each side of the line.
  return R"([{"call":"strokeStyle","args":["#00FF00"]},{"call":"lineWidth","args":[20]},)"
         R"({"call":"lineCap","args":[")" + cap + R"("]},{"call":"lineJoin","args":[")" + join + R"("]},)"
         R"({"call":"beginPath"},{"call":"moveTo","args":[100,100]},{"call":"lineTo","args":[200,100]},)"
         R"({"call":"lineTo","args":[200,200]},{"call":"stroke"}])";
}

TEST(StylesOnScreen, LineCapsAndJoinsShapeTheStrokeEnds) {
  GlScreen screen;
  const Rgb green{0, 255, 0}, black{0, 0, 0};
  struct Case {
    const char* cap;
    const char* join;
    Rgb beyondStart;  // (95, 100): inside a square or round cap, outside a butt
    Rgb capCorner;    // (92, 92): inside only a square cap
    Rgb outerCorner;  // (208, 92): the corner of the join, cut by bevel and round
  };
  // Traced with half-width 10. A square cap reaches x = 90, y 90–110, so it covers (92, 92). A
  // round cap covers (95, 100) at distance 5, but not (92, 92) at √128 ≈ 11.3. A miter corner
  // fills out to (210, 90). A bevel cuts along y = x − 110, leaving (208, 92) above it. A round
  // join misses that point, at √128 from (200, 100).
  const Case cases[] = {
      {"butt", "miter", black, black, green},
      {"square", "miter", green, green, green},
      {"round", "miter", green, black, green},
      {"butt", "bevel", black, black, black},
      {"butt", "round", black, black, black},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cap) + " " + c.join);
    screen.frame(strokeLine(c.cap, c.join));
    EXPECT_EQ(green, screen.at(150, 100));
    EXPECT_EQ(c.beyondStart, screen.at(95, 100));
    EXPECT_EQ(c.capCorner, screen.at(92, 92));
    EXPECT_EQ(c.outerCorner, screen.at(208, 92));
  }
}

TEST(StylesOnScreen, StylesAreSavedRestoredAndResetEachFrame) {
  GlScreen screen;
  screen.frame(R"([{"call":"fillStyle","args":["red"]},{"call":"save"},{"call":"fillStyle","args":["#0000FF"]},)"
               R"({"call":"globalCompositeOperation","args":["copy"]},{"call":"restore"},)"
               R"j({"call":"fillRect","args":[0,0,50,50]},{"call":"fillStyle","args":["rgba(0,255,0,0.5)"]},)j"
               R"({"call":"fillRect","args":[0,0,50,50]}])");
  // restore drops the blue and the copy word, so the first rect is red. The half-green one then
  // blends: red 255 × 0.5 ≈ 128, green 127.
  EXPECT_EQ((Rgb{128, 127, 0}), screen.at(25, 25)) << "red, then green blended over it: source-over is back";
  // A new frame starts from white fill, whatever the last one set.
  screen.frame(R"({"call":"fillRect","args":[0,0,50,50]})");
  // The frame is a lone object, not an array. It fills white because nothing set a fill style this
  // frame.
  EXPECT_EQ((Rgb{255, 255, 255}), screen.at(25, 25));
}

}  // namespace
