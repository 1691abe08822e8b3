// Storage files: the writer and the reader round trip for every flag combination; the handle
// interface's codes; searching; the password check; compaction; damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "TestBytes.h"
#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "base/Text.h"
#include "platform/Files.h"
#include "streams/qvFileStg.h"
#include "streams/qvFileStgWriter.h"
#include "streams/qvsPipe.h"
#include "support/TestSupport.h"

namespace kx {
namespace {

struct FileSpec {
  std::string name;
  std::string content;
  uint16_t attributes = stg::kAttrFile;
};

std::vector<FileSpec> SampleFiles() {
  return {{"readme.txt", "hello storage"},
          {"empty.dat", ""},
          {"gone.bin", test::SampleData(3000, 4), stg::kAttrFile | stg::kAttrDeleted},
          {"big.dll", test::SampleData(100003, 5)},
          {"Odd.Size", test::SampleData(32765, 6), 0x0001}};
}

class StorageTest : public test::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    UseHostPaths();  // storages and targets in the test's host folder
  }
  std::string Make(const std::string& name, TStgWriteOptions options,
                   const std::vector<FileSpec>& files = SampleFiles()) {
    const std::string path = dir_ / name;
    TFileStream out(path, os::FileMode::CreateAlways);
    TqvFileStgWriter writer(out, std::move(options));
    for (const auto& f : files) {
      TMemoryStream content(f.content);
      TStgFileInfo info;
      info.attributes = f.attributes;
      info.writeTime = 0x01D0000000000000ull;
      writer.Add(f.name, content, info);
    }
    writer.Finish();
    return path;
  }

  static std::string Extract(StgHandle handle, int32_t id, const std::string& path) {
    EXPECT_EQ(StgExtract(handle, id, path), StgResult::Ok);
    return test::ReadHostFile(path);
  }
};

TEST_F(StorageTest, RoundTripForEveryFlagCombinationAndVersion) {
  const auto files = SampleFiles();
  for (uint16_t version : {stg::kVersion10, stg::kVersion11}) {
    for (uint8_t flags = 0; flags <= stg::kAllFlags; ++flags) {
      SCOPED_TRACE("version " + std::to_string(version) + " flags " + std::to_string(flags));
      TStgWriteOptions options;
      options.version = version;
      options.flags = flags;
      options.password = "Password";
      const std::string path = Make("s.stg", options);
      const std::string written = test::ReadHostFile(path);
      // The handle interface only reads: the storage stays as written, even when it asks to be
      // compacted.
      StgHandle h = nullptr;
      ASSERT_EQ(StgOpen(path, "Password", h), StgResult::Ok);
      TStgFoundRecord found;
      TStgSearchPattern all{"", 0xFFFF, 0};
      std::vector<std::string> names;
      for (uint16_t r = StgFindFirst(h, &all, found); r == StgResult::Ok; r = StgFindNext(h, found))
        names.push_back(found.name);
      StgFindClose(h, found);
      EXPECT_EQ(names.size(), 5u);
      for (size_t i = 0, id = 1; i < files.size(); ++i, ++id) {
        EXPECT_EQ(Extract(h, static_cast<int32_t>(id), dir_ / "out"), files[i].content)
            << files[i].name;
      }
      EXPECT_EQ(h->PipeHeaderLength(), PipedHeaderLength(stg::PipedFlagsOf(flags)));
      EXPECT_EQ(StgClose(h), StgResult::Ok);
      EXPECT_EQ(test::ReadHostFile(path), written);

      // Opened for writing, auto-compaction drops the deleted entry.
      if ((flags & stg::kAutoCompact) == 0) continue;
      TqvFileStg storage;
      ASSERT_EQ(storage.Open(path, "Password"), StgResult::Ok);
      EXPECT_EQ(storage.Entries().size(), 4u);
      int64_t sum = 0;
      for (const auto& e : storage.Entries())
        sum += storage.PipeHeaderLength() + e.StoredSize();
      EXPECT_EQ(sum, storage.DataSize());
      EXPECT_EQ(std::filesystem::file_size(path),
                static_cast<uintmax_t>(storage.HeaderSize() + storage.DataSize() + 4 + 145 * 4));
      for (size_t i = 0, id = 1; i < files.size(); ++i, ++id) {
        const stg::TStgEntry* entry = storage.EntryById(static_cast<int32_t>(id));
        if (files[i].attributes & stg::kAttrDeleted) {
          EXPECT_EQ(entry, nullptr);
          continue;
        }
        ASSERT_NE(entry, nullptr);
        TMemoryStream out;
        storage.ExtractTo(*entry, out);
        EXPECT_EQ(out.Bytes(), files[i].content) << files[i].name;
      }
    }
  }
}

