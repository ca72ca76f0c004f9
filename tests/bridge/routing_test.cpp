// The router, the key patterns and the server framing, in process. What
// reaches the server and the surface is captured through their seams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_state.h"
#include "key_patterns.h"
#include "pad_leds.h"
#include "routing.h"
#include "server_messages.h"

namespace {

using nlohmann::json;

// Nested far deeper than any message: refused as a text that does not parse.
const std::string deeplyNested = std::string(100000, '[') + std::string(100000, ']');

// Fixture for the router tests. It points the two global send hooks at its own members: sent
// collects one string per server call, and surface collects all bytes appended for the surface.
class Router : public testing::Test {
 protected:
  // The mirror is global and outlives each test, so it is emptied first. surface needs no clearing
  // because each test gets a new fixture object.
  void SetUp() override {
    stateMirror.clear();
    sent.clear();
    sendToServer = [this](const char* text, size_t length) { sent.emplace_back(text, length); };
    sendToSurface = [this](const char* bytes, size_t length) { surface.append(bytes, length); };
  }
  // The hooks capture this, which dies with the fixture, so they are swapped for lambdas that drop
  // the text.
  void TearDown() override {
    sendToServer = [](const char*, size_t) {};
    sendToSurface = [](const char*, size_t) {};
  }

  // Mirrored values are JSON texts, and "<absent>" is not valid JSON, so it cannot be mistaken for
  // a stored value.
  std::string stored(const std::string& key) {
    return stateMirror.find(key).value_or("<absent>");
  }

