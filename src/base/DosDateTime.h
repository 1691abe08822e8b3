// MS-DOS dates and times, the file times of archives and storage files: the date in the high
// word (years since 1980, month, day) and the time in the low word (hours, minutes, seconds / 2).
#pragma once

#include <cstdint>

namespace kx {

// True when date and time name a real moment: a 30 February or a 25th hour is refused, never
// moved on to another day.
bool ValidDosDateTime(uint32_t date, uint32_t time);

}  // namespace kx
