// The renderer's quick ways (a program per kind of paint, full-target fills
// turned into clears, opaque fills grouped, panels cut into bands,
// transparent paint left out) must draw exactly the pixels of the plain way:
// each case is drawn both ways over the same busy picture and the whole
// window is compared byte for byte. Discs and corner quads, which may move
// edge pixels, are held to bounds instead (here and in
// tests/canvas/reference_screens_test.cpp).
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "gl_backend.h"
#include "gl_screen.h"
#include "layers.h"

namespace {

// One picture drawn both ways: the commands run as the program's JSON command list, then direct,
// if set, gets the same NanoVG context and canvas before the read-back.
struct PaintCase {
  std::string name;
  std::string commands;
  // NanoVG calls the command vocabulary cannot make, run after the commands.
  std::function<void(NVGcontext*, CanvasContext&)> direct = {};
  // False draws the commands on whatever restart leaves, with no busy picture beneath them.
  bool overBusyPicture = true;
};

// Builds a JSON command list: a #336699 ground over the whole 1024 by 600 window, then 40
// translucent circles of radius 40 in differing colours. This gives the quick ways an uneven
// ground to blend over.
std::string busyPicture() {
  std::string b = R"([{"call":"fillStyle","args":["#336699"]},{"call":"fillRect","args":[0,0,1024,600]})";
  for (int i = 0; i < 40; ++i) {
    // Channels step by 37 and 91, wrapped at 256; circle 3, for example, gets
    // rgba(111,17,120,0.7).
    std::string colour = "rgba(" + std::to_string(i * 37 % 256) + "," + std::to_string(i * 91 % 256) + ",120,0.7)";
    // Centres lie 26 apart in x and wrap at 600 in y; circle 12 sits at 312, 36.
    std::string circle = std::to_string(i * 26) + "," + std::to_string(i * 53 % 600) + ",40";
    // Each entry starts with a comma because the ground fill has already opened the list.
    b += R"(,{"call":"fillStyle","args":[")" + colour + R"("]},{"call":"fillCircle","args":[)" + circle + "]}";
  }
  return b + "]";
}

// Fills an axis-aligned rectangle with the given paint, so that an image pattern can be drawn over
// an area other than its own.
void drawImageRect(NVGcontext* vg, NVGpaint paint, float x, float y, float w, float h) {
  nvgFillPaint(vg, paint);
  nvgBeginPath(vg);
  nvgRect(vg, x, y, w, h);
  nvgFill(vg);
}

// The general cases, shared by the first three tests; each one covers a family of paint, and where
// the command vocabulary stops, a direct NanoVG part takes over.
const std::vector<PaintCase> paintCases{
    {"colours, strokes and concave paths", R"J([
      {"call":"fillStyle","args":["rgba(255,40,40,0.5)"]},{"call":"fillRoundRect","args":[20,20,300,200,30]},
      {"call":"strokeStyle","args":["#00ff80"]},{"call":"lineWidth","args":[7]},{"call":"strokeRect","args":[40,300,200,100]},
      {"call":"lineWidth","args":[0.6]},{"call":"beginPath"},{"call":"arc","args":[600,100,60,0,4,false]},{"call":"stroke"},
      {"call":"lineCap","args":["round"]},{"call":"lineWidth","args":[3]},{"call":"beginPath"},{"call":"moveTo","args":[400,50]},
      {"call":"lineTo","args":[700,90]},{"call":"lineTo","args":[450,300]},{"call":"stroke"},
      {"call":"fillStyle","args":["#ffcc00"]},{"call":"beginPath"},{"call":"polygon","args":[800,300,120,5,0.3]},
      {"call":"moveTo","args":[760,200]},{"call":"lineTo","args":[900,420]},{"call":"lineTo","args":[640,380]},{"call":"fill"},
      {"call":"globalAlpha","args":[0.4]},{"call":"fillStyle","args":["white"]},{"call":"fillPie","args":[600,500,90,0,2.5]},
      {"call":"fillStyle","args":[{"type":"lingrad","rect":[0,0,0,600],"stops":[[0,"#102030"],[1,"#ffffff"]]}]},
      {"call":"fillCircle","args":[150,500,70]}])J"},
    {"rectangles on pixel edges and off them", R"J([
      {"call":"fillStyle","args":["#3ccf5a"]},{"call":"fillRect","args":[10,10,10,30]},{"call":"fillRect","args":[30,10,1,1]},
      {"call":"fillRect","args":[40,10,2,2]},{"call":"fillRect","args":[50,10,1,30]},{"call":"fillRect","args":[-5,-5,20,20]},
      {"call":"fillRect","args":[1000,590,40,40]},{"call":"fillRect","args":[120,50,-20,30]},
      {"call":"fillStyle","args":["#ef3b36"]},{"call":"fillRect","args":[60.5,10,10,30]},{"call":"fillRect","args":[80,10.25,10,30]},
      {"call":"fillRoundRect","args":[100,100,50,50,0]},{"call":"strokeRect","args":[200,100,50,50]},
      {"call":"globalCompositeOperation","args":["copy"]},{"call":"fillStyle","args":["rgba(10,200,31,0.5)"]},
      {"call":"fillRect","args":[300,100,40,40]},{"call":"globalCompositeOperation","args":["source-over"]},
      {"call":"fillRect","args":[350,100,40,40]},{"call":"fillStyle","args":["#f0c419"]},
      {"call":"save"},{"call":"scale","args":[2,2]},{"call":"fillRect","args":[200,100,10,10]},
      {"call":"fillRect","args":[220.25,100,10,10]},{"call":"restore"},
      {"call":"save"},{"call":"translate","args":[0.5,0]},{"call":"fillRect","args":[500,100,10,10]},{"call":"restore"},
      {"call":"save"},{"call":"rotate","args":[1.5707963]},{"call":"fillRect","args":[200,-600,10,10]},{"call":"restore"},
      {"call":"globalAlpha","args":[0.5]},{"call":"fillRect","args":[600,100,40,40]}])J"},
    {"rounded rectangles and circles on pixel edges and off them", R"J([
      {"call":"fillStyle","args":["#2b3038"]},{"call":"fillRoundRect","args":[12,12,104,576,8]},
      {"call":"fillRoundRect","args":[130,20,92,30,5]},{"call":"fillRoundRect","args":[130,60,8,320,4]},
      {"call":"fillRoundRect","args":[150,60,3,40,1]},{"call":"fillRoundRect","args":[160,60,2,2,1]},
      {"call":"fillRoundRect","args":[170,60,1,30,0.5]},{"call":"fillRoundRect","args":[180,60,40,40,20]},
      {"call":"fillRoundRect","args":[230,60,40,40,30]},{"call":"fillRoundRect","args":[280,60,-40,40,6]},
      {"call":"fillStyle","args":[{"type":"lingrad","rect":[0,0,0,36],"stops":[[0,"#dfe3e8"],[1,"#7d8590"]]}]},
      {"call":"fillRoundRect","args":[300,427.6,32,36,4]},{"call":"fillRoundRect","args":[340.5,400,32,36,4]},
      {"call":"fillRoundRect","args":[380.25,400.75,32,36,4]},{"call":"fillRect","args":[420,417.6,28,2]},
      {"call":"fillStyle","args":["#3a414c"]},{"call":"fillCircle","args":[500,100,11]},
      {"call":"fillCircle","args":[540.5,100.5,11]},{"call":"fillPolygon","args":[600,100,30,4,0]},
      {"call":"fillPolygon","args":[680,100,30,4,0.7853981]},{"call":"fillPolygon","args":[760,100,30,8,0.3926991]},
      {"call":"save"},{"call":"globalCompositeOperation","args":["copy"]},{"call":"fillRoundRect","args":[600,300,60,60,10]},
      {"call":"fillStyle","args":["rgba(10,200,30,0.5)"]},{"call":"fillRoundRect","args":[680,300,60,60,10]},
      {"call":"restore"},{"call":"fillStyle","args":["rgba(255,255,255,0.5)"]},{"call":"fillRoundRect","args":[760,300,60,60,10]},
      {"call":"fillStyle","args":["#f0c419"]},
      {"call":"save"},{"call":"translate","args":[0.5,0]},{"call":"fillRoundRect","args":[500,450,30,30,5]},{"call":"restore"},
      {"call":"globalAlpha","args":[0.5]},{"call":"fillRoundRect","args":[900,450,60,60,10]}])J",
     [](NVGcontext* vg, CanvasContext&) {
       // Scaled onto pixel edges and off them, turned a little and a quarter.
       nvgFillColor(vg, nvgRGBA(239, 59, 54, 255));
       // Six rounded rectangles: unturned, turned by 0.01 and turned a quarter, each at a whole x
       // and at a quarter-pixel x. The height grows with the turn: 15, 15.1 and about 30.7.
       for (float turn : {0.0f, 0.01f, 1.5707963f}) {
         for (float x : {420.0f, 460.25f}) {
           // Save and restore keep each transform to its own rectangle.
           nvgSave(vg);
           nvgTranslate(vg, x, 200);
           nvgRotate(vg, turn);
           nvgScale(vg, 2, 2);
           nvgBeginPath(vg);
           nvgRoundedRect(vg, 0, 0, 15, 15 + turn * 10, 3);
           nvgFill(vg);
           nvgRestore(vg);
         }
       }
     }},
    {"clipped colours", R"J([{"call":"translate","args":[3.3,1.7]},
      {"call":"beginPath"},{"call":"rect","args":[100,420,300,120]},{"call":"clip"},
      {"call":"fillStyle","args":["rgba(0,0,255,0.6)"]},{"call":"fillCircle","args":[250,480,100]},
      {"call":"lineWidth","args":[1.5]},{"call":"strokeStyle","args":["#ffffff"]},{"call":"beginPath"},
      {"call":"arc","args":[250,480,80,0,5,true]},{"call":"stroke"},{"call":"fillRect","args":[0,0,1024,600]}])J",
     [](NVGcontext* vg, CanvasContext&) {
       // The rotation comes before the scissor, so the scissor is turned with the transform, and
       // the quick ways must clip it the same way.
       nvgRotate(vg, 0.3f);
       nvgScissor(vg, 500, 50, 200, 150);
       nvgFillColor(vg, nvgRGBA(200, 255, 0, 200));
       nvgBeginPath(vg);
       nvgRect(vg, 400, 0, 500, 400);
       nvgFill(vg);
     }},
    {"text", R"J([{"call":"font","args":["600 16px ProximaNova"]},{"call":"fillStyle","args":["#ffffff"]},
      {"call":"fillText","args":["Master 0.0 dB",30,40]},
      {"call":"font","args":["300 40px Calibri"]},{"call":"fillStyle","args":["rgba(255,200,0,0.6)"]},
      {"call":"textAlign","args":["center"]},{"call":"fillText","args":["Gain Reduction",500,200]},
      {"call":"font","args":["24px MaterialIcons"]},{"call":"fillText","args":["settings",300,300]},
      {"call":"beginPath"},{"call":"rect","args":[600,380,200,30]},{"call":"clip"},
      {"call":"font","args":["400 30px NotoSans"]},{"call":"fillStyle","args":["#80ff80"]},
      {"call":"fillText","args":["Clipped label",700,400]}])J"},
    {"pictures", R"J([{"call":"drawImage","args":[{"$key":"FX"},10,10]},
      {"call":"drawImage","args":[{"$key":"SM7B"},300,50,200,150]},{"call":"globalAlpha","args":[0.3]},
      {"call":"drawImage","args":[{"$key":"QR"},600,50,150,150]},
      {"call":"drawImage","args":[{"$key":"VARO_STUDIO"},20,20,200,100,500,300,300,200]}])J",
     [](NVGcontext* vg, CanvasContext&) {
       // Straight and premultiplied texels, a tint, mipmaps, a turned scissor.
       std::vector<unsigned char> texels(64 * 64 * 4);
       // Byte i is i * 7 mod 251, so byte 40, for example, is 280 mod 251 = 29, and neighbouring
       // texels and channels differ.
       for (size_t i = 0; i < texels.size(); ++i) texels[i] = (unsigned char)(i * 7 % 251);
       // Repeats in both directions; below, it is drawn as a 40-pixel pattern turned by 0.2 at
       // alpha 0.7 over 300 by 200, so it tiles.
       int straight = nvgCreateImageRGBA(vg, 64, 64, NVG_IMAGE_REPEATX | NVG_IMAGE_REPEATY, texels.data());
       // The same texels, marked premultiplied and with mipmaps; drawn 64 onto 16 pixels, so
       // smaller levels are sampled.
       int mipmapped = nvgCreateImageRGBA(vg, 64, 64, NVG_IMAGE_GENERATE_MIPMAPS | NVG_IMAGE_PREMULTIPLIED, texels.data());
       drawImageRect(vg, nvgImagePattern(vg, 0, 400, 40, 40, 0.2f, straight, 0.7f), 0, 400, 300, 200);
       drawImageRect(vg, nvgImagePattern(vg, 700, 400, 16, 16, 0, mipmapped, 1), 700, 400, 16, 16);
       // Turns again and clips the third pattern with a turned scissor.
       nvgRotate(vg, -0.2f);
       nvgScissor(vg, 300, 300, 200, 200);
       drawImageRect(vg, nvgImagePattern(vg, 250, 250, 300, 300, 0, straight, 1), 250, 250, 300, 300);
     }},
    {"overlay layers", R"J([{"obj":"fctx","call":"clearRect","args":[0,0,1024,600]},
      {"obj":"fctx","call":"fillStyle","args":["rgba(255,255,255,0.5)"]},
      {"obj":"fctx","call":"fillRoundRect","args":[200,100,500,300,20]}])J",
     [](NVGcontext*, CanvasContext& canvas) {
       // The commands drew on fctx; composing layers around a direct full-width band drawn after
       // selectTarget(canvas, false) brings layering and target switches into the comparison.
       composeLayers(canvas, 1024, 600);
       nvgFillColor(canvas.vg, nvgRGBA(255, 0, 255, 255));
       selectTarget(canvas, false);
       nvgBeginPath(canvas.vg);
       nvgRect(canvas.vg, 0, 300, 1024, 100);
       nvgFill(canvas.vg);
       composeLayers(canvas, 1024, 600);
     }},
};