TEST_F(StorageTest, LayoutOfHeaderAndDirectory) {
  TStgWriteOptions options;
  options.flags = stg::kPacked | stg::kScrambled;
  for (uint16_t version : {stg::kVersion10, stg::kVersion11}) {
    options.version = version;
    const std::string path = Make("l.stg", options, {{"a", "x"}});
    const std::string bytes = test::ReadHostFile(path);
    TqvFileStg storage;
    ASSERT_EQ(storage.Open(path, ""), StgResult::Ok);
    const int32_t h = version == stg::kVersion11 ? 204 : 200;
    EXPECT_EQ(storage.HeaderSize(), h);
    EXPECT_EQ(storage.Entries().at(0).Offset(), h);
    EXPECT_EQ(LoadU16(bytes.data()), 0x7777);
    EXPECT_EQ(LoadU16(bytes.data() + 168), version);
    EXPECT_EQ(static_cast<uint8_t>(bytes[170]), options.flags);
    EXPECT_EQ(LoadU16(bytes.data() + 189), 1);
    EXPECT_EQ(LoadI32(bytes.data() + 196), 26);    // source, scrambler, zip
    EXPECT_EQ(LoadU16(bytes.data() + h), 0x7777);  // the piped file's magic
    EXPECT_EQ(storage.Banner(), "kxsetup component storage " +
                                    std::string(version == stg::kVersion11 ? "1.1" : "1.0") +
                                    "\r\nPacked\r\nScrambled\r\n");
    // The directory count is scrambled: 1 XOR 33 36 29 27.
    const size_t directory = static_cast<size_t>(h + storage.DataSize());
    EXPECT_EQ(test::ToHex(bytes.substr(directory, 4)), "32362927");
    const stg::TStgEntry& entry = storage.Entries()[0];
    EXPECT_EQ(entry.Attributes(), stg::kAttrFile);
    EXPECT_EQ(entry.Info(), 1u);
    EXPECT_EQ(entry.ThirdTime(), 0x01D0000000000000ull);
    EXPECT_EQ(bytes.size(), directory + 4 + 145);
  }
}

TEST_F(StorageTest, ExtraBytesOfVersion11) {
  TStgWriteOptions options;
  options.extra = "extra!";
  const std::string path = Make("e.stg", options);
  TqvFileStg storage;
  ASSERT_EQ(storage.Open(path, ""), StgResult::Ok);
  EXPECT_EQ(storage.Extra(), "extra!");
  EXPECT_EQ(storage.HeaderSize(), 210);
  TMemoryStream out;
  storage.ExtractTo(storage.Entries()[0], out);
  EXPECT_EQ(out.Bytes(), "hello storage");
}

TEST_F(StorageTest, MagicIsRequiredAbove10Only) {
  for (uint16_t version : {stg::kVersion10, stg::kVersion11}) {
    TStgWriteOptions options;
    options.version = version;
    const std::string path = Make("m.stg", options);
    std::string bytes = test::ReadHostFile(path);
    bytes[0] = 'x';
    test::WriteHostFile(path, bytes);
    StgHandle h = nullptr;
    const uint16_t code = StgOpen(path, nullptr, h);
    EXPECT_EQ(code, version == stg::kVersion10 ? StgResult::Ok : StgResult::BadFormat);
    EXPECT_EQ(h == nullptr, code != StgResult::Ok);
    StgClose(h);
  }
}

TEST_F(StorageTest, EmptyDirectory) {
  const std::string path = Make("empty.stg", {}, {});
  StgHandle h = nullptr;
  ASSERT_EQ(StgOpen(path, nullptr, h), StgResult::Ok);
  TStgFoundRecord found;
  EXPECT_EQ(StgFindFirst(h, nullptr, found), StgResult::NoMatch);
  EXPECT_NE(found.state, nullptr);  // the state stays until StgFindClose
  EXPECT_EQ(StgFindClose(h, found), StgResult::Ok);
  EXPECT_EQ(found.state, nullptr);
  TStgSearchPattern pattern{"readme.txt", 0xFFFF, 0};
  EXPECT_EQ(StgFindFirst(h, &pattern, found), StgResult::NoMatch);
  EXPECT_EQ(StgExtract(h, 1, dir_ / "x"), StgResult::NoSuchId);
  EXPECT_EQ(StgClose(h), StgResult::Ok);
}

