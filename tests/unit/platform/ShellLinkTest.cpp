// Shell links: the link object's setters, .lnk files written into the prefix, read back by our
// reader and by an independent one (lnkinfo), and the reader's handling of foreign and corrupt
// files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <ostream>

#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "platform/Files.h"
#include "platform/ShellLink.h"
#include "platform/posix/ShellLinkFile.h"
#include "support/FileLocker.h"
#include "support/LnkInfo.h"
#include "support/TestSupport.h"

namespace kx::os {
namespace {

using posix::DecodeShellLink;
using posix::EncodeShellLink;
using posix::ReadShellLinkFile;
using posix::ShellLinkData;
using test::ReadHostFile;
using test::WriteHostFile;

constexpr const char* kLinkPath = "C:\\Users\\User\\Desktop\\My App.lnk";

class ShellLinkTest : public test::PrefixTest {
 protected:
  // A link with every field set, saved at kLinkPath.
  bool SaveFullLink(const std::string& path = kLinkPath) {
    std::unique_ptr<ShellLink> link = ShellLink::Create();
    if (!link) return false;
    return link->SetArguments("-x \"C:\\a b\" <TempDir>") &&
           link->SetDescription("My App \xE9t\xE9") &&
           link->SetIconLocation("C:\\App\\app.ico", 3) && link->SetPath("C:\\App\\app.exe") &&
           link->SetWorkingDirectory("C:\\App") && link->SetHotkey(0x0641) && link->Save(path);
  }
};

TEST_F(ShellLinkTest, SavedLinkReadsBackWithEveryField) {
  ASSERT_TRUE(SaveFullLink());
  const ShellLinkData link = ReadShellLinkFile(kLinkPath);
  EXPECT_EQ(link.targetPath, "C:\\App\\app.exe");
  EXPECT_EQ(link.arguments, "-x \"C:\\a b\" <TempDir>");
  EXPECT_EQ(link.workingDirectory, "C:\\App");
  EXPECT_EQ(link.description, "My App \xE9t\xE9");
  EXPECT_EQ(link.iconPath, "C:\\App\\app.ico");
  EXPECT_EQ(link.iconIndex, 3);
  EXPECT_EQ(link.hotKey, 0x0641);
  EXPECT_EQ(link.showCommand, 1u);
  EXPECT_EQ(link.relativePath, "");
}

TEST_F(ShellLinkTest, WritesTheShellLinkHeader) {
  ASSERT_TRUE(SaveFullLink());
  const std::string bytes = ReadHostFile(Host(kLinkPath));
  ASSERT_GE(bytes.size(), 0x4Cu);
  EXPECT_EQ(LoadU32(bytes.data()), 0x4Cu);
  EXPECT_EQ(bytes.substr(4, 16), std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00"
                                             "\x00\x00\x46",
                                             16));
  using namespace posix::LinkFlag;
  EXPECT_EQ(LoadU32(bytes.data() + 0x14),
            HasLinkInfo | HasName | HasWorkingDir | HasArguments | HasIconLocation);
  EXPECT_EQ(LoadI32(bytes.data() + 0x38), 3);
  EXPECT_EQ(LoadU16(bytes.data() + 0x40), 0x0641);
  // The extra data ends with the terminal block.
  EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string(4, '\0'));
}

TEST_F(ShellLinkTest, RecordsWhatIsKnownOfAnExistingTarget) {
  WriteHostFile(Host("C:\\App\\app.exe"), std::string(1234, 'x'));
  ASSERT_TRUE(SetFileAttributes("C:\\App\\app.exe", FileAttr::Archive | FileAttr::ReadOnly));
  ASSERT_TRUE(SaveFullLink());
  const ShellLinkData link = ReadShellLinkFile(kLinkPath);
  EXPECT_EQ(link.fileSize, 1234u);
  EXPECT_EQ(link.fileAttributes, FileAttr::Archive | FileAttr::ReadOnly);
}