// Formats the four bytes from offset at as r,g,b,a for failure messages.
std::string rgba(const std::vector<unsigned char>& pixels, size_t at) {
  return std::to_string(pixels[at]) + "," + std::to_string(pixels[at + 1]) + "," + std::to_string(pixels[at + 2]) + "," +
         std::to_string(pixels[at + 3]);
}

// Each test draws its cases on one GlScreen, once with quick options and once in a reference way,
// and compares the read-back window bytes.
class QuickRendering : public testing::Test {
 protected:
  GlScreen screen;

  // Sets the options, then restart, the busy picture, the commands and direct, in that order. It
  // then selects target false and flushes, so that all queued drawing lands before glReadPixels.
  // Rows come back bottom row first.
  std::vector<unsigned char> draw(const PaintCase& row, RendererOptions options) {
    CanvasContext& canvas = screen.canvas;
    NVGcontext* vg = canvas.vg;
    setRendererOptions(vg, options);
    screen.restart();
    if (row.overBusyPicture) screen.run(busyPicture());
    screen.run(row.commands);
    if (row.direct) row.direct(vg, canvas);
    selectTarget(canvas, false);
    nvgFlush(vg);
    std::vector<unsigned char> pixels(1024 * 600 * 4);
    // Rows are read without padding into a buffer of exactly 1024 * 600 RGBA bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 1024, 600, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Back to direct drawing for the next case.
    if (canvas.fctxActive) {
      // Only cases that turned the foreground layer on need this, and it runs after the read, so
      // it cannot change the compared pixels.
      screen.run(R"({"obj":"fctx","call":"clearRect","args":[0,0,1024,600]})");
      composeLayers(canvas, 1024, 600);
    }
    return pixels;
  }

