// A prefix of its own for fuzz targets that read files through the platform layer: created once
// per process in the temporary folder, emptied every so many runs so that what the inputs make
// there (registry values, links, files) cannot grow without end.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Environment.h"
#include "platform/posix/Prefix.h"

namespace kx::fuzz {

// Writes the input to the Windows path in the prefix and returns that path.
inline std::string PutInput(const std::string& windowsPath, const uint8_t* data, size_t size) {
  static uint64_t runs = 0;
  static const std::filesystem::path root = [] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("kx-fuzz-prefix-" + std::to_string(static_cast<long>(getpid())));
    setenv("KX_PREFIX", path.c_str(), 1);
    // The program stands inside the prefix, so that no folder of the host is a drive.
    os::posix::SetProgramImage((path / "drive_c" / "fuzz.exe").string());
    return path;
  }();
  if (runs++ % 1000 == 0) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::filesystem::create_directories(root / "drive_c");
    os::Initialize();
  }
  const std::filesystem::path host = os::posix::ToHostPath(windowsPath);
  std::filesystem::create_directories(host.parent_path());
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return windowsPath;
}

}  // namespace kx::fuzz