TEST_F(ShellLinkTest, EmptyFieldsAreLeftOut) {
  std::unique_ptr<ShellLink> link = ShellLink::Create();
  ASSERT_TRUE(link->SetPath("D:\\tool.exe"));
  ASSERT_TRUE(link->SetArguments(""));
  ASSERT_TRUE(link->Save("C:\\Users\\User\\SendTo\\Tool.lnk"));
  const std::string bytes = ReadHostFile(Host("C:\\Users\\User\\SendTo\\Tool.lnk"));
  EXPECT_EQ(LoadU32(bytes.data() + 0x14), posix::LinkFlag::HasLinkInfo);
  const ShellLinkData read = DecodeShellLink(bytes);
  EXPECT_EQ(read.targetPath, "D:\\tool.exe");
  EXPECT_EQ(read.arguments, "");

  // Without a target there is no LinkInfo either.
  std::unique_ptr<ShellLink> bare = ShellLink::Create();
  ASSERT_TRUE(bare->SetDescription("nothing"));
  ASSERT_TRUE(bare->Save("C:\\bare.lnk"));
  const std::string bareBytes = ReadHostFile(Host("C:\\bare.lnk"));
  EXPECT_EQ(LoadU32(bareBytes.data() + 0x14), posix::LinkFlag::HasName);
  EXPECT_EQ(DecodeShellLink(bareBytes).description, "nothing");
}

TEST_F(ShellLinkTest, SettersRefuseTextsTheLinkCannotHold) {
  std::unique_ptr<ShellLink> link = ShellLink::Create();
  const std::string longPath = "C:\\" + std::string(257, 'p');  // 260 characters
  EXPECT_TRUE(link->SetPath("C:\\" + std::string(256, 'p')));
  EXPECT_FALSE(link->SetPath(longPath));
  EXPECT_FALSE(link->SetWorkingDirectory(longPath));
  EXPECT_FALSE(link->SetIconLocation(longPath, 1));
  EXPECT_TRUE(link->SetArguments(std::string(0xFFFF, 'a')));
  EXPECT_FALSE(link->SetArguments(std::string(0x10000, 'a')));
  EXPECT_FALSE(link->SetDescription(std::string(0x10000, 'd')));
  // A refused value leaves the field as it was.
  ASSERT_TRUE(link->Save("C:\\long.lnk"));
  const ShellLinkData read = ReadShellLinkFile("C:\\long.lnk");
  EXPECT_EQ(read.targetPath, "C:\\" + std::string(256, 'p'));
  EXPECT_EQ(read.arguments.size(), 0xFFFFu);
  EXPECT_EQ(read.iconIndex, 0);
  EXPECT_EQ(read.description, "");
}

TEST_F(ShellLinkTest, SaveFailsWhenTheFileCannotBeWritten) {
  EXPECT_FALSE(SaveFullLink("C:\\No Such Folder\\x.lnk"));
  EXPECT_FALSE(SaveFullLink(""));
  // A read-only link file stays as it was.
  WriteHostFile(Host("C:\\ro.lnk"), "old");
  ASSERT_TRUE(SetFileAttributes("C:\\ro.lnk", FileAttr::ReadOnly));
  EXPECT_FALSE(SaveFullLink("C:\\ro.lnk"));
  EXPECT_EQ(ReadHostFile(Host("C:\\ro.lnk")), "old");
  // So does one that another process holds open.
  WriteHostFile(Host("C:\\busy.lnk"), "old");
  test::FileLocker locker(Host("C:\\busy.lnk"));
  EXPECT_FALSE(SaveFullLink("C:\\busy.lnk"));
  EXPECT_EQ(ReadHostFile(Host("C:\\busy.lnk")), "old");
}

TEST_F(ShellLinkTest, SaveReplacesAnExistingLink) {
  WriteHostFile(Host(kLinkPath), std::string(5000, 'z'));
  ASSERT_TRUE(SaveFullLink());
  EXPECT_EQ(ReadShellLinkFile(kLinkPath).targetPath, "C:\\App\\app.exe");
}

