// Byte-string helpers: printf-style formatting, ASCII case mapping, trimming and integer parsing
// with the conversion rules the stored formats use.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// printf-style formatting into a std::string, done by this code for the integer, character and
// string conversions (no floating point), with C99's length modifiers on every system; so the
// compiler checks formats by the GNU rules (on mingw-w64 "printf" would mean the system's).
#if defined(__MINGW32__)
#define KX_PRINTF_FORMAT gnu_printf
#else
#define KX_PRINTF_FORMAT printf
#endif
std::string Format(const char* format, ...) __attribute__((format(KX_PRINTF_FORMAT, 1, 2)));
std::string FormatV(const char* format, va_list args)
    __attribute__((format(KX_PRINTF_FORMAT, 1, 0)));

// A JSON string literal of the ANSI text: quotes, backslashes and control characters escaped,
// bytes above 127 as \u00XX (so the result is ASCII and valid UTF-8).
std::string JsonString(std::string_view text);

// Case mapping of the ASCII letters; other bytes stay as they are.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
char LowerChar(char c);

// Case-insensitive comparison of ASCII letters (the way names in INI files, registry keys and
// storage directories are compared).
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool StartsWithText(std::string_view text, std::string_view prefix);

// Remove leading/trailing characters with codes 0 to 32.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

enum class IntSyntax {
  // Optional sign, then decimal digits or "$" and hexadecimal digits.
  Pascal,
  // As Pascal, and also "0x"/"0X" followed by hexadecimal digits.
  PascalOrC,
};

// Parses a whole text as a signed 32-bit integer. Decimal values must fit the signed range;
// hexadecimal values may use all 32 bits (they wrap to negative). Surrounding blanks are not
// accepted. Returns nothing for an empty or invalid text.
std::optional<int32_t> TryStrToInt(std::string_view text, IntSyntax syntax = IntSyntax::Pascal);

// As TryStrToInt, raising Exception("'%s' is not a valid integer value") on failure.
int32_t StrToInt(std::string_view text, IntSyntax syntax = IntSyntax::Pascal);

// As TryStrToInt, giving def on failure.
int32_t StrToIntDef(std::string_view text, int32_t def, IntSyntax syntax = IntSyntax::Pascal);

}  // namespace kx
