// Byte-string helpers.
#include "base/Text.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "base/KxError.h"

namespace kx {

namespace {

// The flags, width and precision of one conversion.
struct FieldLayout {
  // "-": blanks go after the body instead of before it.
  bool left = false;
  // "+" and " " affect only d and i, adding a sign character for non-negative values; "+" wins
  // over " ".
  bool plus = false;
  bool space = false;
  // "#": a leading 0 for octal, and "0x" or "0X" for nonzero hex.
  bool alternate = false;
  // "0": zeros between prefix and digits, used only when no precision is given and the field is
  // not left-justified.
  bool zero = false;
  // Minimum length of prefix plus body; longer output is never cut.
  size_t width = 0;
  // Unset when there is no "." or a negative "*" precision. For integers it is the minimum digit
  // count; for %s it is the maximum byte count.
  std::optional<size_t> precision;
};

// Only decides which type va_arg takes; "L" reads a long long for integers and a long double for
// floating point.
enum class LengthModifier { None, Char, Short, Long, LongLong, Size, Max, PtrDiff, LongDouble };

// Appends body to out, padded to the field width: blanks before it, zeros between prefix (sign,
// "0x") and body, or blanks after it.
void AppendField(std::string& out, const FieldLayout& field, std::string_view prefix,
                 std::string_view body, bool zeroPad) {
  const size_t length = prefix.size() + body.size();
  // Pad is the width minus prefix and body, never negative: width 6 with "-" and "42" pads 3.
  const size_t pad = field.width > length ? field.width - length : 0;
  if (!field.left && !zeroPad) out.append(pad, ' ');
  out += prefix;
  // Zero padding goes after the sign: "%05d" of -42 gives "-0042".
  if (!field.left && zeroPad) out.append(pad, '0');
  out += body;
  if (field.left) out.append(pad, ' ');
}

void AppendInteger(std::string& out, const FieldLayout& field, uintmax_t magnitude, bool negative,
                   char conversion) {
  const unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
  const char* digitChars = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  // Three characters per byte cover base 8, the longest digit string.
  char buffer[sizeof(uintmax_t) * 3];
  size_t count = 0;
  // Digits come out least significant first and are reversed below; a magnitude of 0 yields no
  // digits here.
  for (uintmax_t rest = magnitude; rest != 0; rest /= base)
    buffer[count++] = digitChars[rest % base];
  std::string digits;
  // The precision sets the minimum number of digits. Without one, 0 still prints "0", while "%.0d"
  // of 0 prints nothing.
  const size_t minimum = field.precision.value_or(1);
  if (minimum > count) digits.append(minimum - count, '0');
  while (count > 0)
    digits += buffer[--count];
  // The octal "#" adds a 0 only when the digits don't already start with one, including the empty
  // digits of "%#.0o".
  if (field.alternate && base == 8 && (digits.empty() || digits[0] != '0')) digits.insert(0, "0");
  std::string_view prefix;
  if (conversion == 'd' || conversion == 'i') {
    prefix = negative ? "-" : field.plus ? "+" : field.space ? " " : "";
  } else if (field.alternate && base == 16 && magnitude != 0) {
    prefix = conversion == 'X' ? "0X" : "0x";
  }
  // A precision cancels the "0" flag: "%08.3d" of 5 gives "     005".
  AppendField(out, field, prefix, digits, field.zero && !field.precision);
}

// Reads a width or precision: digits (at most INT_MAX), or "*" taking an int argument, which may
// be negative (the caller's meaning: left-justify, or no precision).
long long ReadCount(const char*& p, va_list& args) {
  if (*p == '*') {
    ++p;
    // A negative "*" value is returned as it is; the caller turns it into left-justification or no
    // precision.
    return va_arg(args, int);
  }
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    value = std::min<long long>(value * 10 + (*p - '0'), INT_MAX);
  return value;
}

}  // namespace

// The printf conversions used here (d i u o x X c s p %, with flags, width, precision and the
// length modifiers hh h l ll z j t), done in place: the Windows program then needs neither the
// runtime's C99 printf (large) nor the system's (no "ll" or "z" on older Windows), and both
// builds print the same. Any other directive is copied as it stands (a floating-point one after
// taking its argument), "%n" writes nothing.
std::string FormatV(const char* format, va_list args) {
  va_list ap;
  // Working on a copy leaves the caller's va_list usable after this returns; va_end below releases
  // the copy.
  va_copy(ap, args);
  std::string out;
  for (const char* p = format; *p != '\0';) {
    if (*p != '%') {
      const char* start = p;
      // Plain text is copied in one run up to the next "%".
      while (*p != '\0' && *p != '%')
        ++p;
      out.append(start, p);
      continue;
    }
    const char* directive = p++;
    FieldLayout field;
    // Flags may repeat and come in any order.
    for (;; ++p) {
      if (*p == '-') {
        field.left = true;
      } else if (*p == '+') {
        field.plus = true;
      } else if (*p == ' ') {
        field.space = true;
      } else if (*p == '#') {
        field.alternate = true;
      } else if (*p == '0') {
        field.zero = true;
      } else {
        break;
      }
    }
    const long long width = ReadCount(p, ap);
    // A negative "*" width acts as "-" with its absolute value: -5 pads after the body to 5.
    if (width < 0) field.left = true;
    field.width = static_cast<size_t>(width < 0 ? -width : width);
    if (*p == '.') {
      ++p;
      const long long precision = ReadCount(p, ap);
      // A negative "*" precision acts as if none were given; "." with no digits gives precision 0.
      if (precision >= 0) field.precision = static_cast<size_t>(precision);
    }
    LengthModifier length = LengthModifier::None;
    if (*p == 'h') {
      length = p[1] == 'h' ? LengthModifier::Char : LengthModifier::Short;
      p += p[1] == 'h' ? 2 : 1;
    } else if (*p == 'l') {
      length = p[1] == 'l' ? LengthModifier::LongLong : LengthModifier::Long;
      p += p[1] == 'l' ? 2 : 1;
    } else if (*p == 'z') {
      length = LengthModifier::Size;
      ++p;
    } else if (*p == 'j') {
      length = LengthModifier::Max;
      ++p;
    } else if (*p == 't') {
      length = LengthModifier::PtrDiff;
      ++p;
    } else if (*p == 'L') {
      length = LengthModifier::LongDouble;
      ++p;
    }
    const char conversion = *p;
    // A "%" at the very end of the format is not stepped past, so the loop stops at the
    // terminator, and the default case copies the lone "%".
    if (conversion != '\0') ++p;
    switch (conversion) {
      case '%':
        out += '%';
        break;
      case 'd':
      case 'i': {
        intmax_t value = 0;
        switch (length) {
          case LengthModifier::Char:
            // Arguments narrower than int arrive promoted to int and are cut back to their own
            // width: %hhd of 200 prints -56.
            value = static_cast<signed char>(va_arg(ap, int));
            break;
          case LengthModifier::Short:
            value = static_cast<short>(va_arg(ap, int));
            break;
          case LengthModifier::Long:
            value = va_arg(ap, long);
            break;
          case LengthModifier::LongLong:
          // With "L" an integer conversion reads a long long.
          case LengthModifier::LongDouble:
            value = va_arg(ap, long long);
            break;
          case LengthModifier::Size:
          case LengthModifier::PtrDiff:
            // Signed "z" and "t" both read a ptrdiff_t.
            value = va_arg(ap, ptrdiff_t);
            break;
          case LengthModifier::Max:
            value = va_arg(ap, intmax_t);
            break;
          case LengthModifier::None:
            value = va_arg(ap, int);
            break;
        }
        // Negated in unsigned arithmetic, so even the most negative intmax_t gets its magnitude
        // without signed overflow.
        const uintmax_t magnitude = value < 0 ? uintmax_t{0} - static_cast<uintmax_t>(value)
                                              : static_cast<uintmax_t>(value);
        AppendInteger(out, field, magnitude, value < 0, conversion);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        uintmax_t value = 0;
        switch (length) {
          case LengthModifier::Char:
            value = static_cast<unsigned char>(va_arg(ap, unsigned));
            break;
          case LengthModifier::Short:
            value = static_cast<unsigned short>(va_arg(ap, unsigned));
            break;
          case LengthModifier::Long:
            value = va_arg(ap, unsigned long);
            break;
          case LengthModifier::LongLong:
          case LengthModifier::LongDouble:
            value = va_arg(ap, unsigned long long);
            break;
          case LengthModifier::Size:
          case LengthModifier::PtrDiff:
            value = va_arg(ap, size_t);
            break;
          case LengthModifier::Max:
            value = va_arg(ap, uintmax_t);
            break;
          case LengthModifier::None:
            value = va_arg(ap, unsigned);
            break;
        }
        // Unsigned conversions never get a sign, even with "+" or " ".
        AppendInteger(out, field, value, false, conversion);
        break;
      }
      case 'c': {
        const char c = static_cast<char>(va_arg(ap, int));
        // The character is written as one byte; the "0" flag and any precision are ignored for it.
        AppendField(out, field, {}, std::string_view(&c, 1), false);
        break;
      }
      case 's': {
        const char* text = va_arg(ap, const char*);
        // Without a precision the text is read up to its zero. With one, no more than that many
        // bytes are looked at, so the text need not be terminated.
        const size_t limit = field.precision.value_or(SIZE_MAX);
        // As the C library of Linux: "(null)" when it fits the precision, else nothing.
        if (text == nullptr) text = limit >= 6 ? "(null)" : "";
        size_t size = 0;
        while (size < limit && text[size] != '\0')
          ++size;
        AppendField(out, field, {}, std::string_view(text, size), false);
        break;
      }
      case 'p': {
        const void* pointer = va_arg(ap, void*);
        if (pointer == nullptr) {
          // A null pointer prints "(nil)", padded like a string.
          AppendField(out, field, {}, "(nil)", false);
          break;
        }
        FieldLayout hex = field;
        // Other pointers print as lowercase hex with "0x", as "%#x" would, keeping width and
        // flags.
        hex.alternate = true;
        AppendInteger(out, hex, reinterpret_cast<uintptr_t>(pointer), false, 'x');
        break;
      }
      case 'n':
        va_arg(ap, void*);  // never written through
        break;
      case 'a':
      case 'A':
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
        // Floating point is not formatted; its argument is taken so that the next ones match.
        if (length == LengthModifier::LongDouble) {
          va_arg(ap, long double);
        } else {
          va_arg(ap, double);
        }
        // The directive appears literally, e.g. "%.2f" in the output.
        out.append(directive, p);
        break;
      default:
        // Unknown conversions take no argument and appear in the output as written.
        out.append(directive, p);
        break;
    }
  }
  va_end(ap);
  return out;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Forwards the variable arguments to FormatV, which reads them through its own copy.
  std::string result = FormatV(format, args);
  va_end(args);
  return result;
}

char LowerChar(char c) {
  // ASCII only; bytes outside A to Z, including those above 127, are left as they are.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

static char UpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          out += Format("\\u%04x", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    c = UpperChar(c);
  return result;
}

std::string LowerCase(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    c = LowerChar(c);
  return result;
}

int CompareText(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Bytes are compared as unsigned after folding, so bytes above 127 sort after ASCII.
    const auto ca = static_cast<unsigned char>(LowerChar(a[i]));
    const auto cb = static_cast<unsigned char>(LowerChar(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // When the common part is equal, the shorter text sorts first: "ab" before "abc".
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) {
  // The size test settles unequal lengths without the comparison loop.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
  // Case-insensitive prefix test; an empty prefix matches any text.
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

static bool IsBlank(char c) {
  // Every control character and the space count as blanks; bytes above 127 do not.
  return static_cast<unsigned char>(c) <= 32;
}

std::string TrimLeft(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start]))
    ++start;
  return std::string(text.substr(start));
}

std::string TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1]))
    --end;
  return std::string(text.substr(0, end));
}

