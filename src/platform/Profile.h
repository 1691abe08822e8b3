// The profile API (GetPrivateProfileStringA / WritePrivateProfileStringA) over INI files.
#pragma once

#include <cstddef>
#include <string>

namespace kx::os {

// GetPrivateProfileStringA into a buffer of bufferSize bytes; the result is what the buffer
// holds without its final terminating zero byte:
// - section and key given: the value (surrounding blanks and one pair of enclosing quotes
//   removed), cut to bufferSize - 1 characters, or def when the key is missing;
// - key null: every key of the section, each followed by a zero byte;
// - section null: every section name, each followed by a zero byte.
// Lists that do not fit are cut so that the last name is followed by its zero byte within
// bufferSize - 1 bytes. Sections and keys are compared without regard to case; the first
// occurrence wins; lines starting with ";" are comments.
std::string GetPrivateProfileString(const char* section, const char* key, const std::string& def,
                                    size_t bufferSize, const std::string& file);

// WritePrivateProfileStringA: key null deletes the section, value null deletes the key; all
// three null flushes what is cached for the file. False when the file cannot be written, and
// for texts that would not read back as written (a line break, "=" in the key, "]" in the
// section name).
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& file);

}  // namespace kx::os
