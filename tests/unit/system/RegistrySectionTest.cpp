// Registry sections of setup INFs run on a prefix: writes of every type, deletions, the records
// for the uninstaller, the errors that end a run and the INF reading rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "ActionsTestSupport.h"
#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "system/qvINFFiles.h"
#include "system/riVadivuInt.h"

namespace kx {
namespace {

using namespace std::string_literals;
using os::RootKey;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RegistrySectionTest : public test::ActionsTest {
 protected:
  // Runs an HKEY_LOCAL_MACHINE section of the given lines, recording into recorder_.
  bool RunLines(const std::string& lines) {
    // The recorder is set before every run so that -(uk) and -(uv) lines record into recorder_. A
    // test that never calls RunLines or sets it runs without one.
    inf_.Recorder = &recorder_;
    // Every line goes into a single HKEY_LOCAL_MACHINE section with CRLF line ends. The section
    // header is what picks the root key for its lines.
    return inf_.Execute(WriteInf("[HKEY_LOCAL_MACHINE]\r\n" + lines));
  }
  bool RunLine(const std::string& line) { return RunLines(line + "\r\n"); }
  static void MakeKey(RootKey root, const std::string& path) {
    // An ASSERT inside a void helper returns only from the helper. The test is marked failed but
    // keeps running after a setup failure.
    ASSERT_TRUE(os::RegKey::Create(root, path).has_value()) << path;
  }
  static void SetString(RootKey root, const std::string& path, const std::string& name,
                        const std::string& value) {
    auto key = os::RegKey::Create(root, path);
    // The trailing '\0' is added so the stored REG_SZ data carries its terminator, like values
    // written by the code under test.
    ASSERT_TRUE(key && key->Set(name, os::RegType::Sz, value + '\0')) << path;
  }
  // The message of the error a line raises; empty when it raises none.
  std::string ErrorOf(const std::string& line) {
    // Only Exception is caught here. Any other exception type leaves the helper and fails the
    // test. A line that makes Execute return false without throwing also gives an empty message.
    try {
      RunLine(line);
    } catch (const Exception& e) {
      return e.what();
    }
    return {};
  }

  TSetupInfFile inf_;
  TUninstallINF recorder_;
};

// Three sections write into three roots. <SystemDir>, <ProgramFilesDir> and <TempDir> are replaced
// by folder paths, while the unknown <ProductName> stays as literal text. Since "<TempDir>log.txt"
// becomes "...\\Temp\\log.txt", the TempDir expansion must end in a backslash.
TEST_F(RegistrySectionTest, WritesStringsWithFolderMacrosIntoEachRoot) {
  ASSERT_TRUE(
      inf_.Execute(WriteInf("[HKEY_CLASSES_ROOT]\r\n"
                            "CLSID\\{X}\\InProcServer32=<SystemDir>\\srv.dll\r\n"
                            "[HKEY_LOCAL_MACHINE]\r\n"
                            "Software\\Vendor\\App:Path=<ProgramFilesDir>\\App\r\n"
                            "Software\\Vendor\\App:Drive:=C:\\x\r\n"
                            "[HKEY_CURRENT_USER]\r\n"
                            "Software\\Vendor\\App:Unknown=<ProductName> <TempDir>log.txt\r\n")));
  EXPECT_EQ(QueryString(RootKey::ClassesRoot, "CLSID\\{X}\\InProcServer32", ""),
            "C:\\Windows\\System32\\srv.dll");
  EXPECT_EQ(QueryString(RootKey::LocalMachine, "Software\\Vendor\\App", "Path"),
            "C:\\Program Files\\App");
  // The value name ends at the first "=", so "Drive:" is a name here.
  EXPECT_EQ(QueryString(RootKey::LocalMachine, "Software\\Vendor\\App", "Drive:"), "C:\\x");
  EXPECT_EQ(QueryString(RootKey::CurrentUser, "Software\\Vendor\\App", "Unknown"),
            "<ProductName> C:\\Windows\\Temp\\log.txt");
}

// "Software\\B=C:\\x" splits at its colon into key "Software\\B=C" and name "\\x" with no "=". The
// line does not parse, so the run fails and Software\B is never created.
TEST_F(RegistrySectionTest, DefaultValueWithADrivePathNeedsAnEmptyValueName) {
  EXPECT_TRUE(RunLine("Software\\A:=C:\\x"));
  EXPECT_EQ(QueryString(RootKey::LocalMachine, "Software\\A", ""), "C:\\x");
  EXPECT_FALSE(RunLine("Software\\B=C:\\x"));
  EXPECT_FALSE(KeyExists(RootKey::LocalMachine, "Software\\B"));
}

// --- binary values

struct BinaryCase {
  const char* name;
  std::string data;
  std::string bytes;
};

void PrintTo(const BinaryCase& c, std::ostream* os) {
  *os << c.name;
}

class BinaryValueTest : public RegistrySectionTest,
                        public ::testing::WithParamInterface<BinaryCase> {};

// Each HEX item is kept as one byte, its low byte only: "1ff" is 0x1FF, which is stored as 0xFF.
TEST_P(BinaryValueTest, WritesTheLowByteOfEachItem) {
  ASSERT_TRUE(RunLine("Software\\A:Bin=HEX:" + GetParam().data));
  const std::optional<os::RegValue> value = Query(RootKey::LocalMachine, "Software\\A", "Bin");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, os::RegType::Binary);
  EXPECT_EQ(value->data, GetParam().bytes);
}

// Items are split at commas and at blanks, and each item is read as hex by putting "$" in front of
// it. "Ab" becomes "$Ab", which is 0xAB. A trailing comma adds no item.
const BinaryCase kBinaryCases[] = {
    {"Commas", "01,2,ff", "\x01\x02\xFF"s},
    {"LowByteOnly", "1ff", "\xFF"s},
    {"Nothing", "", ""s},
    {"Blanks", "01 02  0A", "\x01\x02\x0A"s},
    {"BlanksAroundCommas", "01 , 02\t,03", "\x01\x02\x03"s},
    {"TrailingComma", "7f,", "\x7F"s},
    {"Zeros", "0,00", "\x00\x00"s},
    {"DollarIsAddedNotExpected", "Ab,cD", "\xAB\xCD"s},
};

INSTANTIATE_TEST_SUITE_P(Items, BinaryValueTest, ::testing::ValuesIn(kBinaryCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadItemCase {
  const char* name;
  std::string data;
  std::string tried;
};

void PrintTo(const BadItemCase& c, std::ostream* os) {
  *os << c.name;
}

class BadBinaryItemTest : public RegistrySectionTest,
                          public ::testing::WithParamInterface<BadItemCase> {};

// The message quotes the text that was tried, "$" included. The key marked -(uk) is neither
// created nor recorded. Every item is therefore checked before anything is written.
TEST_P(BadBinaryItemTest, RaisesWithTheTextTriedAndCreatesNothing) {
  EXPECT_EQ(ErrorOf("-(uk)Software\\Bad:Bin=HEX:" + GetParam().data),
            "'" + GetParam().tried + "' is not a valid integer value");
  EXPECT_FALSE(KeyExists(RootKey::LocalMachine, "Software\\Bad"));
  EXPECT_THAT(recorder_.RegistryKeyList.Lines(), IsEmpty());
}

// An empty item, from a leading or doubled comma, is tried as a bare "$" and fails. "-1" fails
// here even though DWORD data accepts it. Nine hex digits, as in "$123456789", do not fit in 32
// bits and fail as well.
const BadItemCase kBadItemCases[] = {
    {"LeadingComma", ",01", "$"},
    {"TwoCommas", "01,,02", "$"},
    {"NotHex", "01,zz", "$zz"},
    {"Signed", "-1", "$-1"},
    {"MoreThan32Bits", "123456789", "$123456789"},
};

INSTANTIATE_TEST_SUITE_P(Items, BadBinaryItemTest, ::testing::ValuesIn(kBadItemCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ProcessRegistryLine is called directly, bypassing the INF reader. items(n) builds n
// blank-separated items whose values run 0 to 9 and then repeat. Exactly kBinaryBufferSize items
// are accepted. One more item fails, with or without a trailing comma, and under either marker it
// creates no key and records nothing.
TEST_F(RegistrySectionTest, BinaryValueFillsTheWholeBufferButNeverMore) {
  // Too long for a value the profile reads (1,023 bytes): given as a rebuilt line directly.
  const auto items = [](size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
      text += (i ? " " : "") + std::to_string(i % 10);
    return text;
  };
  inf_.Recorder = &recorder_;
  const size_t full = TSetupInfFile::kBinaryBufferSize;
  ASSERT_TRUE(inf_.ProcessRegistryLine("HKEY_LOCAL_MACHINE", RootKey::LocalMachine,
                                       "Software\\Full:Bin=HEX:" + items(full)));
  const std::optional<os::RegValue> value = Query(RootKey::LocalMachine, "Software\\Full", "Bin");
  ASSERT_TRUE(value);
  ASSERT_EQ(value->data.size(), full);
  EXPECT_EQ(value->data[0], '\0');
  // Each digit is parsed as hex, so the byte holds the digit's value, not its character code: item
  // "7" is byte 0x07.
  EXPECT_EQ(value->data[full - 1], static_cast<char>((full - 1) % 10));

  EXPECT_FALSE(inf_.ProcessRegistryLine("HKEY_LOCAL_MACHINE", RootKey::LocalMachine,
                                        "-(uv)Software\\Over:Bin=HEX:" + items(full + 1)));
  EXPECT_FALSE(inf_.ProcessRegistryLine("HKEY_LOCAL_MACHINE", RootKey::LocalMachine,
                                        "-(uk)Software\\Over:Bin=HEX:" + items(full + 1) + ","));
  EXPECT_FALSE(KeyExists(RootKey::LocalMachine, "Software\\Over"));
  EXPECT_THAT(recorder_.RegistryKeyList.Lines(), IsEmpty());
  EXPECT_THAT(recorder_.RegistryValueList.Lines(), IsEmpty());
}

// --- numbers

struct NumberCase {
  const char* name;
  std::string data;
  uint32_t value;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << c.name;
}

class NumberValueTest : public RegistrySectionTest,
                        public ::testing::WithParamInterface<NumberCase> {};

// DWORD data is stored as exactly four bytes, and LoadU32 reads them as a little-endian value.
TEST_P(NumberValueTest, WritesADword) {
  ASSERT_TRUE(RunLine("Software\\A:N=DWORD:" + GetParam().data));
  const std::optional<os::RegValue> value = Query(RootKey::LocalMachine, "Software\\A", "N");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, os::RegType::Dword);
  ASSERT_EQ(value->data.size(), 4u);
  EXPECT_EQ(LoadU32(value->data.data()), GetParam().value);
}

// Decimal data must lie in the signed 32-bit range, and negatives are stored as two's complement:
// -1 gives 0xFFFFFFFF and -2147483648 gives 0x80000000. A "$" prefix marks hex and allows all 32
// bits. A leading "+" is accepted.
const NumberCase kNumberCases[] = {
    {"MinusOne", "-1", 0xFFFFFFFFu},
    {"DollarHex", "$10", 16},
    {"LargestDecimal", "2147483647", 0x7FFFFFFFu},
    {"SmallestDecimal", "-2147483648", 0x80000000u},
    {"AllBitsInHex", "$FFFFFFFF", 0xFFFFFFFFu},
    {"PlusSign", "+5", 5},
};

INSTANTIATE_TEST_SUITE_P(Numbers, NumberValueTest, ::testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "0x10" fails because "$" is the only hex prefix accepted. "2147483648" is one more than the
// largest decimal accepted. Empty data also raises, and its message quotes ''.
TEST_F(RegistrySectionTest, NumberThatCannotBeReadRaisesWithItsText) {
  for (const std::string data : {"0x10", "2147483648", "1.5", "ten"}) {
    EXPECT_EQ(ErrorOf("Software\\A:N=DWORD:" + data),
              "'" + data + "' is not a valid integer value");
  }
  EXPECT_EQ(ErrorOf("Software\\A:N=DWORD:"), "'' is not a valid integer value");
}

// The exception from the second line leaves Execute. The first line's value stays written, and the
// third line never runs.
TEST_F(RegistrySectionTest, ErrorsLeaveTheRunAndKeepWhatWasDone) {
  EXPECT_THROW(RunLines("Software\\Done:V=1\r\n"
                        "Software\\A:N=DWORD:x\r\n"
                        "Software\\Never:V=1\r\n"),
               Exception);
  EXPECT_EQ(QueryString(RootKey::LocalMachine, "Software\\Done", "V"), "1");
  EXPECT_FALSE(KeyExists(RootKey::LocalMachine, "Software\\Never"));
}

TEST_F(RegistrySectionTest, FailedWriteRaisesWithTheValueName) {
  // Key names are at most 255 characters: the key cannot be created and the write fails.
  EXPECT_EQ(ErrorOf("Software\\" + std::string(300, 'k') + ":Value=x"),
            "Failed to set data for 'Value'");
  // A line with no colon writes the default value, whose name is empty, so the message quotes ''.
  EXPECT_EQ(ErrorOf("Software\\" + std::string(300, 'k') + "=x"), "Failed to set data for ''");
}

// --- deletions

TEST_F(RegistrySectionTest, DeleteKeyRemovesTheWholeSubtreeWhenItHasAValue) {
  // Software\Gone gets a subtree three levels deep, with a value on its middle key. The deletion
  // below must remove all of it.
  MakeKey(RootKey::LocalMachine, "Software\\Gone\\Sub\\Deeper");
  SetString(RootKey::LocalMachine, "Software\\Gone\\Sub", "V", "x");
  MakeKey(RootKey::LocalMachine, "Software\\Kept");

  // A line with an empty value is dropped by the reader and never runs.
  EXPECT_TRUE(RunLine("-(dk)Software\\Gone="));
  // The line dropped by the reader leaves the whole subtree in place.
  EXPECT_TRUE(KeyExists(RootKey::LocalMachine, "Software\\Gone\\Sub\\Deeper"));

  // A -(dk) line needs a non-empty value to run at all. Deleting a key that does not exist is not
  // an error, so the run still succeeds.
  EXPECT_TRUE(RunLines("-(dk)Software\\Gone=1\r\n-(dk)Software\\Missing=1\r\n"));
  EXPECT_FALSE(KeyExists(RootKey::LocalMachine, "Software\\Gone"));
  EXPECT_TRUE(KeyExists(RootKey::LocalMachine, "Software\\Kept"));
  EXPECT_FALSE(KeyExists(RootKey::LocalMachine, "Software\\Missing"));
}

// A -(dv) line deletes only the named value. A missing value or a missing key lets the run
// succeed, and the missing key is not created.
TEST_F(RegistrySectionTest, DeleteValueRemovesOnlyTheNamedValue) {
  SetString(RootKey::LocalMachine, "Software\\A", "Gone", "x");
  SetString(RootKey::LocalMachine, "Software\\A", "Kept", "y");
  SetString(RootKey::LocalMachine, "Software\\A", "", "default");
  EXPECT_TRUE(
      RunLines("-(dv)Software\\A:Gone=1\r\n"
               "-(dv)Software\\A:Missing=1\r\n"
               "-(dv)Software\\NoKey:Gone=1\r\n"));
  EXPECT_FALSE(Query(RootKey::LocalMachine, "Software\\A", "Gone"));
  EXPECT_EQ(QueryString(RootKey::LocalMachine, "Software\\A", "Kept"), "y");
  EXPECT_FALSE(KeyExists(RootKey::LocalMachine, "Software\\NoKey"));

  // "key:=" names the empty value name, so this line deletes the default value and keeps the
  // others.
  EXPECT_TRUE(RunLine("-(dv)Software\\A:=1"));
  EXPECT_FALSE(Query(RootKey::LocalMachine, "Software\\A", ""));
  EXPECT_EQ(QueryString(RootKey::LocalMachine, "Software\\A", "Kept"), "y");
}

// --- records for the uninstaller

TEST_F(RegistrySectionTest, UninstallKeyRecordsTheNewKeyAndItsMissingAncestorsDeepestFirst) {
  // Software exists beforehand, so only A\B and A are new. They are recorded deepest first, each
  // prefixed with the section's root name.
  MakeKey(RootKey::LocalMachine, "Software");
  ASSERT_TRUE(RunLine("-(uk)Software\\A\\B:V=x"));
  EXPECT_THAT(recorder_.RegistryKeyList.Lines(),
              ElementsAre("HKEY_LOCAL_MACHINE\\Software\\A\\B", "HKEY_LOCAL_MACHINE\\Software\\A"));
  EXPECT_EQ(QueryString(RootKey::LocalMachine, "Software\\A\\B", "V"), "x");

  // An existing key records nothing more.
  ASSERT_TRUE(RunLine("-(uk)Software\\A\\B:W=y"));
  // The count stays at 2 because the second line's key already existed.
  EXPECT_EQ(recorder_.RegistryKeyList.Count(), 2);
}

// Nothing under Top exists, so every new level up to Top is recorded, while the root itself is
// not. ":=DWORD:1" also shows typed data reaching the default value.
TEST_F(RegistrySectionTest, UninstallKeyRecordsUpToTheRootWhenNothingExists) {
  inf_.Recorder = &recorder_;
  ASSERT_TRUE(inf_.Execute(WriteInf("[HKEY_CURRENT_USER]\r\n-(uk)Top\\Mid:=DWORD:1\r\n")));
  EXPECT_THAT(recorder_.RegistryKeyList.Lines(),
              ElementsAre("HKEY_CURRENT_USER\\Top\\Mid", "HKEY_CURRENT_USER\\Top"));
}

// Each -(uv) line adds "ROOT\\path=name" to the value list, for both the overwritten value and the
// new one. The key list stays empty.
TEST_F(RegistrySectionTest, UninstallValueIsRecordedWhetherOrNotItExisted) {
  SetString(RootKey::LocalMachine, "Software\\A", "Old", "before");
  ASSERT_TRUE(RunLines("-(uv)Software\\A:Old=after\r\n-(uv)Software\\A:New=x\r\n"));
  EXPECT_THAT(
      recorder_.RegistryValueList.Lines(),
      ElementsAre("HKEY_LOCAL_MACHINE\\Software\\A=Old", "HKEY_LOCAL_MACHINE\\Software\\A=New"));
  EXPECT_THAT(recorder_.RegistryKeyList.Lines(), IsEmpty());
  EXPECT_EQ(QueryString(RootKey::LocalMachine, "Software\\A", "Old"), "after");
}

// Execute is called without setting inf_.Recorder, so the markers still write their values but
// nothing reaches recorder_.
TEST_F(RegistrySectionTest, WithoutRecorderNothingIsRecordedButEverythingIsWritten) {
  ASSERT_TRUE(
      inf_.Execute(WriteInf("[HKEY_LOCAL_MACHINE]\r\n-(uk)Software\\A:V=x\r\n"
                            "-(uv)Software\\B:V=y\r\n")));
  EXPECT_EQ(QueryString(RootKey::LocalMachine, "Software\\A", "V"), "x");
  EXPECT_EQ(QueryString(RootKey::LocalMachine, "Software\\B", "V"), "y");
  EXPECT_THAT(recorder_.RegistryKeyList.Lines(), IsEmpty());
  EXPECT_THAT(recorder_.RegistryValueList.Lines(), IsEmpty());
}

// --- how the INF is read and run

TEST_F(RegistrySectionTest, LineThatDoesNotParseEndsTheSectionAndTheRun) {
  inf_.Recorder = &recorder_;
  EXPECT_FALSE(
      inf_.Execute(WriteInf("[HKEY_LOCAL_MACHINE]\r\n"
                            "Software\\Before:V=1\r\n"
                            "Software\\Bad=C:\\path\r\n"
                            "Software\\After:V=1\r\n"
                            "[HKEY_CURRENT_USER]\r\n"
                            "Software\\Later:V=1\r\n"
                            "[ShellLinks.Desktop]\r\n"
                            "Never=C:\\App\\app.exe\r\n")));
  EXPECT_TRUE(KeyExists(RootKey::LocalMachine, "Software\\Before"));
  EXPECT_FALSE(KeyExists(RootKey::LocalMachine, "Software\\After"));
  EXPECT_FALSE(KeyExists(RootKey::CurrentUser, "Software\\Later"));
  EXPECT_FALSE(Exists("C:\\Users\\User\\Desktop\\Never.lnk"));
}

// The reader skips lines starting with ";". It matches keys without regard to case, so
// "SOFTWARE\\a:v" repeats "Software\\A:V" and the first line wins. It drops empty values. It
// removes surrounding quotes together with the blanks inside them, and trims blanks around the
// "=".
TEST_F(RegistrySectionTest, FirstOccurrenceOfAKeyWinsAndEmptyValuesAreDropped) {
  ASSERT_TRUE(
      RunLines("; Software\\Comment:V=1\r\n"
               "Software\\A:V=first\r\n"
               "SOFTWARE\\a:v=second\r\n"
               "Software\\Empty:V=\r\n"
               "Software\\Quoted:V=\"  padded  \"\r\n"
               "  Software\\Blank:V  =  trimmed  \r\n"));
  EXPECT_EQ(QueryString(RootKey::LocalMachine, "Software\\A", "V"), "first");
  EXPECT_FALSE(KeyExists(RootKey::LocalMachine, "Software\\Empty"));
  EXPECT_FALSE(KeyExists(RootKey::LocalMachine, "Software\\Comment"));
  EXPECT_EQ(QueryString(RootKey::LocalMachine, "Software\\Quoted", "V"), "padded");
  EXPECT_EQ(QueryString(RootKey::LocalMachine, "Software\\Blank", "V"), "trimmed");
}

// The reader keeps one character of its kInfValueBufferSize buffer for the terminator, so 1500
// 'x's come back as kInfValueBufferSize - 1 of them.
TEST_F(RegistrySectionTest, ValuesAreCutToTheProfileBuffer) {
  ASSERT_TRUE(RunLine("Software\\A:Long=" + std::string(1500, 'x')));
  EXPECT_EQ(QueryString(RootKey::LocalMachine, "Software\\A", "Long"),
            std::string(kInfValueBufferSize - 1, 'x'));
}

// A missing INF is not an error: Execute returns true, and nothing is recorded.
TEST_F(RegistrySectionTest, MissingInfRunsNothingAndSucceeds) {
  inf_.Recorder = &recorder_;
  EXPECT_TRUE(inf_.Execute("C:\\Setup\\missing.inf"));
  EXPECT_THAT(recorder_.FileList.Lines(), IsEmpty());
  EXPECT_THAT(recorder_.RegistryKeyList.Lines(), IsEmpty());
}

}  // namespace
}  // namespace kx
