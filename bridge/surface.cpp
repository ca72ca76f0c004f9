#include "surface.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <serial.h>
#include <thread>

#include "bridge_state.h"
#include "key_patterns.h"
#include "pad_leds.h"
#include "repeated_report.h"
#include "param_table.h"
#include "routing.h"
#include "serial_port.h"
#include "thread_priority.h"

using nlohmann::json;

// Written and released only under faderWriteLock, which is taken after the
// mirror's lock and never before it: nothing here calls into the mirror.
static std::unique_ptr<serial::Serial> faderPort;
static std::mutex faderWriteLock;
static std::atomic<bool> faderStop{false};

static const char* const sliderKeysStudio[9] = {"i.0.mix", "i.1.mix", "i.2.mix", "i.3.mix", "p.0.mix",
                                                "p.1.mix", "p.2.mix", "s.mix",   "m.mix"};
static const char* const sliderKeysMini[9] = {"i.0.mix", "i.1.mix", "p.0.mix", "p.1.mix", "s.mix", "", "", "", ""};

// Per encoder, the part of a Stepped turn not yet shown as a whole unit. It
// stays with the encoder when the encoder is assigned elsewhere.
static std::map<int, double> encoderRemainders;

// "GD32_TTY" when set and not empty, else the board's port.
static std::string surfaceDevice() {
  const char* device = getenv("GD32_TTY");
  return device && *device ? device : "/dev/ttyS2";
}

void writeFader(const char* bytes, size_t length) {
  std::lock_guard<std::mutex> hold(faderWriteLock);
  if (verbosity > 1) {
    fputs("<< FADER ", stdout);
    fwrite(bytes, 1, length, stdout);
  }
  fflush(stdout);
  if (!faderPort) return;
  try {
    size_t done = 0;
    while (done < length && !faderStop) done += faderPort->write(reinterpret_cast<const uint8_t*>(bytes) + done, length - done);
  } catch (const std::exception&) {
    puts("UART write failed");
  }
}

// Every value the surface shows, as its lines.
static std::vector<std::string> surfaceLines(const StateMirror::Values& values) {
  std::vector<std::string> lines;
  for (const auto& [key, valueText] : values)
    if (isSurfaceKey(key)) lines.push_back("{\"" + key + "\":" + valueText + "}\n");
  return lines;
}

// Asks the server for its full state and replays the mirror to the surface.
static void resyncSurface() {
  sendToServerText("{\"cmd\":\"INIT\",\"id\":0,\"args\":{}}");
  stateMirror.writeToSurface(surfaceLines);
  refreshPadLeds();
}

// A surface sending noise asks for a resync with every line. The server and
// the surface get at most one a second; a request inside that second is
// carried out when it is over, so the last of a burst is always answered.
// Only the fader thread gets here.
static bool resyncWanted = false;
static std::chrono::steady_clock::time_point nextResync{};
static RepeatedReport incompleteReports(stdout, "Incomplete message received from fader");

static void resyncWhenDue() {
  auto now = std::chrono::steady_clock::now();
  incompleteReports.flush(now);
  if (!resyncWanted || now < nextResync) return;
  resyncWanted = false;
  nextResync = now + std::chrono::seconds(1);
  resyncSurface();
}

static void requestResync() {
  resyncWanted = true;
  resyncWhenDue();
}

// stoi's reading of the index after the prefix; no digits throws.
static int controlIndex(const std::string& key, size_t prefixLength, int last) {
  int n = std::stoi(key.substr(prefixLength));
  return n > last - 1 ? last : n < 0 ? 0 : n;
}

static void onSliderMessage(const std::string& line) {
  json message = json::parse(line);
  if (!message.is_object()) return;
  const char* const* keys = isMini ? sliderKeysMini : sliderKeysStudio;
  for (const auto& pair : message.items()) {
    const std::string& k = pair.key();
    if (k.size() <= 6 || k.compare(0, 7, "slider.") != 0 || !pair.value().is_number()) continue;
    int n = controlIndex(k, 7, 8);
    double position = pair.value().get<double>();
    if (position > 1) position = 1;
    if (position < 0) position = 0;
    const char* key = keys[n];
    const ParamDescriptor* d = keyDataTransform(key);
    double value = d ? d->toValue(d->min, d->max, position) : position;
    if (value < -96)
      value = -200;
    else if (value > 9.995)
      value = 10;
    char text[128];
    snprintf(text, sizeof text, "{\"%s\":%.10f}", key, value);
    sendToServerText(text);
    routeText(text, false);
  }
}

static double clampStepped(double v, double lo, double hi) { return v < lo ? lo : v >= hi ? hi : v; }

// The key an encoder's assignment text names, without its quotes; a "-"
// before the key turns the encoder the other way. Empty when it names none.
static std::string assignedKey(std::string s, bool& reversed) {
  reversed = false;
  if (s.empty()) return s;
  if (s.front() == '"') s.erase(0, 1);
  if (s.empty()) return s;
  if (s.back() == '"') s.pop_back();
  if (s.empty()) return s;
  if (s.front() == '-') {
    reversed = true;
    s.erase(0, 1);
  }
  return s;
}

