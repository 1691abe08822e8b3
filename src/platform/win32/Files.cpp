// Files, folders and attributes over the Win32 file API (ANSI paths): open files with Windows
// sharing rules, attributes, renames and deletions, searches, and DOS times.
#include "platform/win32/Win32Api.h"
// Windows headers first: Win32Api.h removes the name macros they define.
#include <string>
#include <vector>

#include "base/DosDateTime.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/win32/Handles.h"

namespace kx::os {

namespace {

HANDLE AsHandle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

bool HasWildcard(const std::string& path) {
  return path.find_first_of("*?") != std::string::npos;
}

FindData FindDataOf(const WIN32_FIND_DATAA& found) {
  return FindData{found.cFileName, found.dwFileAttributes,
                  (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow};
}

// Calls fill(buffer, size) of an API that returns the length it wrote, or the size it needs
// (terminator included) when the buffer is too small, or 0 on failure.
template <typename Fill>
std::string GrowingBuffer(Fill fill) {
  std::vector<char> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n + 1);
  }
  return {};
}

}  // namespace

// --- File

std::optional<File> File::Open(const std::string& path, FileMode mode) {
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD share = 0;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case FileMode::OpenRead:
      access = GENERIC_READ;
      share = FILE_SHARE_READ;
      break;
    case FileMode::OpenReadWrite:
      break;
    case FileMode::CreateAlways:
      disposition = CREATE_ALWAYS;
      break;
    case FileMode::CreateDeletable:
      disposition = CREATE_ALWAYS;
      share = FILE_SHARE_DELETE;
      break;
    case FileMode::CreateNew:
      disposition = CREATE_NEW;
      break;
  }
  HANDLE handle = CreateFileA(path.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  // The 95 family rejects FILE_SHARE_DELETE as an invalid parameter.
  if (handle == INVALID_HANDLE_VALUE && share == FILE_SHARE_DELETE &&
      GetLastError() == ERROR_INVALID_PARAMETER) {
    handle =
        CreateFileA(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return File(reinterpret_cast<intptr_t>(handle));
}

int32_t File::Read(void* buffer, int32_t count) {
  if (!IsOpen() || count <= 0) return 0;
  int32_t done = 0;
  // A disk file gives everything up to its end at once; pipes and consoles may give less.
  while (done < count) {
    DWORD n = 0;
    if (!ReadFile(AsHandle(handle_), static_cast<char*>(buffer) + done,
                  static_cast<DWORD>(count - done), &n, nullptr) ||
        n == 0) {
      break;
    }
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t File::Write(const void* buffer, int32_t count) {
  if (!IsOpen() || count <= 0) return 0;
  int32_t done = 0;
  while (done < count) {
    DWORD n = 0;
    if (!WriteFile(AsHandle(handle_), static_cast<const char*>(buffer) + done,
                   static_cast<DWORD>(count - done), &n, nullptr) ||
        n == 0) {
      break;
    }
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t File::Seek(int64_t offset, int origin) {
  if (!IsOpen()) return -1;
  DWORD method = 0;
  switch (origin) {
    case 0:
      method = FILE_BEGIN;
      break;
    case 1:
      method = FILE_CURRENT;
      break;
    case 2:
      method = FILE_END;
      break;
    default:
      return -1;
  }
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  if (!SetFilePointerEx(AsHandle(handle_), distance, &position, method)) return -1;
  return position.QuadPart;
}

bool File::SetSize(int64_t size) {
  if (!IsOpen() || size < 0) return false;
  // SetEndOfFile cuts at the file pointer; the caller's position is kept.
  const int64_t position = Seek(0, 1);
  if (position < 0 || Seek(size, 0) != size) return false;
  const bool done = SetEndOfFile(AsHandle(handle_)) != 0;
  Seek(position, 0);
  return done;
}

bool File::SetLastWriteTime(uint32_t dosDateTime) {
  if (!IsOpen()) return false;
  const auto date = static_cast<WORD>(dosDateTime >> 16);
  const auto time = static_cast<WORD>(dosDateTime & 0xFFFF);
  if (!ValidDosDateTime(date, time)) return false;
  FILETIME local;
  FILETIME utc;
  if (!DosDateTimeToFileTime(date, time, &local) || !LocalFileTimeToFileTime(&local, &utc)) {
    return false;
  }
  return SetFileTime(AsHandle(handle_), nullptr, nullptr, &utc) != 0;
}

void File::Close() {
  if (IsOpen()) {
    CloseHandle(AsHandle(handle_));
    handle_ = kNoHandle;
  }
}

// --- attributes and names

uint32_t GetFileAttributes(const std::string& path) {
  return GetFileAttributesA(path.c_str());
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
  return SetFileAttributesA(path.c_str(), attributes) != 0;
}

bool FileExists(const std::string& path) {
  const uint32_t attributes = GetFileAttributes(path);
  return attributes != FileAttr::Invalid && (attributes & FileAttr::Directory) == 0;
}

bool DeleteFile(const std::string& path) {
  return DeleteFileA(path.c_str()) != 0;
}

bool MoveFile(const std::string& from, const std::string& to) {
  return MoveFileA(from.c_str(), to.c_str()) != 0;
}

bool CreateDirectory(const std::string& path) {
  return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

bool CreatePrivateDirectory(const std::string& path) {
  // A new folder under the user's temporary folder is the user's alone already.
  return CreateDirectory(path);
}

// Windows ends a program without signals to catch; nothing to arrange.
WriteInProgress::WriteInProgress(const std::string&) {}
WriteInProgress::~WriteInProgress() = default;

bool RemoveDirectory(const std::string& path) {
  return RemoveDirectoryA(path.c_str()) != 0;
}

namespace {

// The Windows 95 family has MoveFileExA only as a stub that fails. A replacing move there sets
// the old file aside first and puts it back when the move fails, so nothing is lost; delayed
// moves go through WININIT.INI in the callers instead.
bool ReplaceWithoutMoveFileEx(const std::string& from, const std::string& to, uint32_t flags) {
  if (flags & MoveFlags::DelayUntilReboot) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
  }
  if (!(flags & MoveFlags::ReplaceExisting) ||
      GetFileAttributesA(to.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return MoveFileA(from.c_str(), to.c_str()) != 0;
  }
  std::string aside;
  for (int n = 0; n < 1000 && aside.empty(); ++n) {
    const std::string candidate = to + ".~" + std::to_string(n);
    if (GetFileAttributesA(candidate.c_str()) == INVALID_FILE_ATTRIBUTES &&
        MoveFileA(to.c_str(), candidate.c_str())) {
      aside = candidate;
    }
  }
  if (aside.empty()) return false;
  if (!MoveFileA(from.c_str(), to.c_str())) {
    const DWORD error = GetLastError();
    MoveFileA(aside.c_str(), to.c_str());
    SetLastError(error);
    return false;
  }
  DeleteFileA(aside.c_str());
  return true;
}

}  // namespace

bool MoveFileEx(const std::string& from, const std::string& to, uint32_t flags) {
  if (!IsWindowsNT()) return ReplaceWithoutMoveFileEx(from, to, flags);
  if (to.empty()) {
    // Only a delayed move can delete.
    if (!(flags & MoveFlags::DelayUntilReboot)) return false;
    return MoveFileExA(from.c_str(), nullptr, flags) != 0;
  }
  return MoveFileExA(from.c_str(), to.c_str(), flags) != 0;
}

std::optional<FindData> FindFile(const std::string& path) {
  if (path.empty() || HasWildcard(path)) return std::nullopt;
  WIN32_FIND_DATAA found;
  const win32::FindHandle search(FindFirstFileA(path.c_str(), &found));
  if (!search.Valid()) return std::nullopt;
  return FindDataOf(found);
}

std::vector<FindData> ListFolder(const std::string& folder) {
  std::vector<FindData> entries;
  if (folder.empty() || HasWildcard(folder)) return entries;
  std::string pattern = folder;
  if (pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA found;
  const win32::FindHandle search(FindFirstFileA(pattern.c_str(), &found));
  if (!search.Valid()) return entries;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    entries.push_back(FindDataOf(found));
  } while (FindNextFileA(search.Get(), &found));
  return entries;
}

std::string GetShortPathName(const std::string& path) {
  return GrowingBuffer(
      [&](char* buffer, DWORD size) { return GetShortPathNameA(path.c_str(), buffer, size); });
}

std::string GetCurrentDirectory() {
  return GrowingBuffer([](char* buffer, DWORD size) { return GetCurrentDirectoryA(size, buffer); });
}

std::string GetFullPathName(const std::string& path) {
  if (path.empty()) return {};
  return GrowingBuffer([&](char* buffer, DWORD size) {
    return GetFullPathNameA(path.c_str(), size, buffer, nullptr);
  });
}

uint32_t CurrentDosDateTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  const uint32_t date = (static_cast<uint32_t>(now.wYear - 1980) << 9) |
                        (static_cast<uint32_t>(now.wMonth) << 5) | now.wDay;
  const uint32_t clock = (static_cast<uint32_t>(now.wHour) << 11) |
                         (static_cast<uint32_t>(now.wMinute) << 5) | (now.wSecond / 2u);
  return (date << 16) | clock;
}

}  // namespace kx::os
