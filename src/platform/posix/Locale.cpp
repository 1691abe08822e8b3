// The user's number separators on Linux, read from the numeric locale the environment names
// (LC_ALL, else LC_NUMERIC, else LANG) without touching the process's global locale.
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string>

#include "platform/Environment.h"

namespace kx::os {

namespace {

std::string NumericLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

// "C", "POSIX" and "C.<codeset>" define no thousands separator; they stand for "no locale
// chosen", which on Windows means the default user locale.
bool IsDefaultLocale(const std::string& name) {
  return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

}  // namespace

NumberSeparators GetNumberSeparators() {
  NumberSeparators separators{",", "."};
  const std::string name = NumericLocaleName();
  if (IsDefaultLocale(name)) return separators;
  const locale_t locale = newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return separators;  // not installed
  const char* thousands = nl_langinfo_l(THOUSEP, locale);
  const char* decimal = nl_langinfo_l(RADIXCHAR, locale);
  // A locale of its own that groups with nothing keeps that choice.
  separators.thousands = thousands != nullptr ? thousands : "";
  if (decimal != nullptr && *decimal != '\0') separators.decimal = decimal;
  freelocale(locale);
  return separators;
}

}  // namespace kx::os
