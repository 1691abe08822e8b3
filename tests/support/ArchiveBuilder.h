// Building archives and setup modules in tests with the project's own writers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/kxHeader.h"

namespace kx::test {

struct TestFile {
  std::string name;
  std::string data;
  bool pack = true;
  int32_t folder = -1;
};

struct ArchivePlan {
  uint16_t options = 0;
  std::string password;
  std::vector<TestFile> files;
  // The message table; by default the typical texts with SetupName "Test Setup" and
  // ProductName "Test".
  std::vector<std::string> messages = TypicalMessages();
  // Sets the extension's fields (folders, command, ...).
  std::function<void(TKXHeaderSL&)> settings;

  static std::vector<std::string> TypicalMessages();
};

// The archive bytes (the KX_STORAGE resource).
std::string BuildArchive(const ArchivePlan& plan);

struct ExtraResource {
  std::string name;
  std::string data;
};
// A resource-only module holding the archive as KX_STORAGE and the extra RCDATA resources.
std::string BuildSetupModule(const ArchivePlan& plan,
                             const std::vector<ExtraResource>& extras = {});
// The same with the archive's bytes as given (a damaged archive).
std::string BuildModuleWithArchive(const std::string& archive,
                                   const std::vector<ExtraResource>& extras = {});

// Where the fields of file record index lie in archive bytes, found by walking the file table;
// for tests that damage one field.
struct RecordFields {
  size_t fileSize, encryptedLength, storedSize;
};
RecordFields FindRecordFields(const std::string& archive, int index);

// One zlib stream of bytes, the way DIALOGS and CLIENT_DLL are carried.
std::string Deflate(const std::string& bytes);

}  // namespace kx::test
