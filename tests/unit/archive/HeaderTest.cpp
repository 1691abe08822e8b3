// The archive header: the worked example byte for byte, round trips through the reader for every
// option bit and list, and the rejection of short and inconsistent archives.
#include <gtest/gtest.h>

#include "archive/ArchiveWriter.h"
#include "archive/kxHeader.h"
#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "base/Stream.h"
#include "base/StringList.h"
#include "streams/Unpack.h"
#include "support/ArchiveBuilder.h"
#include "support/TestSupport.h"

namespace kx {
namespace {

using test::ArchivePlan;
using test::BuildArchive;
using test::TestFile;

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values)
    bytes.push_back(static_cast<char>(v));
  return bytes;
}

TEST(ArchiveHeader, WritesTheWorkedExampleByteForByte) {
  ArchivePlan plan;
  plan.options = Option::UseDefaultFolder;
  plan.files = {{"a.txt", "abc", false, -1}};
  const std::string archive = BuildArchive(plan);
  const std::string expected =
      Bytes({0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x05, 0x00, 0x61, 0x2E, 0x74, 0x78,
             0x74, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00,
             0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  ASSERT_GE(archive.size(), expected.size());
  // Only the first 34 bytes are pinned byte for byte. The body closes the archive.
  EXPECT_EQ(archive.substr(0, 34), expected);
  // The three bytes of the file close the archive.
  EXPECT_EQ(archive.substr(archive.size() - 3), "abc");

  TMemoryStream stream(archive);
  TKXHeaderSL header;
  ASSERT_TRUE(header.LoadFromStream(stream));
  EXPECT_EQ(header.Options, Option::UseDefaultFolder);
  EXPECT_EQ(header.CheckLength, 0);
  ASSERT_EQ(header.FileCount(), 1);
  const TFileInfo& f = header.File(0);
  EXPECT_EQ(f.FileName, "a.txt");
  EXPECT_FALSE(f.Packed);
  EXPECT_EQ(f.FileSize, 3u);
  EXPECT_EQ(f.EncryptedLength, 0u);
  EXPECT_EQ(f.StoredSize, 3u);
  EXPECT_EQ(f.FolderIndex, -1);
  EXPECT_EQ(header.TempFolderIndex, -1);
  EXPECT_EQ(header.SetupInfIndex, -1);
}

TEST(ArchiveHeader, AnEmptyArchiveWithAOneLineTableReads) {
  ArchivePlan plan;
  plan.messages = {"only"};
  TMemoryStream stream(BuildArchive(plan));
  TKXHeaderSL header;
  ASSERT_TRUE(header.LoadFromStream(stream));
  EXPECT_EQ(header.Options, 0);
  EXPECT_EQ(header.FileCount(), 0);
  // The one message is read back with a CRLF after it, and nothing follows the table.
  EXPECT_EQ(ReadLengthPrefixedString(stream), "only\r\n");
  EXPECT_EQ(stream.Position(), stream.Size());
}

class ArchiveRoundTrip : public test::PrefixTest {};

void FillLists(TKXHeaderSL& h) {
  // The same function fills both the header that gets written and the expected values, so both
  // sides share one definition.
  h.TempFolderIndex = 1;
  h.SetupInfIndex = 0;
  h.DefaultFolder = "<ProgramFilesDir>\\App";
  h.Command = "<ProgramFilesDir>\\App\\run.exe";
  h.CommandParams = "/quiet \"x y\"";
  h.Folders = {"C:\\Apps\\One", "C:\\Temp\\Two"};
  h.PreviousProducts = {"<ProductName> 1.0", "Old Tool"};
  // Bits 31 and 0 are set. RecordsFolder never records folder 31, whatever the mask.
  h.UninstallFolderMask = 0x80000001;
  h.UninstallInfoFolder = "<ProgramFilesDir>\\App";
  h.UninstallIcon = "C:\\Apps\\One\\app.ico,0";
  h.AfterUninstallProgram = "<WindowsDir>\\notepad.exe";
  h.AfterUninstallParams = "bye.txt";
  h.ComponentNames = {"Runtime", "Fonts"};
  h.ComponentManifest = {"[Runtime]", "WebAddress=http://127.0.0.1/rt.stg", "", "[Fonts]"};
}

TEST_F(ArchiveRoundTrip, EveryOptionBitAndListSurvivesTheReader) {
  const std::vector<TestFile> files = {{"setup.inf", "[HKEY_LOCAL_MACHINE]\r\n", true, 1},
                                       {"empty.bin", "", true, 0},
                                       {"stored.txt", "stored bytes", false, -1},
                                       {"big.dat", std::string(200000, 'z') + "end", true, 0}};
  std::vector<uint16_t> words;
  // Each option bit is tried on its own, then Option::All, each with and without a password: 2 ×
  // (bits + 1) archives.
  for (const OptionName& option : kOptionNames)
    words.push_back(option.bit);
  words.push_back(Option::All);
  for (uint16_t options : words) {
    for (const std::string password : {"", "s3cret"}) {
      SCOPED_TRACE(testing::Message()
                   << "options 0x" << std::hex << options << " password '" << password << "'");
      ArchivePlan plan;
      plan.options = options;
      plan.password = password;
      plan.files = files;
      plan.settings = FillLists;
      TMemoryStream stream(BuildArchive(plan));

      TKXHeaderSL header;
      ASSERT_TRUE(header.LoadFromStream(stream));
      // Setting a password adds PasswordProtected to whatever options were asked for.
      EXPECT_EQ(header.Options, password.empty()
                                    ? options
                                    : static_cast<uint16_t>(options | Option::PasswordProtected));
      TKXHeaderSL expected;
      FillLists(expected);
      EXPECT_EQ(header.TempFolderIndex, 1);
      EXPECT_EQ(header.SetupInfIndex, 0);
      EXPECT_EQ(header.DefaultFolder, expected.DefaultFolder);
      EXPECT_EQ(header.Command, expected.Command);
      EXPECT_EQ(header.CommandParams, expected.CommandParams);
      EXPECT_EQ(header.Folders.Lines(), expected.Folders.Lines());
      EXPECT_EQ(header.FolderCount, 2);
      EXPECT_EQ(header.PreviousProducts.Lines(), expected.PreviousProducts.Lines());
      EXPECT_EQ(header.PreviousProductCount, 2);
      EXPECT_EQ(header.UninstallFolderMask, 0x80000001u);
      EXPECT_EQ(header.UninstallInfoFolder, expected.UninstallInfoFolder);
      EXPECT_EQ(header.UninstallIcon, expected.UninstallIcon);
      EXPECT_EQ(header.AfterUninstallProgram, expected.AfterUninstallProgram);
      EXPECT_EQ(header.AfterUninstallParams, expected.AfterUninstallParams);
      EXPECT_EQ(header.ComponentNames.Lines(), expected.ComponentNames.Lines());
      EXPECT_EQ(header.ComponentManifest.Lines(), expected.ComponentManifest.Lines());
      // The message table follows the header, and the bodies follow the table.
      EXPECT_EQ(ReadLengthPrefixedString(stream).substr(0, 10), "Test Setup");

      ASSERT_EQ(header.FileCount(), static_cast<int>(files.size()));
      for (size_t i = 0; i < files.size(); ++i) {
        const TFileInfo& info = header.File(static_cast<int>(i));
        EXPECT_EQ(info.FileName, files[i].name);
        EXPECT_EQ(info.Packed, files[i].pack);
        EXPECT_EQ(info.FileSize, files[i].data.size());
        EXPECT_EQ(info.FolderIndex, files[i].folder);
        if (password.empty()) {
          EXPECT_EQ(info.EncryptedLength, 0u);
        } else {
          // An encrypted body is stored in whole 8-byte blocks. For example, 1001 bytes round up
          // to (1001 + 7) / 8 × 8 = 1008.
          EXPECT_EQ(info.StoredSize, (info.EncryptedLength + 7) / 8 * 8);
        }
        TMemoryStream body;
        // Bodies follow one another in file order, each exactly StoredSize bytes. The position
        // check after the loop shows nothing is left over.
        body.LoadFrom(stream, info.StoredSize);
        TMemoryStream out;
        UnpackStream(body, out, password, info);
        EXPECT_EQ(out.Bytes(), files[i].data) << files[i].name;
      }
      EXPECT_EQ(stream.Position(), stream.Size());
    }
  }
}

// The reader reaches no registry: folder macros are expanded by the setup when it uses a folder.
TEST_F(ArchiveRoundTrip, FolderEntriesAreKeptAsStored) {
  ArchivePlan plan;
  plan.settings = [](TKXHeaderSL& h) {
    h.Folders = {"<TempDir>", "<ProgramFilesDir>\\App", "<ProductName>"};
    h.DefaultFolder = "<ProgramFilesDir>";
  };
  TMemoryStream stream(BuildArchive(plan));
  TKXHeaderSL header;
  ASSERT_TRUE(header.LoadFromStream(stream));
  EXPECT_EQ(header.Folders.Lines(),
            (std::vector<std::string>{"<TempDir>", "<ProgramFilesDir>\\App", "<ProductName>"}));
  EXPECT_EQ(header.DefaultFolder, "<ProgramFilesDir>");
}

TEST(ArchiveHeader, APasswordOfOneThousandAndOneCompressedBytesIsStoredInWholeBlocks) {
  // Stored bytes that do not compress: the stored length is the file length.
  ArchivePlan plan;
  plan.password = "pw";
  std::string data(1001, '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>((i * 7919 + 13) % 251);
  plan.files = {{"f.bin", data, false, -1}};
  TMemoryStream stream(BuildArchive(plan));
  TKXHeaderSL header;
  ASSERT_TRUE(header.LoadFromStream(stream));
  EXPECT_EQ(header.File(0).EncryptedLength, 1001u);
  EXPECT_EQ(header.File(0).StoredSize, 1008u);
}

TEST(ArchiveHeader, OnlyFoldersZeroToThirtyAreRecordedForUninstall) {
  TKXHeaderSL header;
  header.UninstallFolderMask = 0xFFFFFFFF;
  // Index 31 and anything past it or below 0 are never recorded, even with every mask bit set.
  for (int index : {-1, 31, 32, 33, 1000})
    EXPECT_FALSE(header.RecordsFolder(index)) << index;
  for (int index : {0, 1, 30})
    EXPECT_TRUE(header.RecordsFolder(index)) << index;
  header.UninstallFolderMask = 0x00000004;
  EXPECT_TRUE(header.RecordsFolder(2));
  EXPECT_FALSE(header.RecordsFolder(1));
}

// An archive with something in every field, password and two files.
std::string FullArchive() {
  ArchivePlan plan;
  plan.password = "pw";
  plan.settings = FillLists;
  plan.files = {{"one.txt", "1", true, 0}, {"two.txt", "22", false, -1}};
  return BuildArchive(plan);
}

// Where the message table ends (the bodies follow).
size_t TableEnd(const std::string& archive) {
  TMemoryStream stream(archive);
  TKXHeaderSL header;
  EXPECT_TRUE(header.LoadFromStream(stream));
  // Reading the table string past the header leaves the position where the bodies begin.
  ReadLengthPrefixedString(stream);
  return static_cast<size_t>(stream.Position());
}

TEST(ArchiveHeader, EveryTruncationBeforeTheBodiesIsRejected) {
  const std::string archive = FullArchive();
  const size_t end = TableEnd(archive);
  // Every cut shorter than header plus table must fail, either in LoadFromStream or by a throw
  // from the table read.
  for (size_t length = 0; length < end; ++length) {
    TMemoryStream stream(archive.substr(0, length));
    TKXHeaderSL header;
    bool complete = header.LoadFromStream(stream);
    if (complete) {
      try {
        ReadLengthPrefixedString(stream);
      } catch (const std::exception&) {
        complete = false;
      }
    }
    EXPECT_FALSE(complete) << "cut at " << length << " of " << end;
  }
}

TEST(ArchiveHeader, RejectsCheckLengthsOutsideTheBlock) {
  // Each length is written as signed 16 bits at offset 2. The 400 zero bytes after it mean a
  // failure cannot come from the input simply being short.
  for (int16_t length : {-1, -128, 129, 0x7FFF}) {
    std::string archive = Bytes({0, 0, 0, 0});
    StoreU16(archive.data() + 2, static_cast<uint16_t>(length));
    archive += std::string(400, '\0');
    TMemoryStream stream(archive);
    TKXHeaderSL header;
    EXPECT_FALSE(header.LoadFromStream(stream)) << length;
  }
}

TEST(ArchiveHeader, RejectsCountsThatCannotFitBeforeReadingThem) {
  // Offsets into an archive without password, files or lists.
  ArchivePlan plan;
  const std::string plain = BuildArchive(plan);
  const size_t fileCount = 4;
  // The offsets come out as: file count at 4, folder count at 16, previous-product count at 20,
  // component count at 36, manifest line count at 38. Two-byte fields get 0x7FFF, four-byte ones
  // 0x7FFFFFFF.
  const size_t folderCount = 6 + 2 + 2 + 2 + 2 + 2;  // indices and three empty texts
  const size_t productCount = folderCount + 4;
  const size_t componentCount = productCount + 4 + 4 + 2 * 4;
  const std::pair<const char*, std::pair<size_t, int>> cases[] = {
      {"file count", {fileCount, 2}},
      {"folder count", {folderCount, 4}},
      {"previous-product count", {productCount, 4}},
      {"component count", {componentCount, 2}},
      {"manifest line count", {componentCount + 2, 2}},
  };
  for (const auto& [what, where] : cases) {
    std::string archive = plain;
    if (where.second == 2) {
      StoreU16(archive.data() + where.first, 0x7FFF);
    } else {
      StoreU32(archive.data() + where.first, 0x7FFFFFFF);
    }
    TMemoryStream stream(archive);
    TKXHeaderSL header;
    EXPECT_FALSE(header.LoadFromStream(stream)) << what;
    // The count is refused before any folder lines are read, so the list stays empty.
    EXPECT_EQ(header.Folders.Count(), 0) << what;
  }
  // Negative counts read as no entries.
  std::string archive = plain;
  // 0xFFFFFFFF reads as -1 and 0x80000000 as the most negative 32-bit value. Both load, give no
  // entries, and FolderCount keeps the raw -1.
  StoreU32(archive.data() + folderCount, 0xFFFFFFFF);
  StoreU32(archive.data() + productCount, 0x80000000);
  TMemoryStream stream(archive);
  TKXHeaderSL header;
  EXPECT_TRUE(header.LoadFromStream(stream));
  EXPECT_EQ(header.FolderCount, -1);
  EXPECT_EQ(header.Folders.Count(), 0);
  EXPECT_EQ(header.PreviousProducts.Count(), 0);
}

TEST(ArchiveWriter, RefusesWhatTheFormatCannotHold) {
  TMemoryStream spool;
  TArchiveWriter writer(spool);
  // A 70000-byte message table, a 128-character password, a password set after a file was added,
  // and a 70000-character default folder are each refused. The last is only caught when WriteTo
  // runs.
  EXPECT_THROW(writer.SetMessages(TStringList{std::string(70000, 'm')}), Exception);
  EXPECT_THROW(writer.SetPassword(std::string(128, 'p')), Exception);
  TMemoryStream source(std::string("x"));
  writer.AddFile("x", source, true, -1);
  EXPECT_THROW(writer.SetPassword("late"), Exception);
  writer.Header().DefaultFolder = std::string(70000, 'd');
  TMemoryStream out;
  EXPECT_THROW(writer.WriteTo(out), Exception);
}

}  // namespace
}  // namespace kx