  // Against the plain way unless `plainWay` says otherwise.
  void expectSamePixels(const std::vector<PaintCase>& cases, RendererOptions quick,
                        RendererOptions plainWay = {false, false, false, false, false, false, false}) {
    // Stdout is captured and dropped around both drawings, so the renderer's printouts stay out of
    // the test log.
    for (const PaintCase& row : cases) {
      testing::internal::CaptureStdout();
      std::vector<unsigned char> plain = draw(row, plainWay), fast = draw(row, quick);
      testing::internal::GetCapturedStdout();
      // differing++ == 0 is true only at the first mismatch, so first holds the lowest differing
      // byte offset.
      size_t differing = 0, first = 0;
      for (size_t i = 0; i < plain.size(); ++i)
        if (plain[i] != fast[i] && differing++ == 0) first = i;
      // Rounds the byte offset down to its pixel and flips y, since the rows were read bottom up:
      // offset 4 * (1024 * 599 + 5) is reported as x 5, y 0.
      size_t pixel = first / 4 * 4;
      EXPECT_EQ(differing, 0u) << row.name << ": first at x " << pixel / 4 % 1024 << ", y " << 599 - pixel / 4 / 1024
                               << ", rgba " << rgba(plain, pixel) << " drawn plainly, " << rgba(fast, pixel) << " quickly";
    }
  }
};