TEST_F(StorageTest, Searching) {
  const std::string path =
      Make("f.stg", {}, {{"zero.txt", "0", 0}, {"One.TXT", "1", 0x0200}, {"two.txt", "2", 0x0001}});
  StgHandle h = nullptr;
  ASSERT_EQ(StgOpen(path, nullptr, h), StgResult::Ok);
  struct Case {
    const char* what;
    std::optional<TStgSearchPattern> pattern;
    uint16_t code;
    const char* name;
  };
  const Case cases[] = {
      {"no pattern: the first entry", std::nullopt, StgResult::Ok, "zero.txt"},
      {"mask 0xFFFF skips attributes 0", TStgSearchPattern{"", 0xFFFF, 0}, StgResult::Ok,
       "One.TXT"},
      {"name without regard to case", TStgSearchPattern{"one.txt", 0xFFFF, 0}, StgResult::Ok,
       "One.TXT"},
      {"mask must share a bit", TStgSearchPattern{"two.txt", 0x0200, 0}, StgResult::NoMatch, ""},
      {"whole names only, no wildcards", TStgSearchPattern{"*.txt", 0xFFFF, 0}, StgResult::NoMatch,
       ""},
      {"mask 0 matches nothing", TStgSearchPattern{"", 0, 0}, StgResult::NoMatch, ""},
  };
  for (const auto& c : cases) {
    TStgFoundRecord found;
    EXPECT_EQ(StgFindFirst(h, c.pattern ? &*c.pattern : nullptr, found), c.code) << c.what;
    if (c.code == StgResult::Ok) {
      EXPECT_EQ(found.name, c.name) << c.what;
    }
    StgFindClose(h, found);
  }
  TStgFoundRecord found;
  ASSERT_EQ(StgFindFirst(h, nullptr, found), StgResult::Ok);
  EXPECT_EQ(found.id, 1);
  EXPECT_EQ(found.info, 1u);
  EXPECT_EQ(found.storedSize, h->Entries()[0].StoredSize());
  EXPECT_EQ(found.thirdTime, 0x01D0000000000000ull);
  EXPECT_EQ(StgFindNext(h, found), StgResult::Ok);
  EXPECT_EQ(StgFindNext(h, found), StgResult::Ok);
  EXPECT_EQ(found.name, "two.txt");
  EXPECT_EQ(StgFindNext(h, found), StgResult::NoMatch);
  StgFindClose(h, found);
  StgClose(h);
}

TEST_F(StorageTest, PasswordCheck) {
  TStgWriteOptions options;
  options.flags = stg::kProtected | stg::kEncrypted | stg::kPacked;
  options.password = "0123456789abcdefXYZW";  // 20 characters: 16 take part
  const std::string path = Make("p.stg", options);
  struct Case {
    const char* password;
    uint16_t code;
  };
  for (const Case& c :
       {Case{"0123456789abcdefXYZW", StgResult::Ok}, Case{"0123456789abcdef----", StgResult::Ok},
        Case{"0123456789abcdef", StgResult::Ok}, Case{"0123456789ABCDEF", StgResult::WrongPassword},
        Case{"0123456789abcde", StgResult::WrongPassword}, Case{"", StgResult::WrongPassword},
        Case{nullptr, StgResult::WrongPassword}}) {
    StgHandle h = nullptr;
    EXPECT_EQ(StgOpen(path, c.password, h), c.code) << (c.password ? c.password : "(none)");
    if (h != nullptr) {
      EXPECT_EQ(Extract(h, 4, dir_ / "big"), test::SampleData(100003, 5));
      StgClose(h);
    }
  }
}

TEST_F(StorageTest, EncryptedWithoutProtectionFailsOnlyAtExtraction) {
  TStgWriteOptions options;
  options.flags = stg::kEncrypted | stg::kPacked;
  options.password = "right";
  const std::string path = Make("u.stg", options);
  StgHandle h = nullptr;
  ASSERT_EQ(StgOpen(path, "wrong", h), StgResult::Ok);
  EXPECT_EQ(StgExtract(h, 4, dir_ / "big"), StgResult::ExtractFailed);
  EXPECT_FALSE(test::HostExists(dir_ / "big"));
  StgClose(h);
}