std::string Trim(std::string_view text) {
  // Trims the right side first, then the left, each step returning a new string.
  return TrimLeft(TrimRight(text));
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<int32_t> TryStrToInt(std::string_view text, IntSyntax syntax) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  // "$" marks hex in either syntax, "0x" only with IntSyntax::PascalOrC. A sign goes before
  // either: "-$10" is -16.
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (syntax == IntSyntax::PascalOrC && i + 1 < text.size() && text[i] == '0' &&
             (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A lone sign or prefix, or empty text, has no digits and fails.
  if (i >= text.size()) return std::nullopt;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Checked after each digit, so value stays well inside 64 bits. Blanks and any other character
    // fail.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (hex) {
    const auto bits = static_cast<uint32_t>(value);
    const auto result = static_cast<int32_t>(bits);
    // Hex covers the full 32 bits and wraps to negative: "$FFFFFFFF" is -1, and "-$FFFFFFFF" is 1.
    return negative ? static_cast<int32_t>(0u - bits) : result;
  }
  if (negative) {
    // Decimal takes -2147483648 to 2147483647; 2147483648 is allowed only with "-".
    if (value > 0x80000000ull) return std::nullopt;
    return static_cast<int32_t>(-static_cast<int64_t>(value));
  }
  if (value > 0x7FFFFFFFull) return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t StrToInt(std::string_view text, IntSyntax syntax) {
  if (auto value = TryStrToInt(text, syntax)) return *value;
  // Quotes the text by length, since a string_view need not end with a zero.
  throw Exception(
      Format("'%.*s' is not a valid integer value", static_cast<int>(text.size()), text.data()));
}

int32_t StrToIntDef(std::string_view text, int32_t def, IntSyntax syntax) {
  // Returns def for any text TryStrToInt rejects, empty text included.
  return TryStrToInt(text, syntax).value_or(def);
}

}  // namespace kx