TEST_F(QuickRendering, ProgramsPerPaintDrawWhatTheFullProgramDraws) {
  // Only the first flag, a program per kind of paint, is on; the sixth and seventh take the
  // struct's defaults.
  expectSamePixels(paintCases, {true, false, false, false, false});
}

// Fills over the whole target, which may become clears, each followed by a
// small shape that must survive.
const std::vector<PaintCase> fullTargetCases{
    {"opaque fillRect", R"J([{"call":"fillStyle","args":["#204060"]},{"call":"fillRect","args":[0,0,1024,600]},
      {"call":"fillStyle","args":["#ffffff"]},{"call":"fillRect","args":[100,100,50,50]}])J"},
    {"clearRect", R"J([{"call":"clearRect","args":[0,0,1024,600]},{"call":"fillRect","args":[0,0,1,1]},
      {"call":"fillStyle","args":["#ffffff"]},{"call":"fillCircle","args":[500,300,20]}])J"},
    {"larger than the screen, copied half-transparent", R"J([{"call":"globalCompositeOperation","args":["copy"]},
      {"call":"fillStyle","args":["rgba(10,200,31,0.5)"]},{"call":"fillRect","args":[-20,-20,2000,900]},
      {"call":"globalCompositeOperation","args":["source-over"]},{"call":"fillStyle","args":["#ffffff"]},
      {"call":"fillRect","args":[300,100,50,50]}])J"},
    {"half-transparent source-over stays a fill", R"J([{"call":"fillStyle","args":["rgba(255,0,0,0.5)"]},
      {"call":"fillRect","args":[0,0,1024,600]}])J"},
    {"global alpha stays a fill", R"J([{"call":"globalAlpha","args":[0.5]},{"call":"fillRect","args":[0,0,1024,600]}])J"},
    {"clipped stays a fill", R"J([{"call":"beginPath"},{"call":"rect","args":[0,0,1024,600]},{"call":"clip"},
      {"call":"fillStyle","args":["#a0a0a0"]},{"call":"fillRect","args":[0,0,1024,600]}])J"},
    {"hard-edged path", R"J([{"call":"fillStyle","args":["#405060"]},{"call":"beginPath"},
      {"call":"rect","args":[0,0,1024,600]},{"call":"fill"}])J"},
    {"hard-edged path missing the first pixel centres", R"J([{"call":"fillStyle","args":["#405060"]},{"call":"beginPath"},
      {"call":"rect","args":[0.6,0,1024,600]},{"call":"fill"}])J"},
    {"a tenth of a pixel short", R"J([{"call":"fillStyle","args":["#405060"]},{"call":"fillRect","args":[0,0,1024,599.9]}])J"},
    {"moved by half a pixel", R"J([{"call":"translate","args":[0.5,0.5]},{"call":"fillRect","args":[0,0,1024,600]}])J"},
    {"gradient renders its start colour", R"J([
      {"call":"fillStyle","args":[{"type":"lingrad","rect":[0,0,0,600],"stops":[[0,"#102030"],[1,"#ffffff"]]}]},
      {"call":"fillRect","args":[0,0,1024,600]},{"call":"fillStyle","args":["#ff8000"]},
      {"call":"fillRect","args":[10,10,20,20]}])J"},
    {"foreground layer cleared and drawn", R"J([{"obj":"fctx","call":"fillRect","args":[0,0,1024,600]},
      {"obj":"fctx","call":"clearRect","args":[0,0,1024,600]},{"obj":"fctx","call":"fillStyle","args":["#00ff00"]},
      {"obj":"fctx","call":"fillCircle","args":[300,300,100]},{"call":"fillStyle","args":["#0000ff"]},
      {"call":"fillRect","args":[0,0,1024,600]},{"call":"fillStyle","args":["#ffffff"]},
      {"call":"fillRect","args":[600,100,50,50]}])J",
     [](NVGcontext*, CanvasContext& canvas) { composeLayers(canvas, 1024, 600); }},
};

