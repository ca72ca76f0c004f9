// Reports of bad input from a peer that may send nothing else: at most ten
// are printed a second, and the ones held back are told as a count when that
// second is over.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>

class RepeatedReport {
 public:
  using Clock = std::chrono::steady_clock;

  // The count line reads "<what>: N more not shown" on `stream`.
  RepeatedReport(FILE* stream, const char* what) : stream(stream), what(what) {}

  // Whether the caller prints this report now; if not, it is counted.
  bool admit(Clock::time_point now = Clock::now());
  // Prints the count once the second it belongs to is over; call it now and
  // then, so a storm that stops is still told.
  void flush(Clock::time_point now = Clock::now());

 private:
  FILE* stream;
  const char* what;
  static constexpr int perSecond = 10;
  Clock::time_point secondEnds{};
  int printed = 0;
  size_t heldBack = 0;
};