TEST_F(StorageTest, HandleCodes) {
  StgHandle h = nullptr;
  EXPECT_EQ(StgOpen(dir_ / "missing.stg", nullptr, h), StgResult::FileNotFound);
  EXPECT_EQ(h, nullptr);
  TqvFileStg notAHandle;
  TStgFoundRecord found;
  EXPECT_EQ(StgClose(&notAHandle), StgResult::InvalidHandle);
  EXPECT_EQ(StgFindFirst(&notAHandle, nullptr, found), StgResult::InvalidHandle);
  EXPECT_EQ(StgFindClose(nullptr, found), StgResult::InvalidHandle);
  EXPECT_EQ(StgExtract(nullptr, 1, dir_ / "x"), StgResult::InvalidHandle);

  const std::string path = Make("h.stg", {});
  ASSERT_EQ(StgOpen(path, nullptr, h), StgResult::Ok);
  EXPECT_EQ(h->Open(path, ""), StgResult::AlreadyOpen);
  EXPECT_EQ(StgClose(h), StgResult::Ok);
  EXPECT_EQ(StgClose(h), StgResult::InvalidHandle);  // closed handles are no longer valid
}

TEST_F(StorageTest, ExtractingOverAReadOnlyTargetReplacesIt) {
  const std::string path = Make("r.stg", {});
  const std::string target = dir_ / "target.txt";
  test::WriteHostFile(target, "old");
  ASSERT_TRUE(os::SetFileAttributes(target, os::FileAttr::ReadOnly));
  StgHandle h = nullptr;
  ASSERT_EQ(StgOpen(path, nullptr, h), StgResult::Ok);
  EXPECT_EQ(Extract(h, 1, target), "hello storage");
  StgClose(h);
}

TEST_F(StorageTest, AutoCompactWithNothingToDoLeavesTheFileAlone) {
  TStgWriteOptions options;
  options.flags = stg::kPacked | stg::kAutoCompact;
  auto files = SampleFiles();
  files.erase(files.begin() + 2);  // no deleted entry
  const std::string path = Make("c.stg", options, files);
  const auto old = std::filesystem::last_write_time(path) - std::chrono::hours(1);
  std::filesystem::last_write_time(path, old);
  const std::string before = test::ReadHostFile(path);
  StgHandle h = nullptr;
  ASSERT_EQ(StgOpen(path, nullptr, h), StgResult::Ok);
  StgClose(h);
  EXPECT_EQ(test::ReadHostFile(path), before);
  EXPECT_EQ(std::filesystem::last_write_time(path), old);
}