TEST_F(QuickRendering, FullTargetClearsDrawWhatTheFillsDraw) {
  // Clears are added to programs per paint, first over the full-target cases and then over the
  // general ones, which also contain full-window fills.
  expectSamePixels(fullTargetCases, {true, true, false, false, false});
  expectSamePixels(paintCases, {true, true, false, false, false});
}

// Calls drawn with one state join the last call drawn with the same, ahead
// of what lies between them; each case has something between that they do
// touch, which has to stay under them.
const std::vector<PaintCase> fanGroupCases{
    {"fills over a translucent fill, a stroke, a disc and a picture", R"J([
      {"call":"fillStyle","args":["#c03030"]},{"call":"fillRoundRect","args":[20,20,200,120,12]},
      {"call":"fillStyle","args":["rgba(40,200,255,0.5)"]},{"call":"fillRect","args":[180,60,120,40]},
      {"call":"fillStyle","args":["#30c030"]},{"call":"fillRoundRect","args":[260,30,100,100,8]},
      {"call":"strokeStyle","args":["rgba(255,255,0,0.6)"]},{"call":"lineWidth","args":[5]},{"call":"beginPath"},
      {"call":"moveTo","args":[400,20]},{"call":"lineTo","args":[520,160]},{"call":"stroke"},
      {"call":"fillStyle","args":["#3030c0"]},{"call":"fillRect","args":[450,80,60,60]},
      {"call":"fillStyle","args":["rgba(255,255,255,0.7)"]},{"call":"fillCircle","args":[600,80,30]},
      {"call":"fillStyle","args":["#808000"]},{"call":"fillRoundRect","args":[610,60,80,60,6]},
      {"call":"drawImage","args":[{"$key":"FX"},720,20]},
      {"call":"fillStyle","args":["#008080"]},{"call":"fillRect","args":[740,40,40,40]}])J"},
    {"fills over a rounded corner's fringe and over text", R"J([
      {"call":"fillStyle","args":["#d0d0d0"]},{"call":"fillRoundRect","args":[20,200,120,120,20]},
      {"call":"fillStyle","args":["#202020"]},{"call":"fillRect","args":[131,311,30,30]},
      {"call":"font","args":["600 24px ProximaNova"]},{"call":"fillStyle","args":["#ffffff"]},
      {"call":"fillText","args":["Main Mix",200,260]},
      {"call":"fillStyle","args":["#402060"]},{"call":"fillRoundRect","args":[240,240,40,40,4]}])J"},
    {"fills over a concave fill and a clipped fill", R"J([
      {"call":"fillStyle","args":["rgba(250,150,0,0.8)"]},{"call":"beginPath"},{"call":"moveTo","args":[20,400]},
      {"call":"lineTo","args":[200,420]},{"call":"lineTo","args":[60,440]},{"call":"lineTo","args":[180,580]},{"call":"fill"},
      {"call":"fillStyle","args":["#106010"]},{"call":"fillRect","args":[100,480,60,60]},
      {"call":"save"},{"call":"beginPath"},{"call":"rect","args":[300,400,100,100]},{"call":"clip"},
      {"call":"fillStyle","args":["rgba(255,0,255,0.5)"]},{"call":"fillRect","args":[250,350,200,200]},{"call":"restore"},
      {"call":"fillStyle","args":["#606010"]},{"call":"fillRect","args":[380,480,60,60]}])J"},
    {"overlapping fills keep their order when grouped", R"J([
      {"call":"fillStyle","args":["#ff0000"]},{"call":"fillRoundRect","args":[500,400,100,100,10]},
      {"call":"fillStyle","args":["rgba(0,0,0,0.5)"]},{"call":"fillRect","args":[900,400,50,50]},
      {"call":"fillStyle","args":["#0000ff"]},{"call":"fillRoundRect","args":[550,450,100,100,10]},
      {"call":"font","args":["20px NotoSans"]},{"call":"fillStyle","args":["#ffffff"]},{"call":"fillText","args":["Bus 1",800,520]},
      {"call":"fillStyle","args":["#00ff00"]},{"call":"fillRect","args":[580,420,40,160]}])J"},
    {"translucent fills and labels over each other", R"J([
      {"call":"fillStyle","args":["rgba(255,0,0,0.5)"]},{"call":"fillRect","args":[700,200,100,40]},
      {"call":"font","args":["600 24px ProximaNova"]},{"call":"fillStyle","args":["#ffff00"]},
      {"call":"fillText","args":["Aux 2",720,230]},
      {"call":"fillStyle","args":["rgba(0,0,255,0.5)"]},{"call":"fillRect","args":[760,210,100,40]},
      {"call":"fillStyle","args":["#00ffff"]},{"call":"fillText","args":["FX 3",790,245]}])J"},
    {"strokes over a label", R"J([{"call":"strokeStyle","args":["#e0e0e0"]},{"call":"lineWidth","args":[3]},
      {"call":"strokeRect","args":[700,300,80,60]},{"call":"font","args":["600 30px ProximaNova"]},
      {"call":"fillStyle","args":["rgba(255,0,128,0.5)"]},{"call":"fillText","args":["Scene 4",720,385]},
      {"call":"beginPath"},{"call":"moveTo","args":[720,380]},{"call":"lineTo","args":[840,340]},{"call":"stroke"}])J"},
};