TEST_F(ShellLinkTest, IndependentReaderAcceptsOurLinks) {
  if (!test::HaveLnkInfo()) GTEST_SKIP() << "lnkinfo is missing";
  std::unique_ptr<ShellLink> link = ShellLink::Create();
  ASSERT_TRUE(link->SetArguments("-x \"C:\\a b\""));
  ASSERT_TRUE(link->SetDescription("My App"));
  ASSERT_TRUE(link->SetIconLocation("C:\\Program Files\\App\\app.ico", 2));
  ASSERT_TRUE(link->SetPath("C:\\Program Files\\App\\app.exe"));
  ASSERT_TRUE(link->SetWorkingDirectory("C:\\Program Files\\App"));
  ASSERT_TRUE(link->Save(kLinkPath));

  const std::map<std::string, std::string> info = test::RunLnkInfo(Host(kLinkPath));
  EXPECT_EQ(info.count("exit"), 0u) << "lnkinfo failed";
  const std::map<std::string, std::string> expected = {
      {"Local path", "C:\\Program Files\\App\\app.exe"},
      {"Command line arguments", "-x \"C:\\a b\""},
      {"Working directory", "C:\\Program Files\\App"},
      {"Description", "My App"},
      {"Icon location", "C:\\Program Files\\App\\app.ico"},
      {"Icon index", "2"},
      {"Drive type", "Fixed (3)"}};
  for (const auto& [key, value] : expected) {
    const auto found = info.find(key);
    ASSERT_NE(found, info.end()) << key;
    EXPECT_EQ(found->second, value) << key;
  }
}

// --- the reader on links it did not write

