// A full mixer screen as the web application draws it: clear, a full-screen
// background, nine channel strips of rounded panels, segmented meters, fader
// tracks and caps with a gradient, knob arcs and labels. The same commands
// drive lumenvas, the browser page and the minimal GL program, so the seed
// only moves levels, never the number of commands.
#pragma once

#include <cstdio>
#include <string>

// The level (0..99) a strip shows in the frame of this seed.
inline int mixerLevel(int seed, int strip) { return (seed * 7 + strip * 13) % 100; }

// How many of a meter's nine segments are lit; the rest show "#262a30".
inline int mixerMeterLit(int seed, int strip, int meter) { return (mixerLevel(seed, strip) + meter * 17) % 10; }

inline std::string mixerFrame(int seed) {
  std::string f = "[";
  auto add = [&](const char* call, const std::string& args) {
    f += std::string("{\"obj\":\"ctx\",\"call\":\"") + call + "\",\"args\":[" + args + "]},";
  };
  auto nums = [](std::initializer_list<double> values) {
    std::string s;
    char text[32];
    for (double v : values) {
      snprintf(text, sizeof text, "%s%.2f", s.empty() ? "" : ",", v);
      s += text;
    }
    return s;
  };
  auto quoted = [](const std::string& s) { return "\"" + s + "\""; };

  add("clearRect", nums({0, 0, 1024, 600}));
  add("fillStyle", quoted("#1c1f24"));
  add("fillRect", nums({0, 0, 1024, 600}));
  add("font", quoted("600 13px ProximaNova"));
  add("textAlign", quoted("center"));
  for (int strip = 0; strip < 9; ++strip) {
    double x = 12 + strip * 112;
    int level = mixerLevel(seed, strip);
    add("fillStyle", quoted("#2b3038"));
    add("fillRoundRect", nums({x, 12, 104, 576, 8}));
    add("fillStyle", quoted("#3a414c"));
    add("fillRoundRect", nums({x + 6, 18, 92, 30, 5}));
    add("fillStyle", quoted("#e8eaee"));
    add("fillText", quoted("CH " + std::to_string(strip + 1)) + "," + nums({x + 52, 38}));
    // Two knobs: track, value arc, cap.
    for (int knob = 0; knob < 2; ++knob) {
      double cx = x + 52, cy = 86 + knob * 60, turn = ((level + knob * 29) % 100) / 100.0 * 4.7;
      add("lineWidth", "4");
      add("strokeStyle", quoted("#454c58"));
      add("beginPath", "");
      add("arc", nums({cx, cy, 18, 2.36, 7.07}) + ",false");
      add("stroke", "");
      add("strokeStyle", quoted("#4fb3ff"));
      add("beginPath", "");
      add("arc", nums({cx, cy, 18, 2.36, 2.37 + turn}) + ",false");
      add("stroke", "");
      add("fillStyle", quoted("#15181c"));
      add("fillCircle", nums({cx, cy, 11}));
    }
    // Two segmented meters, nine segments each, lit up to the level.
    for (int meter = 0; meter < 2; ++meter) {
      double mx = x + 8 + meter * 14;
      int lit = mixerMeterLit(seed, strip, meter);
      for (int segment = 0; segment < 9; ++segment) {
        const char* colour = segment >= lit ? "#262a30" : segment < 6 ? "#3ccf5a" : segment < 8 ? "#f0c419" : "#ef3b36";
        add("fillStyle", quoted(colour));
        add("fillRect", nums({mx, 530.0 - segment * 34, 10, 30}));
      }
    }
    // Fader track, cap with a gradient, cap line and the value label.
    add("fillStyle", quoted("#0d0f12"));
    add("fillRoundRect", nums({x + 66, 236, 8, 320, 4}));
    double capY = 520 - level * 2.8;
    add("fillStyle", "{\"type\":\"lingrad\",\"rect\":[" + nums({x + 54, capY, x + 54, capY + 36}) +
                         "],\"stops\":[[0,\"#dfe3e8\"],[1,\"#7d8590\"]]}");
    add("fillRoundRect", nums({x + 54, capY, 32, 36, 4}));
    add("fillStyle", quoted("#101215"));
    add("fillRect", nums({x + 56, capY + 17, 28, 2}));
    add("fillStyle", quoted("#aab2bd"));
    add("fillText", quoted(std::to_string(level - 60) + " dB") + "," + nums({x + 70, 576}));
  }
  f += "{\"obj\":\"ctx\",\"call\":\"drawFrame\",\"args\":[]}]";
  return f;
}

// Commands in one mixerFrame, the drawFrame included.
constexpr int mixerFrameCommands = 5 + 9 * (6 + 2 * 11 + 2 * 18 + 8) + 1;
