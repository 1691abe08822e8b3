// The profile API (GetPrivateProfileStringA / WritePrivateProfileStringA) over INI files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kx::os {

// The largest INI file the profile API reads or writes: a setup INF, a manifest or an uninstall
// file is a small fraction of this. A larger one raises on reading ("The INI file %s is too
// large ...") and is not written.
constexpr int64_t kMaxProfileFileSize = 32 << 20;
inline std::string ProfileTooLargeMessage(const std::string& file) {
  return "The INI file " + file + " is too large (more than " +
         std::to_string(kMaxProfileFileSize >> 20) + " MiB)";
}

// GetPrivateProfileStringA into a buffer of bufferSize bytes; the result is what the buffer
// holds without its final terminating zero byte:
// - section and key given: the value (surrounding blanks and one pair of enclosing quotes
//   removed), cut to bufferSize - 1 characters, or def when the key is missing;
// - key null: every key of the section, each followed by a zero byte;
// - section null: every section name, each followed by a zero byte.
// Lists that do not fit are cut so that the last name is followed by its zero byte within
// bufferSize - 1 bytes. Sections and keys are compared without regard to case; the first
// occurrence wins; lines starting with ";" are comments. A file is parsed once per change, so
// reading many keys costs about one pass over it.
std::string GetPrivateProfileString(const char* section, const char* key, const std::string& def,
                                    size_t bufferSize, const std::string& file);

// WritePrivateProfileStringA: key null deletes the section, value null deletes the key; all
// three null flushes what is cached for the file. False when the file cannot be written, and
// for texts that would not read back as written (a line break, "=" in the key, "]" in the
// section name).
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& file);

}  // namespace kx::os
