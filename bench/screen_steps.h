// The fixed list of batches whose presented screens two builds are compared
// by: bench/lumenvas_screens writes them for cmp, and the reference screens
// test holds today's renderer to them.
#pragma once

#include <string>
#include <vector>

#include "mixer_frame.h"

namespace screenSteps {

// Appended as the last command of every hand-written batch below, so each one ends with a
// drawFrame call on ctx after the trailing comma its other fragments leave.
inline const std::string frame = R"({"obj":"ctx","call":"drawFrame","args":[]})";

// A fragment, not a whole array: it begins after an opening bracket and ends with a comma, so it
// only works when spliced between "[" and further commands. It fills the whole 1024 by 600 area,
// then draws 40 overlapping translucent circles of radius 40 whose positions and colours vary from
// one to the next.
inline std::string noisyBackground() {
  std::string b = R"({"call":"fillStyle","args":["#336699"]},{"call":"fillRect","args":[0,0,1024,600]},)";
  for (int i = 0; i < 40; ++i) {
    // Only red and green vary, and % 256 keeps each in range: i = 1 gives rgba(37,91,120,0.7), and
    // i = 10 gives 370 % 256 = 114 for red.
    std::string colour = "rgba(" + std::to_string(i * 37 % 256) + "," + std::to_string(i * 91 % 256) + ",120,0.7)";
    // Centres step 26 across, from x = 0 up to x = 1014 at i = 39, while y wraps with % 600, so i
    // = 12 puts the centre at y = 636 % 600 = 36.
    std::string circle = std::to_string(i * 26) + "," + std::to_string(i * 53 % 600) + ",40";
    b += R"({"call":"fillStyle","args":[")" + colour + R"("]},{"call":"fillCircle","args":[)" + circle + "]},";
  }
  return b;
}

// One entry of the comparison: a name to report it by and the message texts that make up its
// batch, each a complete JSON array of commands.
struct Step {
  const char* name;
  std::vector<std::string> messages;
};

// The order of entries matters: the three overlay steps draw on fctx one after another, and
// "overlay kept" clears nothing there, so its screen depends on what the step before it drew.
inline std::vector<Step> steps() {
  // The "burst" step carries five messages, seeds 1 to 5, instead of one; seed 1 alone also makes
  // up the "mixer" step.
  std::vector<std::string> burst;
  for (int seed = 1; seed <= 5; ++seed) burst.push_back(mixerFrame(seed));
  // Built once and reused by the nine hand-written steps that draw over a background, so all of
  // them start from the same commands.
  const std::string bg = noisyBackground();
  // The "full" steps and "clear" each cover the whole area in a different way: plain fills, a copy
  // fill on a rectangle larger than the area, fills under a full and then a half-width clip, a
  // filled path, a gradient followed by a fill shifted by half a pixel, and a clearRect; each then
  // draws a small square, so the result is not one flat colour.
  return {
      {"mixer", {mixerFrame(1)}},
      {"burst", burst},
      {"shapes", {"[" + bg + R"J(
        {"call":"fillStyle","args":["rgba(255,40,40,0.5)"]},{"call":"fillRoundRect","args":[20,20,300,200,30]},
        {"call":"strokeStyle","args":["#00ff80"]},{"call":"lineWidth","args":[7]},{"call":"strokeRect","args":[40,300,200,100]},
        {"call":"lineCap","args":["round"]},{"call":"beginPath"},{"call":"moveTo","args":[400,50]},
        {"call":"lineTo","args":[700,90]},{"call":"lineTo","args":[450,300]},{"call":"stroke"},
        {"call":"fillStyle","args":["#ffcc00"]},{"call":"beginPath"},{"call":"polygon","args":[800,300,120,5,0.3]},
        {"call":"moveTo","args":[760,200]},{"call":"lineTo","args":[900,420]},{"call":"lineTo","args":[640,380]},{"call":"fill"},
        {"call":"save"},{"call":"beginPath"},{"call":"rect","args":[100,420,300,120]},{"call":"clip"},
        {"call":"fillStyle","args":["rgba(0,0,255,0.6)"]},{"call":"fillCircle","args":[250,480,100]},
        {"call":"lineWidth","args":[1.5]},{"call":"beginPath"},{"call":"arc","args":[250,480,80,0,5,true]},{"call":"stroke"},
        {"call":"restore"},{"call":"globalAlpha","args":[0.4]},{"call":"fillStyle","args":["white"]},
        {"call":"fillPie","args":[600,500,90,0,2.5]},)J" + frame + "]"}},
      {"text", {"[" + bg + R"J(
        {"call":"font","args":["600 16px ProximaNova"]},{"call":"fillStyle","args":["#ffffff"]},
        {"call":"fillText","args":["Master 0.0 dB",30,40]},
        {"call":"font","args":["300 40px Calibri"]},{"call":"fillStyle","args":["rgba(255,200,0,0.6)"]},
        {"call":"textAlign","args":["center"]},{"call":"fillText","args":["Gain Reduction",500,200]},
        {"call":"font","args":["24px MaterialIcons"]},{"call":"fillText","args":["settings",300,300]},
        {"call":"save"},{"call":"beginPath"},{"call":"rect","args":[600,380,200,30]},{"call":"clip"},
        {"call":"font","args":["400 30px NotoSans"]},{"call":"fillStyle","args":["#80ff80"]},
        {"call":"fillText","args":["Clipped label",700,400]},{"call":"restore"},)J" + frame + "]"}},
      {"images", {"[" + bg + R"J(
        {"call":"drawImage","args":[{"$key":"FX"},10,10]},{"call":"drawImage","args":[{"$key":"SM7B"},300,50,200,150]},
        {"call":"globalAlpha","args":[0.3]},{"call":"drawImage","args":[{"$key":"QR"},600,50,150,150]},
        {"call":"drawImage","args":[{"$key":"VARO_STUDIO"},20,20,200,100,500,300,300,200]},)J" + frame + "]"}},
      {"overlay on", {std::string("[") + R"J({"obj":"fctx","call":"clearRect","args":[0,0,1024,600]},
        {"obj":"fctx","call":"fillStyle","args":["rgba(255,255,255,0.5)"]},
        {"obj":"fctx","call":"fillRoundRect","args":[200,100,500,300,20]},
        {"obj":"fctx","call":"font","args":["600 20px ProximaNova"]},{"obj":"fctx","call":"fillStyle","args":["#000000"]},
        {"obj":"fctx","call":"fillText","args":["Dialog",300,200]},)J" + frame + "]"}},
      {"overlay kept", {std::string("[") + R"J({"call":"fillStyle","args":["#ff00ff"]},{"call":"fillRect","args":[0,300,1024,100]},
        {"obj":"fctx","call":"fillStyle","args":["rgba(0,0,255,0.8)"]},{"obj":"fctx","call":"fillCircle","args":[500,300,50]},)J" +
           frame + "]"}},
      {"overlay off", {std::string("[") + R"J({"obj":"fctx","call":"clearRect","args":[0,0,1024,600]},)J" + frame + "]"}},
      {"full fills", {"[" + bg + R"J(
        {"call":"fillStyle","args":["#204060"]},{"call":"fillRect","args":[0,0,1024,600]},
        {"call":"fillStyle","args":["#ffffff"]},{"call":"fillRect","args":[100,100,50,50]},
        {"call":"fillStyle","args":["rgba(255,0,0,0.5)"]},{"call":"fillRect","args":[0,0,1024,600]},
        {"call":"fillStyle","args":["#00ff00"]},{"call":"fillRect","args":[200,100,50,50]},)J" + frame + "]"}},
      {"full copy", {"[" + bg + R"J(
        {"call":"globalCompositeOperation","args":["copy"]},{"call":"fillStyle","args":["rgba(10,200,30,0.5)"]},
        {"call":"fillRect","args":[-20,-20,2000,900]},{"call":"globalCompositeOperation","args":["source-over"]},
        {"call":"fillStyle","args":["#ffffff"]},{"call":"fillRect","args":[300,100,50,50]},)J" + frame + "]"}},
      {"full clip", {"[" + bg + R"J(
        {"call":"beginPath"},{"call":"rect","args":[0,0,1024,600]},{"call":"clip"},
        {"call":"fillStyle","args":["#a0a0a0"]},{"call":"fillRect","args":[0,0,1024,600]},
        {"call":"beginPath"},{"call":"rect","args":[0,0,500,600]},{"call":"clip"},
        {"call":"fillStyle","args":["#303030"]},{"call":"fillRect","args":[0,0,1024,600]},)J" + frame + "]"}},
      {"full path", {"[" + bg + R"J(
        {"call":"fillStyle","args":["#405060"]},{"call":"beginPath"},{"call":"rect","args":[0,0,1024,600]},{"call":"fill"},
        {"call":"fillStyle","args":["#ffffff"]},{"call":"fillRect","args":[400,100,50,50]},)J" + frame + "]"}},
      {"full gradient", {"[" + bg + R"J(
        {"call":"fillStyle","args":[{"type":"lingrad","rect":[0,0,0,600],"stops":[[0,"#102030"],[1,"#ffffff"]]}]},
        {"call":"fillRect","args":[0,0,1024,600]},{"call":"translate","args":[0.5,0.5]},
        {"call":"fillStyle","args":["#ff8000"]},{"call":"fillRect","args":[0,0,1024,600]},)J" + frame + "]"}},
      {"clear", {"[" + bg + R"J({"call":"clearRect","args":[0,0,1024,600]},
        {"call":"fillStyle","args":["#ffffff"]},{"call":"fillRect","args":[500,100,50,50]},)J" + frame + "]"}},
  };
}

}  // namespace screenSteps