TEST_F(QuickRendering, GroupsByStateDrawWhatTheCallsInOrderDraw) {
  // Grouping, the fifth flag, joins the two before it; it runs over all three lists so that
  // grouping also meets clears and full-window fills.
  expectSamePixels(fanGroupCases, {true, true, false, false, true});
  expectSamePixels(paintCases, {true, true, false, false, true});
  expectSamePixels(fullTargetCases, {true, true, false, false, true});
}

// Opaque panels whose sides lie on pixel edges, cut into a rectangle and two
// caps: tall and wide, corners of different sizes so that the sides begin
// and end on different rows, square corners, sides too short for a band,
// and panels scaled, turned a quarter or moved off the pixel grid.
const std::vector<PaintCase> bandCases{
    {"panels", R"J([
      {"call":"fillStyle","args":["#2b3038"]},{"call":"fillRoundRect","args":[12,12,104,576,8]},
      {"call":"fillRoundRect","args":[130,20,400,40,12]},{"call":"fillRoundRect","args":[130,80,8,320,4]},
      {"call":"fillRoundRect","args":[150,80,60,60,30]},{"call":"fillRoundRect","args":[220,80,60,50,24]},
      {"call":"fillRoundRect","args":[290,80,20,20,3]},{"call":"fillRoundRect","args":[320,80,60,300,7.5]},
      {"call":"fillStyle","args":["rgba(200,100,50,0.5)"]},{"call":"fillRoundRect","args":[400,80,60,300,8]},
      {"call":"fillStyle","args":["#c0c0c0"]},{"call":"fillRoundRect","args":[470,80.5,60,300,8]}])J",
     [](NVGcontext* vg, CanvasContext&) {
       nvgFillColor(vg, nvgRGBA(239, 59, 54, 255));
       float radii[][4] = {{0, 20, 3, 40}, {30, 0, 0, 2}, {4, 20, 9, 30}, {12, 12, 40, 40}};
       for (int i = 0; i < 4; ++i) {
         nvgBeginPath(vg);
         nvgRoundedRectVarying(vg, 560 + i * 110, 20, 100, 260, radii[i][0], radii[i][1], radii[i][2], radii[i][3]);
         nvgFill(vg);
         nvgBeginPath(vg);
         nvgRoundedRectVarying(vg, 560, 300 + i * 70, 420, 60, radii[i][0], radii[i][1], radii[i][2], radii[i][3]);
         nvgFill(vg);
       }
       for (float turn : {0.0f, 1.5707963f}) {
         nvgSave(vg);
         nvgTranslate(vg, 200 + turn * 100, 420);
         nvgRotate(vg, turn);
         nvgScale(vg, 2, 1.5f);
         nvgBeginPath(vg);
         nvgRoundedRect(vg, 0, 0, 40, 80, 6);
         nvgFill(vg);
         nvgRestore(vg);
       }
     }},
};

TEST_F(QuickRendering, BandsDrawWhatOneFanDraws) {
  // Bands, the sixth flag, are checked both with and without grouping.
  for (bool groups : {false, true}) {
    // Against the plain way, with discs, corner quads and precise edges all off.
    expectSamePixels(bandCases, {true, false, false, false, groups, true});
    // Discs and precise edges move edge pixels, so against themselves.
    expectSamePixels(bandCases, {true, true, true, true, groups, true}, {true, true, true, true, groups, false});
  }
}