  std::vector<std::string> sent;
  std::string surface;
};

// A dot is escaped, "*" becomes an optional group that may be empty, and "#" becomes one or more
// digits. Parenthesised alternations pass through unchanged, and the whole is anchored by ^ and $.
TEST(KeyPatterns, WildcardsBecomeAnchoredExpressions) {
  EXPECT_EQ(wildcardToRegex("settings.brightness.*"), "^settings\\.brightness\\.(.*)?$");
  EXPECT_EQ(wildcardToRegex("(K|P).#.(blink|color)"), "^(K|P)\\.[0-9]+\\.(blink|color)$");
}

// The i., p. and a. keys need a numeric index and lower case, and nothing may follow the last word
// ("i.0.mix.x", "lock "). "settings.brightness." alone matches because its wildcard tail may be
// empty.
TEST(KeyPatterns, SurfaceAndPadKeys) {
  const std::pair<const char*, bool> surfaceKeys[] = {
      {"i.0.mix", true},       {"p.2.solo", true},          {"a.3.blink", true},  {"i.12.mute", true},
      {"s.mix", true},         {"m.mute", true},            {"hw_rec", true},     {"hw_amix", true},
      {"amix", true},          {"lock", true},              {"K.4.color", true},  {"P.10.blink", true},
      {"settings.brightness.", true}, {"settings.brightness.screen", true},
      {"i.x.mute", false},     {"I.0.mute", false},         {"i.0.pan", false},   {"f.0.mix", false},
      {"s.0.mix", false},      {"i.0.mix.x", false},        {"xlock", false},     {"lock ", false},
      {"K.0.key", false},      {"B.0.0.colorhex", false},   {"bank", false},      {"settings.name", false},
  };
  for (auto [key, expected] : surfaceKeys) EXPECT_EQ(isSurfaceKey(key), expected) << key;

  // Pad keys need the upper-case B and exactly two parts before colorhex or blink. Those parts are
  // not checked for digits, so "B.x.y.blink" matches and so does an empty part.
  const std::pair<const char*, bool> padKeys[] = {
      {"B.0.0.colorhex", true}, {"B.3.5.blink", true}, {"B.x.y.blink", true}, {"B.0.0.trim", false},
      {"b.0.0.blink", false},   {"B.0.blink", false},  {"B..0.colorhex", true},
  };
  for (auto [key, expected] : padKeys) EXPECT_EQ(isPadKey(key), expected) << key;

  // A key far longer than any the mixer uses is matched like any other.
  const std::string digits(100000, '1');
  // A hundred thousand digits pass through the anchored patterns and still give a plain true.
  EXPECT_TRUE(isSurfaceKey("settings.brightness." + digits));
  EXPECT_TRUE(isSurfaceKey("i." + digits + ".mix"));
  EXPECT_TRUE(isPadKey("B." + digits + ".0.blink"));
}

TEST(PadLeds, CurrentBankColoursThenBlinksUpToTheFirstMissingSlot) {
  StateMirror::Values values = {
      {"B.1.0.colorhex", R"("#ff0000")"}, {"B.1.1.colorhex", R"("#00ff00")"}, {"B.1.3.colorhex", R"("#0000ff")"},
      {"B.1.0.blink", "1"},               {"B.0.0.colorhex", R"("#ffffff")"}, {"B.0.1.blink", "0"},
  };
  // Without a bank key no slots can be chosen, so no lines come back.
  EXPECT_TRUE(padLedLines(values).empty());  // no bank yet
  // In bank 1, slots 0 and 1 have colours and slot 2 has none, so B.1.3 is never reached. Blinks
  // stop the same way after slot 0. Colours come before blinks, each as a newline-ended JSON line
  // under the slot's P. key.
  values["bank"] = "1";
  EXPECT_EQ(padLedLines(values), (std::vector<std::string>{"{\"P.0.color\":\"#ff0000\"}\n",
                                                           "{\"P.1.color\":\"#00ff00\"}\n", "{\"P.0.blink\":1}\n"}));
  values["bank"] = "0.9";  // read as the whole number before the point
  // Bank 0 gives slot 0's white and no blink line, because slot 0 has no blink and B.0.1.blink
  // lies past that gap.
  EXPECT_EQ(padLedLines(values), std::vector<std::string>{"{\"P.0.color\":\"#ffffff\"}\n"});
  // A bank held as a JSON string is not read as a number; padLedLines throws instead.
  values["bank"] = R"("two")";
  EXPECT_THROW(padLedLines(values), std::invalid_argument);
}

// Booleans, null, arrays and objects are dropped. Numbers and strings are kept as their JSON text:
// the string keeps its quotes and escape, -10.0 keeps its zero, and 1e300 comes back in the
// library's form "1e+300".
TEST_F(Router, StoresNumbersAndStringsOnly) {
  routeMessage(json::parse(R"({"i.0.mute":true,"i.1.mute":1,"i.2.mute":null,"i.3.mute":[1],)"
                           R"("s.mute":{"a":1},"lock":"x\"y","i.0.mix":-10.0,"i.0.pan":1e300})"),
               true);
  EXPECT_EQ(stored("i.0.mute"), "<absent>");
  EXPECT_EQ(stored("i.1.mute"), "1");
  EXPECT_EQ(stored("i.2.mute"), "<absent>");
  EXPECT_EQ(stored("i.3.mute"), "<absent>");
  EXPECT_EQ(stored("s.mute"), "<absent>");
  EXPECT_EQ(stored("lock"), R"("x\"y")");
  EXPECT_EQ(stored("i.0.mix"), "-10.0");
  EXPECT_EQ(stored("i.0.pan"), "1e+300");
}

TEST_F(Router, CommandsSelectTheItems) {
  // A bare INIT or SAVE stores nothing, and SAVE drops even the lock pair beside it.
  routeMessage(json::parse(R"({"cmd":"INIT"})"), true);
  routeMessage(json::parse(R"({"cmd":"SAVE","lock":1})"), true);
  EXPECT_EQ(stateMirror.size(), 0u);

  // A cmd that is not a string selects nothing, so the message's pairs are routed as ordinary
  // pairs.
  routeMessage(json::parse(R"({"cmd":5,"lock":1})"), true);
  EXPECT_EQ(stored("lock"), "1");

  surface.clear();
  // With INIT, only the pairs inside data are routed, so hw_rec beside it is left out. Both data
  // values are kept, but only amix reaches the surface, after two empty lines and INIT. Bank 2 has
  // no slots mirrored, so no pad lines follow.
  routeMessage(json::parse(R"({"cmd":"INIT","data":{"bank":2,"amix":"x"},"hw_rec":3})"), true);
  EXPECT_EQ(stored("bank"), "2");
  EXPECT_EQ(stored("amix"), R"("x")");
  EXPECT_EQ(stored("hw_rec"), "<absent>");
  EXPECT_EQ(surface, "\n\nINIT\n{\"amix\":\"x\"}\n");

  // Arrays and single values route under index and empty keys, which no
  // part of the bridge reads back.
  surface.clear();
  routeMessage(json::parse(R"(["a",4,true])"), true);
  routeMessage(json::parse("7.5"), true);
  // The array gives three pairs and its boolean is dropped, and the single number adds one more: 2
  // + 1 = 3.
  EXPECT_EQ(stateMirror.size(), 3u);
  EXPECT_EQ(surface, "");
}

// The mirror keeps what the bridge reads back: the surface's keys, the bank
// and pad slots, the five encoder assignments and what encoders can turn.
TEST_F(Router, MirrorKeepsOnlyKeysTheBridgeReadsBack) {
  const std::pair<const char*, bool> keys[] = {
      {"i.0.mix", true},        {"lock", true},        {"settings.brightness.k", true}, {"P.3.blink", true},
      {"B.2.5.colorhex", true}, {"B.2.5.blink", true}, {"bank", true},                  {"K.0.key", true},
      {"K.4.key", true},        {"i.0.eq.b1.freq", true}, {"m.comp.ratio", true},        {"eqBand", true},
      {"K.5.key", false},       {"K.00.key", false},   {"B.2.5.fadeIn", true},          {"i.0.name", false},
      {"cmd", false},           {"0", false},          {"", false},                     {"btPairedName", false},
      {"x.1", false},           {"settings.name", false},
  };
  for (auto [key, kept] : keys) {
    // Each key is routed alone as coming from the surface, into the same mirror.
    routeMessage(json{{key, 1}}, false);
    EXPECT_EQ(stored(key) != "<absent>", kept) << key;
  }
}

// Keys without end, all of a kind the bridge keeps: the mirror stops at its
// limit with one line, and the server's values still reach the surface.
TEST_F(Router, MirrorStopsAtItsLimitWithOneLine) {
  testing::internal::CaptureStdout();
  json burst = json::object();
  // Twenty thousand distinct surface keys, whose values need more bytes than the mirror's limit
  // holds.
  for (int i = 0; i < 20000; ++i) burst["P." + std::to_string(i) + ".color"] = "#102030";
  routeMessage(burst, false);
  // A second refusal, this time for a server value, prints no second line.
  routeMessage(json{{"P.99999.color", 1}}, true);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "State mirror full (1048576 bytes): values that do not fit are not kept\n");
  EXPECT_LE(stateMirror.bytes(), StateMirror::defaultByteLimit);
  // More than 5000 entries shows the mirror was filled up to its limit before refusing.
  EXPECT_GT(stateMirror.size(), 5000u);
  EXPECT_EQ(stored("P.99999.color"), "<absent>");
  // The server's value still reaches the surface although the mirror refused it. The burst, routed
  // as from the surface, is not echoed back.
  EXPECT_EQ(surface, "{\"P.99999.color\":1}\n");

  // A value that grows past the limit does not leave its old one standing.
  std::string kept = burst.items().begin().key();
  // nlohmann::json orders an object's keys, so this is the smallest key, which was stored before
  // the limit was reached.
  ASSERT_EQ(stored(kept), R"("#102030")");
  // A value as long as the whole limit can never fit, and trying to store it removes the old value
  // as well.
  routeMessage(json{{kept, std::string(StateMirror::defaultByteLimit, 'x')}}, false);
  EXPECT_EQ(stored(kept), "<absent>");
}

TEST_F(Router, AFailingPairKeepsThoseBeforeIt) {
  testing::internal::CaptureStdout();
  // Pairs run in key order. B.0.0.blink is stored, and bank "two" is stored but then fails when
  // the pads are repainted from it. lock, which comes after, is never reached, and the whole
  // message is reported once.
  routeMessage(json::parse(R"({"B.0.0.blink":1,"bank":"two","lock":1})"), true);
  // Text that does not parse, whether cut short or nested too deep, gets the same report and
  // changes nothing.
  routeText("{broken", false);
  routeText(deeplyNested, false);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Invalid message format: {\"B.0.0.blink\":1,\"bank\":\"two\",\"lock\":1}\n"
            "Invalid message format: {broken\n"
            "Invalid message format: " + deeplyNested + "\n");
  EXPECT_EQ(stored("B.0.0.blink"), "1");
  EXPECT_EQ(stored("bank"), R"("two")");
  EXPECT_EQ(stored("lock"), "<absent>");

  // From the surface nothing is repainted, so the bad bank is not read.
  routeText(R"({"bank":"two","lock":2})", false);
  // Arriving as from the surface, the same bad bank does not stop the pair after it.
  EXPECT_EQ(stored("lock"), "2");
  EXPECT_EQ(surface, "");
}

TEST(ServerFraming, InitRequestIsTheStringForm) {
  // The frame is the "42" prefix followed by an array holding the event name and the INIT command
  // as a JSON string, not an object.
  EXPECT_EQ(initRequestFrame.size(), 55u);
  json event = json::parse(initRequestFrame.substr(2));
  EXPECT_EQ(event[0], "message");
  EXPECT_EQ(event[1], R"({"cmd":"INIT","id":0,"args":{}})");
}

TEST(ServerFraming, OutgoingTextIsNormalised) {
  struct Case {
    const char* text;
    const char* frame;
    const char* out;
  };
  // Text that parses is written out again compactly: spaces go, -10.0000000000 becomes -10.0 and
  // 0.500000 becomes 0.5, and non-ASCII text passes through. Text that is not exactly one JSON
  // value is reported and sent as a JSON string instead.
  const Case cases[] = {
      {R"({"i.0.mix":-10.0000000000})", R"(42["message",{"i.0.mix":-10.0}])", ""},
      {R"({"btStatus":1, "bt":0})", R"(42["message",{"btStatus":1,"bt":0}])", ""},
      {R"({"cmd":"INIT","id":0,"args":{}})", R"(42["message",{"cmd":"INIT","id":0,"args":{}}])", ""},
      {R"({"x":0.500000})", R"(42["message",{"x":0.5}])", ""},
      {R"({"name":"Grüße"})", R"(42["message",{"name":"Grüße"}])", ""},
      {"not json", R"(42["message","not json"])", "Cannot parse: not json\n"},
      {R"({"a":1} // note)", R"(42["message","{\"a\":1} // note"])", "Cannot parse: {\"a\":1} // note\n"},
      {R"({"a":1}{"b":2})", R"(42["message","{\"a\":1}{\"b\":2}"])", "Cannot parse: {\"a\":1}{\"b\":2}\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(messageFrame(c.text), c.frame) << c.text;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.text;
  }
  testing::internal::CaptureStdout();
  // Nesting too deep for the parser takes the string path as well.
  EXPECT_EQ(messageFrame(deeplyNested), "42[\"message\",\"" + deeplyNested + "\"]");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot parse: " + deeplyNested + "\n");
  testing::internal::CaptureStdout();
  // Bytes that are not UTF-8 cannot be written even as a JSON string. The report prints first,
  // then the library's exception leaves messageFrame.
  EXPECT_THROW(messageFrame("\xff\xfe"), json::exception);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot parse: \xff\xfe\n");
}

TEST_F(Router, IncomingFramesAreFiltered) {
  struct Case {
    std::string frame;
    const char* out;
  };
  const std::string deepFrame = "42[\"message\"," + deeplyNested + "]";
  const std::string deepReport = "Invalid message: " + deepFrame + "\n";
  // Only "42" frames whose array starts with "message" and has a second element are routed. Engine
  // packets, other events and a message without a payload pass silently. A payload that does not
  // parse is reported along with the whole frame.
  const Case cases[] = {
      {"42", ""},
      {"40", ""},
      {"3", ""},
      {"0{\"sid\":\"abc\",\"pingInterval\":25000}", ""},
      {"42[\"other\",{\"bank\":1}]", ""},
      {"42[\"message\"]", ""},
      {"42[]", ""},
      {"42[\"message\",{\"lock\":", "Invalid message: 42[\"message\",{\"lock\":\n"},
      {std::string("42[\"message\",{\"amix\":3}]\0garbage", 33), ""},
      {"42[\"message\",{\"hw_rec\":1},{\"hw_amix\":1}]", ""},
      {deepFrame, deepReport.c_str()},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    handleServerText(c.frame);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.frame;
  }
  // Of two payload objects only the first is routed. The NUL and the text after it did not stop
  // amix from being stored.
  EXPECT_EQ(stored("bank"), "<absent>");
  EXPECT_EQ(stored("amix"), "3");
  EXPECT_EQ(stored("hw_rec"), "1");
  EXPECT_EQ(stored("hw_amix"), "<absent>");
  // Server values are passed on to the surface but never sent back to the server.
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(surface, "{\"amix\":3}\n{\"hw_rec\":1}\n");
}

}  // namespace
