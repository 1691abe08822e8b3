// MS-DOS dates and times: only real moments are accepted.
#include <gtest/gtest.h>

#include "base/DosDateTime.h"

namespace kx {
namespace {

constexpr uint32_t Date(uint32_t year, uint32_t month, uint32_t day) {
  return ((year - 1980) << 9) | (month << 5) | day;
}
constexpr uint32_t Time(uint32_t hour, uint32_t minute, uint32_t second) {
  return (hour << 11) | (minute << 5) | (second / 2);
}

TEST(DosDateTime, AcceptsRealMomentsOnly) {
  struct Case {
    const char* what;
    uint32_t date;
    uint32_t time;
    bool valid;
  };
  const Case cases[] = {
      {"an ordinary moment", Date(1998, 7, 14), Time(13, 45, 58), true},
      {"the first moment", Date(1980, 1, 1), Time(0, 0, 0), true},
      {"29 February of a leap year", Date(2000, 2, 29), Time(12, 0, 0), true},
      {"29 February of a century year", Date(2100, 2, 29), Time(12, 0, 0), false},
      {"29 February of an ordinary year", Date(1999, 2, 29), Time(12, 0, 0), false},
      {"30 February", Date(2000, 2, 30), Time(12, 0, 0), false},
      {"31 April", Date(2001, 4, 31), Time(12, 0, 0), false},
      {"day 0", Date(2001, 4, 0), Time(12, 0, 0), false},
      {"month 0", Date(2001, 0, 1), Time(12, 0, 0), false},
      {"month 13", Date(2001, 13, 1), Time(12, 0, 0), false},
      {"hour 24", Date(2001, 4, 1), Time(24, 0, 0), false},
      {"minute 60", Date(2001, 4, 1), Time(23, 60, 0), false},
      {"second 60", Date(2001, 4, 1), Time(23, 59, 60), false},
      {"the last second", Date(2001, 12, 31), Time(23, 59, 58), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ValidDosDateTime(c.date, c.time), c.valid) << c.what;
}

}  // namespace
}  // namespace kx
