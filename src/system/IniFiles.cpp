// INI files rewritten as text.
#include "system/IniFiles.h"

#include <optional>

#include "base/KxError.h"
#include "base/Text.h"
#include "platform/Files.h"
#include "platform/Profile.h"
#include "streams/FileStream.h"
#include "streams/TempFile.h"
#include "system/Paths.h"

namespace kx {

namespace {

// The rest of the list after the first line that equals "[section]" without regard to case,
// up to the next section header, removed.
void RemoveSection(TStringList& list, const std::string& header) {
  const int start = list.IndexOf(header);
  if (start < 0) return;
  list.Delete(start);
  while (start < list.Count() && (list[start].empty() || list[start][0] != '[')) {
    list.Delete(start);
  }
}

}  // namespace

void ReplaceFileText(const std::string& file, const std::string& text) {
  const auto cannotCreate = [&file] {
    return EFileError(Format("Cannot create file %s", file.c_str()));
  };
  const uint32_t attributes = os::GetFileAttributes(file);
  if (attributes != os::FileAttr::Invalid &&
      (attributes & (os::FileAttr::ReadOnly | os::FileAttr::Directory))) {
    throw cannotCreate();
  }
  std::optional<TTempFile> temp;
  try {
    temp.emplace(ExtractFilePath(file), ".tmp");
  } catch (const EFileError&) {
    throw cannotCreate();
  }
  const auto size = static_cast<int32_t>(text.size());
  if (temp->Stream().Write(text.data(), size) != size || !temp->MoveOver(file)) {
    throw cannotCreate();
  }
}

void ReplaceIniSection(const std::string& file, const std::string& section,
                       const TStringList& lines) {
  TStringList list;
  // A missing file starts empty. One that exists but cannot be read raises "Cannot open file"
  // rather than being overwritten: its other sections would be lost.
  const std::optional<os::FindData> found = os::FindFile(file);
  if (found && found->size > static_cast<uint64_t>(os::kMaxProfileFileSize)) {
    throw Exception(os::ProfileTooLargeMessage(file));
  }
  if (found && (found->attributes & (os::FileAttr::ReadOnly | os::FileAttr::Directory)) == 0) {
    LoadFromFile(list, file);
  }

  const std::string header = "[" + section + "]";
  RemoveSection(list, header);
  list.Add(header);
  for (const std::string& line : lines)
    list.Add(line);

  ReplaceFileText(file, list.Text());
}

void FlushIniFile(const std::string& file) {
  os::WritePrivateProfileString(nullptr, nullptr, nullptr, file);
}

}  // namespace kx
