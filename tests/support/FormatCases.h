// The printf-style cases of Format, shared by the native tests (which also hold the C library's
// snprintf to them) and the Windows tests under Wine.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kx::test {

// Calls check(expected, format, arguments...) for each case.
template <typename Check>
void ForEachFormatCase(Check&& check) {
  // Integers at their limits, with every length modifier (XP's own printf has no "ll" or "z").
  check("-2147483648 2147483647 4294967295", "%d %i %u", INT_MIN, INT_MAX, UINT_MAX);
  check("-9223372036854775808 9223372036854775807", "%lld %lli", LLONG_MIN, LLONG_MAX);
  check("18446744073709551615 4294967296", "%llu %llu", ULLONG_MAX, 4294967296ULL);
  check("4000000000 -5 -6 7", "%zu %ld %jd %td", size_t{4000000000U}, -5L, intmax_t{-6},
        ptrdiff_t{7});
  check("44 4464 255 ffff", "%hhd %hu %hhu %hx", 300, 70000, -1, -1);
  // Bases and the alternate form.
  check("ff FF 377 0xff 0XFF 010 0 0", "%x %X %o %#x %#X %#o %#o %#x", 255, 255, 255, 255, 255, 8,
        0, 0);
  check("deadbeef 0000001F 0x12", "%x %08X %p", 0xDEADBEEFU, 0x1FU, reinterpret_cast<void*>(0x12));
  // Width, precision, flags.
  check("[   42][42   ][00042][-0042][+42][ 42]", "[%5d][%-5d][%05d][%05d][%+d][% d]", 42, 42, 42,
        -42, 42, 42);
  check("[00042][-007][][     007][0]", "[%-.5d][%.3d][%.0d][%08.3d][%#.0o]", 42, -7, 0, 7, 0);
  check("[   42][42   ][ab][5]", "[%*d][%*d][%.*s][%.*d]", 5, 42, -5, 42, 2, "abc", -1, 5);
  check("[   0x1f][0x00001f]", "[%#7x][%#08x]", 0x1F, 0x1F);
  // Characters and strings.
  check("[A][  B][C  ]", "[%c][%3c][%-3c]", 'A', 'B', 'C');
  check("[][ab][  abc][abc  ][  abc][   ab]", "[%s][%.2s][%5s][%-5s][%05s][%5.2s]", "", "abc",
        "abc", "abc", "abc", "abc");
  check("(null)", "%s", static_cast<const char*>(nullptr));
  check("100% sure", "100%% sure");
  check("C:\\App\\file.txt (3 of 12)", "%s\\%s (%d of %zu)", "C:\\App", "file.txt", 3, size_t{12});
  check(std::string(5000, 'x'), "%s", std::string(5000, 'x').c_str());
}

}  // namespace kx::test