// Transparent paint over a picture: what draws nothing is left out, and a
// transparent copy still erases.
const std::vector<PaintCase> invisibleCases{
    {"transparent fills, strokes and labels", R"J([{"call":"clearRect","args":[100,100,50,50]},
      {"call":"fillRoundRect","args":[20,20,300,200,12]},{"call":"fillRect","args":[400,20,100,100]},
      {"call":"beginPath"},{"call":"moveTo","args":[20,300]},{"call":"lineTo","args":[200,320]},
      {"call":"lineTo","args":[60,340]},{"call":"lineTo","args":[180,480]},{"call":"fill"},
      {"call":"fillStyle","args":["#ffcc00"]},{"call":"globalAlpha","args":[0]},{"call":"fillCircle","args":[600,100,40]},
      {"call":"strokeStyle","args":["#00ff80"]},{"call":"lineWidth","args":[7]},{"call":"strokeRect","args":[600,200,200,100]},
      {"call":"font","args":["600 24px ProximaNova"]},{"call":"fillText","args":["Main Mix",600,400]},
      {"call":"globalAlpha","args":[1]},{"call":"fillStyle","args":["rgba(255,0,0,0)"]},
      {"call":"fillRect","args":[700,450,100,100]},{"call":"globalCompositeOperation","args":["copy"]},
      {"call":"fillRect","args":[800,450,100,100]},{"call":"globalCompositeOperation","args":["source-over"]},
      {"call":"fillStyle","args":["#3060c0"]},{"call":"fillRect","args":[820,470,30,30]}])J"},
};

TEST_F(QuickRendering, TransparentPaintIsLeftOutWithoutAChange) {
  // First the leave-out flag on its own, then together with every other quick way except discs and
  // precise edges.
  expectSamePixels(invisibleCases, {false, false, false, false, false, false, true});
  expectSamePixels(invisibleCases, {true, true, false, false, true, true, true});
}

// Colours at every level and transparency; the first lands near half a
// level once premultiplied.
std::vector<std::string> colourTexts() {
  std::vector<std::string> texts{"rgba(51,204,101,0.7)"};
  // Levels 0, 5 … 255 add 52 colours; alpha is level mod 11 over 10, so level 25 gives
  // rgba(25,230,175,0.3).
  for (int level = 0; level < 256; level += 5) {
    texts.push_back("rgba(" + std::to_string(level) + "," + std::to_string(255 - level) + "," +
                    std::to_string(level * 7 % 256) + "," + std::to_string(level % 11 / 10.0) + ")");
  }
  return texts;
}

// A clear converts colours the way the fragment program's output is
// converted, at every level and transparency.
TEST_F(QuickRendering, ClearColoursMatchFilledColours) {
  std::vector<PaintCase> colours;
  // One case per colour, copied over the whole window without the busy picture, so the clear must
  // produce the fill's exact bytes, alpha included.
  for (const std::string& colour : colourTexts())
    colours.push_back({colour, R"J([{"call":"globalCompositeOperation","args":["copy"]},{"call":"fillStyle","args":[")J" +
                               colour + R"J("]},{"call":"fillRect","args":[0,0,1024,600]}])J", {}, false});
  expectSamePixels(colours, {true, true, false, false, false});
}

// Precise edges move edge pixels only: inside a rounded rectangle, a thick
// stroke and a disc, in every colour of the table over a coloured ground,
// each pixel is the one the medium-precision programs draw.
TEST_F(QuickRendering, PreciseEdgesKeepInsidesOfEveryColour) {
  // 53 colours, one per cell, in six rows of up to ten.
  std::vector<std::string> colours = colourTexts();
  std::string commands = R"J([{"call":"fillStyle","args":["#336699"]},{"call":"fillRect","args":[0,0,1024,600]},
    {"call":"lineWidth","args":[10]})J";
  struct Box {
    int x0, y0, x1, y1;
  };
  std::vector<Box> insides;
  for (size_t i = 0; i < colours.size(); ++i) {
    // Cells are 100 by 100, ten to a row: colour 23 gets the cell at 300, 200.
    int x = int(i % 10) * 100, y = int(i / 10) * 100;
    auto at = [](int a, int b) { return std::to_string(a) + "," + std::to_string(b); };
    // Each cell holds an 88 by 30 rounded rectangle of radius 6, a 10-wide stroke along y + 50,
    // and a disc of radius 16 at x + 48, y + 76, all in the cell's colour.
    commands += R"J(,{"call":"fillStyle","args":[")J" + colours[i] + R"J("]},{"call":"strokeStyle","args":[")J" +
                colours[i] + R"J("]},{"call":"fillRoundRect","args":[)J" + at(x + 4, y + 4) + R"J(,88,30,6]},
      {"call":"beginPath"},{"call":"moveTo","args":[)J" + at(x + 8, y + 50) + R"J(]},
      {"call":"lineTo","args":[)J" + at(x + 88, y + 50) + R"J(]},{"call":"stroke"},
      {"call":"fillCircle","args":[)J" + at(x + 48, y + 76) + ",16]}";
    // Boxes at least two pixels inside each outline: the stroke covers y + 45 to y + 55 and its
    // box y + 47 to y + 53, and the disc box's corners lie about 11.3 from a centre whose radius
    // is 16.
    insides.insert(insides.end(),
                   {{x + 8, y + 8, x + 88, y + 30}, {x + 14, y + 47, x + 82, y + 53}, {x + 40, y + 68, x + 56, y + 84}});
  }
  PaintCase picture{"colours", commands + "]", {}, false};
  testing::internal::CaptureStdout();
  // Only the fourth flag, precise edges, differs; the discs flag is on in both drawings.
  std::vector<unsigned char> medium = draw(picture, {true, true, true, false}),
                             precise = draw(picture, {true, true, true, true});
  testing::internal::GetCapturedStdout();
  for (const Box& box : insides)
    for (int y = box.y0; y < box.y1; ++y)
      for (int x = box.x0; x < box.x1; ++x) {
        // Rows are flipped as in expectSamePixels: y 0 is the last row read.
        size_t at = (size_t(599 - y) * 1024 + size_t(x)) * 4;
        // ASSERT stops at the first differing pixel, so a failure reports a single place.
        ASSERT_TRUE(std::equal(&medium[at], &medium[at + 4], &precise[at]))
            << "x " << x << ", y " << y << ": rgba " << rgba(medium, at) << " at medium precision, "
            << rgba(precise, at) << " precise";
      }
}

