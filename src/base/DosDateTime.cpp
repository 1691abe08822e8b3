// Checking MS-DOS dates and times.
#include "base/DosDateTime.h"

namespace kx {

bool ValidDosDateTime(uint32_t date, uint32_t time) {
  static constexpr uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const uint32_t year = (date >> 9) + 1980;
  const uint32_t month = (date >> 5) & 0x0F;
  const uint32_t day = date & 0x1F;
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  return (time >> 11) < 24 && ((time >> 5) & 0x3F) < 60 && (time & 0x1F) < 30;
}

}  // namespace kx