TEST_F(StorageTest, DeleteThenCompact) {
  const std::string path = Make("d.stg", {});
  const auto sizeBefore = std::filesystem::file_size(path);
  TqvFileStg storage;
  ASSERT_EQ(storage.Open(path, ""), StgResult::Ok);
  storage.MarkDeleted({1, 4});
  EXPECT_EQ(std::filesystem::file_size(path), sizeBefore);  // data stays until compaction
  EXPECT_TRUE(storage.Entries()[0].Deleted());
  EXPECT_THROW(storage.MarkDeleted({99}), Exception);
  EXPECT_TRUE(storage.Compact());
  EXPECT_FALSE(storage.Compact());
  ASSERT_EQ(storage.Entries().size(), 2u);
  EXPECT_EQ(storage.Entries()[0].Name(), "empty.dat");
  EXPECT_EQ(storage.Entries()[1].Name(), "Odd.Size");
  EXPECT_LT(std::filesystem::file_size(path), sizeBefore - 100000);
  TMemoryStream out;
  storage.ExtractTo(storage.Entries()[1], out);
  EXPECT_EQ(out.Bytes(), test::SampleData(32765, 6));
  storage.Close();
  // No temporary file is left behind.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
    files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// A compaction that cannot be done leaves the file as it was and the storage usable.
TEST_F(StorageTest, FailedAutoCompactionLosesNothing) {
  TStgWriteOptions options;
  options.flags = stg::kPacked | stg::kAutoCompact;
  const std::string path = Make("fc.stg", options);
  std::string bytes = test::ReadHostFile(path);
  TqvFileStg probe;
  ASSERT_EQ(probe.Open(path, "", true), StgResult::Ok);
  const size_t directory = static_cast<size_t>(probe.HeaderSize() + probe.DataSize());
  probe.Close();
  // Entry 5 ("Odd.Size") now claims data past the data area.
  uint8_t entry[145];
  std::memcpy(entry, bytes.data() + directory + 4 + 4 * 145, 145);
  TXORScrambler().Unscramble(entry, 145);
  StoreU32(entry + stg::kEntStoredSize, 0x00FFFFFFu);
  TXORScrambler().Scramble(entry, 145);
  std::memcpy(bytes.data() + directory + 4 + 4 * 145, entry, 145);
  test::WriteHostFile(path, bytes);

  // Opened for writing, so that the auto-compaction is tried.
  TqvFileStg storage;
  ASSERT_EQ(storage.Open(path, ""), StgResult::Ok);
  EXPECT_EQ(storage.Entries().size(),
            5u);  // the deleted entry is still there: nothing was rewritten
  storage.ExtractToFile(*storage.EntryById(4), dir_ / "big");
  EXPECT_EQ(test::ReadHostFile(dir_ / "big"), test::SampleData(100003, 5));
  EXPECT_THROW(storage.ExtractToFile(*storage.EntryById(5), dir_ / "odd"), std::exception);
  storage.Close();
  EXPECT_EQ(test::ReadHostFile(path), bytes);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
    files += e.is_regular_file();
  EXPECT_EQ(files, 2u);  // the storage and the extracted file, no temporary
}

TEST_F(StorageTest, CompactionNeverFollowsALinkPlantedInTheStoragesFolder) {
  TStgWriteOptions options;
  options.flags = stg::kPacked | stg::kAutoCompact;
  const std::string path = Make("planted.stg", options);
  test::WriteHostFile(dir_ / "victim.txt", "keep");
  // Links at every name an earlier version would have picked, to a file and to a new name.
  std::vector<std::string> links;
  for (int n = 0; n < 20; ++n) {
    links.push_back(dir_ / Format("qv~%05d.tmp", n));
    const std::string target =
        n % 2 == 0 ? dir_ / "victim.txt" : dir_ / ("made" + std::to_string(n));
    ASSERT_EQ(symlink(target.c_str(), links.back().c_str()), 0);
  }
  TqvFileStg storage;
  ASSERT_EQ(storage.Open(path, ""), StgResult::Ok);
  EXPECT_TRUE(storage.Compacted());
  EXPECT_EQ(storage.Entries().size(), 4u);
  storage.Close();
  EXPECT_EQ(test::ReadHostFile(dir_ / "victim.txt"), "keep");
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  for (const std::string& link : links) {
    ASSERT_EQ(lstat(link.c_str(), &st), 0) << link;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
  for (const std::string& name : test::ListHostFolder(dir_.Path())) {
    EXPECT_FALSE(name.starts_with("made")) << name;
  }
}

TEST_F(StorageTest, ReadOnlyOpenNeverCompacts) {
  TStgWriteOptions options;
  options.flags = stg::kPacked | stg::kAutoCompact;
  const std::string path = Make("ro.stg", options);
  const std::string before = test::ReadHostFile(path);
  TqvFileStg storage;
  ASSERT_EQ(storage.Open(path, "", true), StgResult::Ok);
  EXPECT_EQ(storage.Entries().size(), 5u);
  EXPECT_THROW(storage.Compact(), Exception);
  storage.Close();
  EXPECT_EQ(test::ReadHostFile(path), before);
}

TEST_F(StorageTest, WriterRejectsBadInput) {
  TMemoryStream out, content("x");
  TStgWriteOptions encrypted;
  encrypted.flags = stg::kEncrypted;
  EXPECT_THROW(TqvFileStgWriter(out, encrypted), Exception);
  TStgWriteOptions old;
  old.version = stg::kVersion10;
  old.extra = "x";
  EXPECT_THROW(TqvFileStgWriter(out, old), Exception);
  TStgWriteOptions future;
  future.version = 0x0102;
  EXPECT_THROW(TqvFileStgWriter(out, future), Exception);
  TqvFileStgWriter writer(out, {});
  EXPECT_THROW(writer.Add("", content), Exception);
  EXPECT_THROW(writer.Add(std::string(65, 'n'), content), Exception);
  writer.Add(std::string(64, 'n'), content);
  EXPECT_THROW(writer.Add(std::string(64, 'N'), content), Exception);
  TStgFileInfo info;
  info.id = 1;
  EXPECT_THROW(writer.Add("other", content, info), Exception);
}

// Damaged storages: every cut and a spread of flipped bytes give a code, never a crash.
TEST_F(StorageTest, DamagedFilesGiveCodes) {
  TStgWriteOptions options;
  options.flags = stg::kPacked | stg::kScrambled | stg::kEncrypted | stg::kProtected;
  options.password = "pw";
  const std::string path =
      Make("good.stg", options, {{"a.txt", test::SampleData(5000, 1)}, {"b.txt", "bb"}});
  const std::string good = test::ReadHostFile(path);
  const std::string damaged = dir_ / "bad.stg";
  auto run = [&](const std::string& bytes) {
    test::WriteHostFile(damaged, bytes);
    StgHandle h = nullptr;
    const uint16_t code = StgOpen(damaged, "pw", h);
    if (code != StgResult::Ok) {
      EXPECT_TRUE(code == StgResult::BadFormat || code == StgResult::WrongPassword) << code;
      return code;
    }
    for (int32_t id : {1, 2}) {
      const uint16_t r = StgExtract(h, id, dir_ / "out");
      EXPECT_TRUE(r == StgResult::Ok || r == StgResult::ExtractFailed || r == StgResult::NoSuchId);
      if (r != StgResult::Ok) {
        EXPECT_FALSE(test::HostExists(dir_ / "out"));
      }
      std::filesystem::remove(dir_ / "out");
    }
    StgClose(h);
    return code;
  };
  for (size_t cut = 0; cut < good.size(); cut += 97)
    run(good.substr(0, cut));
  for (size_t i = 0; i < good.size(); i += 13) {
    std::string bytes = good;
    bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    run(bytes);
  }

  struct Case {
    const char* what;
    int offset;  // from the start (>= 0) or from the directory (< 0: -1 the count)
    uint32_t value;
    uint16_t open;
    uint16_t extract;
  };
  TqvFileStg probe;
  ASSERT_EQ(probe.Open(path, "pw", true), StgResult::Ok);
  const int directory = probe.HeaderSize() + probe.DataSize();
  probe.Close();
  const Case cases[] = {
      {"data size past the end", 192, 0x7FFFFFF0u, StgResult::BadFormat, 0},
      {"negative data size", 192, 0xFFFFFFFFu, StgResult::BadFormat, 0},
      {"huge directory count", -1, 0x7FFFFFFFu ^ 0x27293633u, StgResult::BadFormat, 0},
      {"negative directory count", -1, 0xFFFFFFFFu, StgResult::BadFormat, 0},
      {"extra length past the end", 200, 0x10000000u, StgResult::BadFormat, 0},
      {"unknown version", 168, 0x0102u | (0x04u << 16) | (0x00u << 24), StgResult::BadFormat, 0},
      {"entry offset past the end", directory + 4 + 69, 0x7FFFFF00u, StgResult::Ok,
       StgResult::ExtractFailed},
      {"entry stored size huge", directory + 4 + 77, 0x7FFFFF00u, StgResult::Ok,
       StgResult::ExtractFailed},
  };
  for (const auto& c : cases) {
    std::string bytes = good;
    const size_t at = static_cast<size_t>(c.offset >= 0 ? c.offset : directory);
    if (c.offset >= directory) {
      // Directory fields are scrambled: write the scrambled value.
      uint8_t entry[145];
      std::memcpy(entry, bytes.data() + directory + 4, 145);
      TXORScrambler().Unscramble(entry, 145);
      StoreU32(entry + (c.offset - directory - 4), c.value);
      TXORScrambler().Scramble(entry, 145);
      std::memcpy(bytes.data() + directory + 4, entry, 145);
    } else {
      StoreU32(bytes.data() + at, c.value);
    }
    test::WriteHostFile(damaged, bytes);
    StgHandle h = nullptr;
    EXPECT_EQ(StgOpen(damaged, "pw", h), c.open) << c.what;
    if (h != nullptr) {
      EXPECT_EQ(StgExtract(h, 1, dir_ / "out"), c.extract) << c.what;
      StgClose(h);
    }
  }
}

}  // namespace
}  // namespace kx