// Rounded rectangles whose corners are drawn as quads of their own: every
// pixel more than a pixel and a half from the outline is the one NanoVG's
// polygon draws, and the others differ by at most 24 of 255.
TEST_F(QuickRendering, CornerQuadsMoveOnlyEdgePixels) {
  struct Panel {
    float x, y, w, h, r;
  };
  // Common panels, a stadium, a radius larger than half the height, one too
  // small to draw apart, one too large, and a panel moved by whole pixels and
  // one by half a pixel.
  std::vector<Panel> panels{{12, 12, 104, 576, 8}, {130, 20, 92, 30, 5},  {130, 60, 8, 320, 4},
                            {150, 60, 40, 20, 30}, {200, 60, 30, 30, 0.5f}, {240, 60, 200, 200, 80},
                            {460, 60, 60, 60, 30}, {540, 60, 41, 17, 2}, {590, 60, 41, 17, 3}};
  // A #336699 ground so that edge blending shows, then a light fill for all the panels.
  std::string commands = R"J([{"call":"fillStyle","args":["#336699"]},{"call":"fillRect","args":[0,0,1024,600]},
    {"call":"fillStyle","args":["#e8eaee"]})J";
  // std::to_string gives six decimals, as in "0.500000", which still reads as a JSON number.
  auto number = [](float v) { return std::to_string(v); };
  for (const Panel& p : panels)
    commands += R"J(,{"call":"fillRoundRect","args":[)J" + number(p.x) + "," + number(p.y) + "," + number(p.w) + "," +
                number(p.h) + "," + number(p.r) + "]}";
  // The translations add up, so the second panel lands at 603.5, 407 and sits half a pixel off the
  // grid.
  commands += R"J(,{"call":"translate","args":[600,300]},{"call":"fillRoundRect","args":[3,7,80,40,9]},
    {"call":"translate","args":[0.5,100]},{"call":"fillRoundRect","args":[3,7,80,40,9]}])J";
  // Repeats the translated panels in window coordinates so the edge test below knows their
  // outlines.
  panels.push_back({603, 307, 80, 40, 9});
  panels.push_back({603.5f, 407, 80, 40, 9});

  PaintCase picture{"panels", commands, {}, false};
  testing::internal::CaptureStdout();
  // Only the third flag, corner quads, differs; grouping and bands are on in both drawings.
  std::vector<unsigned char> polygons = draw(picture, {true, true, false, true, true, true}),
                             quads = draw(picture, {true, true, true, true, true, true});
  testing::internal::GetCapturedStdout();
  // How far a pixel centre lies outside the outline (inside: negative);
  // corners with a radius beyond half a side are elliptic, and left alone.
  auto outside = [](const Panel& p, float x, float y) {
    // The radius is capped at half the shorter side; the stadium {150, 60, 40, 20, 30} gets r =
    // 10.
    float r = std::min({p.r, p.w / 2, p.h / 2});
    float qx = std::fabs(x - (p.x + p.w / 2)) - (p.w / 2 - r), qy = std::fabs(y - (p.y + p.h / 2)) - (p.h / 2 - r);
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
  };
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 1024; ++x) {
      size_t at = (size_t(599 - y) * 1024 + size_t(x)) * 4;
      bool nearEdge = false;
      // Only a pixel centre within 1.5 of some panel's outline may differ; overlapping panels can
      // only widen that allowance.
      for (const Panel& p : panels) nearEdge |= std::fabs(outside(p, x + 0.5f, y + 0.5f)) < 1.5f;
      int largest = 0;
      // The largest difference over all four channels, alpha included.
      for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(polygons[at + c] - quads[at + c]));
      // Pixels near an edge may move by up to 24 and all others must match exactly; the first
      // pixel over its limit ends the test.
      ASSERT_LE(largest, nearEdge ? 24 : 0) << "x " << x << ", y " << y << ": rgba " << rgba(polygons, at)
                                            << " as a polygon, " << rgba(quads, at) << " with corner quads";
    }
}

}  // namespace
