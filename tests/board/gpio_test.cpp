// The pin operations against the real mapping of a sparse /dev/mem stand-in.
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#include "gpio.h"
#include "sandbox.h"

namespace {

class GpioWindow : public testing::Test {
 protected:
  // Clearing the two globals that remember a mapping makes each test open /dev/mem again instead
  // of reusing an earlier window.
  void SetUp() override {
    sandbox::provideDevMem();
    gpioMapAttempted = false;
    gpioWindow = nullptr;
  }
};

TEST_F(GpioWindow, PinWritesChangeOnlyTheirBits) {
  struct Case {
    const char* what;
    uint32_t physical;
    uint32_t before;
    void (*change)();
    uint32_t after;
  };
  // Each case sets a whole register word, makes one pin call and compares the word. Pin A2 sets
  // only bit 2 (A1 to A5). Function values use four bits per pin, eight pins per word: E8 is the
  // low nibble (8 to 1) and H12 is bits 16 to 19. Drive and pull use two bits per pin, sixteen
  // pins per word: G17 is bits 2 and 3, H15 is bits 30 and 31, and H16 is bits 0 and 1 of the next
  // word.
  const Case cases[] = {
      {"writePin(A, 2, 1)", 0x01C20810, 0xA5A5A5A1, [] { writePin(portA, 2, 1); }, 0xA5A5A5A5},
      {"writePin(A, 0, 0)", 0x01C20810, 0xFFFFFFFF, [] { writePin(portA, 0, 0); }, 0xFFFFFFFE},
      {"setPinFunction(E, 8, 1)", 0x01C20894, 0x76543298, [] { setPinFunction(portE, 8, 1); }, 0x76543291},
      {"setPinFunction(H, 12, 4)", 0x01C20900, 0xFFFFFFFF, [] { setPinFunction(portH, 12, 4); }, 0xFFF4FFFF},
      {"setPinDrive(G, 17, 2)", 0x01C208F0, 0xFFFFFFFF, [] { setPinDrive(portG, 17, 2); }, 0xFFFFFFFB},
      {"setPinPull(H, 15, 1)", 0x01C20918, 0x00000000, [] { setPinPull(portH, 15, 1); }, 0x40000000},
      {"setPinPull(H, 16, 0)", 0x01C2091C, 0xFFFFFFFF, [] { setPinPull(portH, 16, 0); }, 0xFFFFFFFC},
  };
  mapGpioWindow();
  for (const Case& c : cases) {
    sandbox::setDevMemWord(c.physical, c.before);
    c.change();
    EXPECT_EQ(sandbox::devMemWord(c.physical), c.after) << c.what;
  }
}

TEST_F(GpioWindow, ReadPinSeesTheDataRegister) {
  // 0x01C208FC + 0x10 is 0x01C2090C, the word read back through gpioRegister below; only bit 12 is
  // set.
  sandbox::setDevMemWord(0x01C208FC + 0x10, 1u << 12);
  mapGpioWindow();
  EXPECT_EQ(readPin(portH, 12), 1);
  EXPECT_EQ(readPin(portH, 11), 0);
  EXPECT_EQ(*gpioRegister(0x01C2090C), 1u << 12);
}

TEST_F(GpioWindow, SecondMappingDoesNotOpenAgain) {
  mapGpioWindow();
  volatile uint8_t* first = gpioWindow;
  // With /dev/mem gone, the second call still yields the same window and working pins, so the
  // first mapping is reused.
  sandbox::removePath("/dev/mem");
  mapGpioWindow();
  EXPECT_EQ(gpioWindow, first);
  writePin(portB, 3, 1);
  EXPECT_EQ(readPin(portB, 3), 1);
}

TEST(GpioMapping, FailureIsReportedAndReturned) {
  struct Case {
    const char* what;
    void (*prepare)();
  };
  // Three ways to fail: no file, a directory in its place, and a file that opens but cannot be
  // mapped. The output must be exactly the error line, then the marker.
  const Case cases[] = {
      {"no /dev/mem", [] {}},
      {"/dev/mem not openable", [] { sandbox::bindOver("/tmp", "/dev/mem"); }},
      {"mapping refused", [] { sandbox::bindOver("/dev/null", "/dev/mem"); }},
  };
  for (const Case& c : cases) {
    // The body runs in a child process, so the sandbox changes made for one case cannot reach the
    // next case or the parent.
    EXPECT_EXIT(
        {
          sandbox::enterPrivateBoard();  // a fresh board for each case
          c.prepare();
          bool mapped = mapGpioWindow();
          fputs(mapped ? "mapped\n" : "refused\n", stderr);
          exit(mapped ? 0 : 3);
        },
        testing::ExitedWithCode(3), "^Error: Unable to map memory\nrefused\n$")
        << c.what;
  }
}

TEST(GpioMapping, FailedFirstAttemptIsNotRetried) {
  // The first call must fail, since nothing in this child has provided /dev/mem. The second call,
  // made after /dev/mem is provided, must also fail, leave the window null and print no second
  // error line.
  EXPECT_EXIT(
      {
        bool first = mapGpioWindow();
        sandbox::provideDevMem();
        bool second = mapGpioWindow();
        _exit(!first && !second && gpioWindow == nullptr ? 7 : 8);
      },
      testing::ExitedWithCode(7), "^Error: Unable to map memory\n$");
}

}  // namespace