// Encoder n's value after `detents` of turn from `current`; d is nullptr for eqBand.
static double turnedValue(const ParamDescriptor* d, int n, double current, double detents) {
  if (!d) {  // eqBand: the selected EQ band, in sixths of the way
    double value = current + detents * 0.1833333;
    if (value > 0.8666666) value = 0.8666666;
    if (value < 0.1333333) value = 0.1333333;
    return value;
  }
  if (d->curve == ParamCurve::Stepped) {
    // Half a unit per detent: turning up, every second detent shows.
    double& remainder = encoderRemainders[n];
    double x = detents * 0.5 + clampStepped(current, d->min, d->max) + remainder;
    double whole = std::floor(x + 0.01);
    remainder = std::fabs(x - whole) < 0.01 ? 0 : x - whole;
    if (x < d->min || x > d->max) remainder = 0;
    return clampStepped(whole, d->min, d->max);
  }
  double position = d->toNormalized(d->min, d->max, current) + detents * double(0.0125f);
  return d->toValue(d->min, d->max, position);
}

// Turns encoder n in the mirror: the message for its new value, or nothing
// when the turn does not apply.
template <class Store>
static bool turnEncoder(const StateMirror::Values& values, Store store, int n, double detents, std::string& message) {
  auto assignment = values.find("K." + std::to_string(n) + ".key");
  if (assignment == values.end()) return false;
  bool reversed;
  std::string key = assignedKey(assignment->second, reversed);
  if (key.empty()) return false;
  if (reversed) detents = -detents;

  const ParamDescriptor* d = keyDataTransform(key);
  if (!d && key != "eqBand") {
    printf("keyDataTransform not found: %s\n", key.c_str());
    return false;
  }
  auto stored = values.find(key);
  if (stored == values.end()) return false;
  char text[512];
  snprintf(text, sizeof text, "%f", turnedValue(d, n, std::stod(stored->second), detents));
  store(key, text);
  message = "{\"" + key + "\":" + text + "}";
  return true;
}

static void onEncoderMessage(const std::string& line) {
  json message = json::parse(line);
  if (!message.is_object()) return;
  for (const auto& pair : message.items()) {
    const std::string& k = pair.key();
    if (k.size() <= 3 || k.compare(0, 4, "enc.") != 0 || !pair.value().is_number()) continue;
    int n = controlIndex(k, 4, 4);
    std::string result;
    double detents = pair.value().get<double>();
    if (!stateMirror.update(
            [&](const StateMirror::Values& values, auto store) { return turnEncoder(values, store, n, detents, result); }))
      continue;
    sendToServerText(result);
    routeText(result, true);
  }
}

void handleSurfaceLine(const std::string& line) {
  if (!line.empty() && line.front() == '{' && line.back() == '}') {
    if (line.compare(0, 9, "{\"slider.") == 0)
      onSliderMessage(line);
    else if (line.compare(0, 6, "{\"enc.") == 0)
      onEncoderMessage(line);
    else {
      sendToServerText(line);
      routeText(line, false);
    }
    return;
  }
  if (line != "INIT" && incompleteReports.admit()) puts("Incomplete message received from fader, re-sending init");
  requestResync();
}

void attachSurfacePort(std::unique_ptr<serial::Serial> port) {
  std::lock_guard<std::mutex> hold(faderWriteLock);
  if (faderPort) faderPort->close();
  faderPort = std::move(port);
}

void stopFaderThread() { faderStop = true; }

// One line from the surface, without "\r" and "\n"; false when none came.
static bool readSurfaceLine(serial::Serial& reader, std::string& line) {
  try {
    if (!reader.waitReadable()) return false;
    reader.readline(line, 65536, "\n");
  } catch (const serial::SerialException&) {
    // No input. A surface that hung up reads as ready with nothing to
    // read: waiting out the read time here keeps this from spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return false;
  }
  std::erase(line, '\r');
  std::erase(line, '\n');
  return true;
}

void faderThread() {
  raiseThreadPriority();
  std::unique_ptr<serial::Serial> port = openSerialPortOrReport(surfaceDevice(), "UART");
  if (!port) return;
  serial::Serial* reader = port.get();
  attachSurfacePort(std::move(port));
  writeFader("\n\nINIT\n", 7);

  try {
    while (!faderStop) {
      resyncWhenDue();
      std::string line;
      if (!readSurfaceLine(*reader, line)) continue;
      if (verbosity > 1) printf("FADER >> %s\n", line.c_str());
      try {
        handleSurfaceLine(line);
      } catch (const std::exception&) {
        printf("Cannot parse: %s\n", line.c_str());
      }
    }
  } catch (const serial::IOException& e) {
    fprintf(stderr, "Error readomg from UART: %s\n", e.what());
  } catch (const std::exception& e) {
    fprintf(stderr, "Error reading from UART %s\n", e.what());
  }
  attachSurfacePort(nullptr);
}
