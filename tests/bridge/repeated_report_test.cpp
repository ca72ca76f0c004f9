// Reports of a storm of bad input: ten a second, the rest as a count.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "repeated_report.h"

namespace {

using namespace std::chrono_literals;

TEST(RepeatedReport, TenASecondThenACountWhenTheSecondIsOver) {
  testing::internal::CaptureStdout();
  RepeatedReport report(stdout, "Noise");
  auto start = RepeatedReport::Clock::now();
  int admitted = 0;
  for (int i = 0; i < 1000; ++i) admitted += report.admit(start + i * 500us);
  report.flush(start + 900ms);  // the second is not over: nothing yet
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(admitted, 10);

  testing::internal::CaptureStdout();
  report.flush(start + 1000ms);
  report.flush(start + 1100ms);
  EXPECT_TRUE(report.admit(start + 1200ms));  // a new second
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Noise: 990 more not shown\n");

  // The count comes before the next report, also without a flush.
  testing::internal::CaptureStdout();
  for (int i = 0; i < 12; ++i) report.admit(start + 1300ms);
  EXPECT_TRUE(report.admit(start + 2300ms));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Noise: 3 more not shown\n");
}

}  // namespace