// A link as the Windows shell writes it: an ID list, LinkInfo with Unicode offsets and a
// network-free local path split into base and suffix, Unicode string data, an extra data block.
std::string ForeignLink() {
  std::string out;
  AppendU32(out, 0x4C);
  out.append("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
  using namespace posix::LinkFlag;
  AppendU32(out, HasLinkTargetIdList | HasLinkInfo | HasName | HasArguments | IsUnicode);
  AppendU32(out, 0x20);        // attributes
  out.append(24, '\0');        // times
  AppendU32(out, 77);          // size
  AppendU32(out, 0xFFFFFFFF);  // icon index -1
  AppendU32(out, 7);           // show minimised
  AppendU16(out, 0x0241);      // hot key
  out.append(10, '\0');
  // ID list: one item of 6 bytes (its size field included), then the terminator.
  AppendU16(out, 6 + 2);
  AppendU16(out, 6);
  out.append("\x1F\x50\0\0", 4);
  AppendU16(out, 0);
  // LinkInfo with a 0x24 header: ANSI fields say "WRONG", the Unicode ones win.
  std::string info;
  const std::string volume = std::string("\x11\0\0\0\3\0\0\0\0\0\0\0\x10\0\0\0\0", 17);
  const uint32_t volumeAt = 0x24;
  const uint32_t ansiBaseAt = volumeAt + 17;
  const uint32_t ansiSuffixAt = ansiBaseAt + 6;
  const uint32_t unicodeBaseAt = ansiSuffixAt + 6;
  const std::u16string base = u"C:\\Dir\u20AC";  // a character outside Latin-1
  const std::u16string suffix = u"file.txt";
  const uint32_t unicodeSuffixAt = unicodeBaseAt + static_cast<uint32_t>(base.size() + 1) * 2;
  const uint32_t size = unicodeSuffixAt + static_cast<uint32_t>(suffix.size() + 1) * 2;
  AppendU32(info, size);
  AppendU32(info, 0x24);
  AppendU32(info, 1);
  AppendU32(info, volumeAt);
  AppendU32(info, ansiBaseAt);
  AppendU32(info, 0);
  AppendU32(info, ansiSuffixAt);
  AppendU32(info, unicodeBaseAt);
  AppendU32(info, unicodeSuffixAt);
  info += volume;
  info.append("WRONG\0WRONG\0", 12);
  for (const std::u16string* s : {&base, &suffix}) {
    for (char16_t c : *s)
      AppendU16(info, c);
    AppendU16(info, 0);
  }
  out += info;
  // Unicode counted strings: a description with a surrogate pair, arguments.
  const std::u16string description = u"Caf\u00E9 \U0001F600!";
  AppendU16(out, static_cast<uint16_t>(description.size()));
  for (char16_t c : description)
    AppendU16(out, c);
  const std::u16string arguments = u"/q";
  AppendU16(out, static_cast<uint16_t>(arguments.size()));
  for (char16_t c : arguments)
    AppendU16(out, c);
  // An extra data block the reader skips, then the terminal block.
  AppendU32(out, 12);
  AppendU32(out, 0xA0000009);
  AppendU32(out, 0);
  AppendU32(out, 0);
  return out;
}

TEST(ShellLinkReader, ReadsLinksOfTheWindowsShell) {
  const ShellLinkData link = DecodeShellLink(ForeignLink());
  EXPECT_EQ(link.targetPath, "C:\\Dir?\\file.txt");
  EXPECT_EQ(link.description, "Caf\xE9 ?!");
  EXPECT_EQ(link.arguments, "/q");
  EXPECT_EQ(link.iconIndex, -1);
  EXPECT_EQ(link.showCommand, 7u);
  EXPECT_EQ(link.hotKey, 0x0241);
  EXPECT_EQ(link.fileAttributes, 0x20u);
  EXPECT_EQ(link.fileSize, 77u);
}

struct CorruptCase {
  const char* name;
  size_t at;  // offset of the bytes to change
  std::string bytes;
  size_t truncateTo;  // 0: keep the length
};

void PrintTo(const CorruptCase& c, std::ostream* out) {
  *out << c.name;
}

class ShellLinkCorrupt : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(ShellLinkCorrupt, IsRejectedWithTheOffset) {
  std::string link = ForeignLink();
  const CorruptCase& c = GetParam();
  link.replace(c.at, c.bytes.size(), c.bytes);
  if (c.truncateTo != 0) link.resize(c.truncateTo);
  try {
    DecodeShellLink(link);
    FAIL() << c.name << " was accepted";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Invalid shell link:"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("at offset"), std::string::npos) << e.what();
  }
}

// Offsets in ForeignLink: header 0x00-0x4B, ID list 0x4C-0x55, LinkInfo 0x56-0xB8 (0x63
// bytes), string data from 0xB9.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellLinkCorrupt,
    ::testing::Values(CorruptCase{"one byte", 0, "", 1}, CorruptCase{"short header", 0, "", 0x40},
                      CorruptCase{"header size", 0, "\x4D", 0},
                      CorruptCase{"class id", 4, "\x02", 0},
                      CorruptCase{"id list beyond the end", 0x4C, std::string("\xFF\x7F", 2), 0},
                      CorruptCase{"link info beyond the end", 0x56, std::string("\0\1\0\0", 4), 0},
                      CorruptCase{"link info too small", 0x56, std::string("\4\0\0\0", 4), 0},
                      CorruptCase{"volume id outside", 0x56 + 12, std::string("\xF0\0\0\0", 4), 0},
                      CorruptCase{"unicode path outside", 0x56 + 28, std::string("\xF0\0\0\0", 4),
                                  0},
                      CorruptCase{"string beyond the end", 0, "", 0x56 + 0x63 + 4},
                      CorruptCase{"truncated link info", 0, "", 0x56 + 0x30}),
    [](const ::testing::TestParamInfo<CorruptCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

TEST(ShellLinkReader, UnterminatedPathIsRejected) {
  // An ANSI local path that runs to the end of LinkInfo.
  ShellLinkData data;
  data.targetPath = "C:\\x";
  std::string link = EncodeShellLink(data);
  const size_t terminator = link.find(std::string("C:\\x\0", 5));
  ASSERT_NE(terminator, std::string::npos);
  link[terminator + 4] = 'y';  // path NUL
  link[terminator + 5] = 'y';  // suffix NUL, the last byte of LinkInfo
  EXPECT_THROW(DecodeShellLink(link), Exception);
}

TEST_F(ShellLinkTest, ReadingNamesTheFile) {
  WriteHostFile(Host("C:\\bad.lnk"), "not a link");
  try {
    ReadShellLinkFile("C:\\bad.lnk");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "C:\\bad.lnk: Invalid shell link: bad header size at offset 0");
  }
  EXPECT_THROW(ReadShellLinkFile("C:\\missing.lnk"), Exception);
}

}  // namespace
}  // namespace kx::os
