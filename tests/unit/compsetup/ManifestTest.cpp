// The component manifest: versions, reading components and their files, and the rules that say
// whether a file is installed and a component needed.
#include <gtest/gtest.h>

#include "base/KxError.h"
#include "compsetup/CompSetup.h"
#include "support/ComponentFixtures.h"
#include "support/TestSupport.h"

namespace kx {
namespace {

using test::BuildVersionedDll;
using test::WriteHostFile;

os::FileVersion V(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  return {a, b, c, d};
}

TEST(ParseVersion, ReadsFourPartsOrNothing) {
  struct Case {
    const char* text;
    os::FileVersion version;
  } cases[] = {
      {"5.0.0.53", V(5, 0, 0, 53)}, {"1.2.3.4", V(1, 2, 3, 4)},
      {"5.0", V(0, 0, 0, 0)},                                        // fewer than three dots
      {"5.0.1", V(0, 0, 0, 0)},                                      // likewise
      {"", V(0, 0, 0, 0)},          {"65537.2.3.4", V(1, 2, 3, 4)},  // kept in 16 bits
      {"0.0.0.0", V(0, 0, 0, 0)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseVersion(c.text), c.version) << c.text;
}

TEST(ParseVersion, APartThatIsNoNumberRaises) {
  for (const char* text : {"5.x.0.1", "1.2.3.", "1.2.3.4.5", ".1.2.3", "1.2.3.4 beta"}) {
    EXPECT_THROW(ParseVersion(text), Exception) << text;
  }
  EXPECT_THROW(ParseVersion("1.2.3." + std::string(300, '9')), Exception);
}

TEST(VersionSatisfies, ComparesEachPartOnItsOwn) {
  struct Case {
    os::FileVersion installed, required;
    bool satisfies;
  } cases[] = {
      {V(5, 0, 0, 399), V(5, 0, 0, 53), true},
      {V(5, 1, 0, 0), V(5, 0, 0, 53), false},  // not an ordering of the whole quadruple
      {V(6, 0, 0, 0), V(5, 0, 5, 62), false},
      {V(5, 0, 0, 53), V(5, 0, 0, 53), true},
      {V(0, 9, 0, 0), V(9, 9, 9, 9), true},  // major 0 satisfies everything
      {V(4, 9, 9, 9), V(5, 0, 0, 0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionSatisfies(c.installed, c.required), c.satisfies)
        << c.installed.major << "." << c.installed.minor << "." << c.installed.release << "."
        << c.installed.build;
  }
}

class Manifest : public test::PrefixTest {
 protected:
  std::string WriteManifest(const std::string& text) {
    WriteHostFile(Host("C:\\manifest.ini"), text);
    return "C:\\manifest.ini";
  }
  void WriteDll(const std::string& windowsPath, const os::FileVersion& version) {
    WriteHostFile(Host(windowsPath), BuildVersionedDll(version));
  }
};

TEST_F(Manifest, GetFileVersionReadsTheVersionResource) {
  WriteDll("C:\\v.dll", V(5, 1, 2, 3));
  WriteHostFile(Host("C:\\plain.txt"), "no version here");
  EXPECT_EQ(GetFileVersion("C:\\v.dll"), V(5, 1, 2, 3));
  EXPECT_EQ(GetFileVersion("C:\\plain.txt"), V(0, 0, 0, 0));
  EXPECT_EQ(GetFileVersion("C:\\missing.dll"), V(0, 0, 0, 0));
}

TEST_F(Manifest, ReadsEveryKeyWithMacrosExpandedWhereTheyBelong) {
  const std::string m = WriteManifest(
      "[Runtime]\r\n"
      "Description=<SystemDir> stays\r\n"
      "WebAddress=http://example.invalid/<TempDir>/rt.stg\r\n"
      "LocalAddress=<WindowsDir>\\rt.stg\r\n"
      "WebSize=12345\r\n"
      "FileCount=2\r\n"
      "File1=<SystemDir>\\rt.dll,5.0.0.53\r\n"
      "File2=<ProgramFilesDir>\\App\\rt.inf\r\n"
      "OnDone.Command=<WindowsDir>\\done.exe\r\n"
      "OnDone.Param=<TempDir> -x\r\n"
      "OnDone.InfFile=<WindowsDir>\\rt.inf\r\n");
  TCompSetupComponent c(m, "runtime");
  EXPECT_EQ(c.Name, "runtime");
  EXPECT_EQ(c.Description, "<SystemDir> stays");
  EXPECT_EQ(c.WebAddress, "http://example.invalid/<TempDir>/rt.stg");
  EXPECT_EQ(c.LocalAddress, "C:\\Windows\\rt.stg");
  EXPECT_EQ(c.WebSize, 12345);
  EXPECT_EQ(c.OnDoneCommand, "C:\\Windows\\done.exe");
  EXPECT_EQ(c.OnDoneParam, "<TempDir> -x");
  EXPECT_EQ(c.OnDoneInfFile, "C:\\Windows\\rt.inf");
  ASSERT_EQ(c.Files.size(), 2u);
  EXPECT_EQ(c.Files[0]->Path, "C:\\Windows\\System32\\rt.dll");
  EXPECT_EQ(c.Files[0]->Version, "5.0.0.53");
  EXPECT_EQ(c.Files[1]->Path, "C:\\Program Files\\App\\rt.inf");
  EXPECT_EQ(c.Files[1]->Version, "");
}

TEST_F(Manifest, MissingSectionsKeysAndBadNumbersTakeTheirDefaults) {
  const std::string m = WriteManifest(
      "[Odd]\r\nWebSize=12k\r\nFileCount=two\r\nFile1=C:\\x.dll\r\n"
      "[Negative]\r\nFileCount=-3\r\nFile1=C:\\x.dll\r\n");
  TCompSetupComponent odd(m, "Odd");
  EXPECT_EQ(odd.WebSize, 0);
  EXPECT_TRUE(odd.Files.empty());
  EXPECT_FALSE(odd.IsNeeded());
  TCompSetupComponent negative(m, "Negative");
  EXPECT_TRUE(negative.Files.empty());
  EXPECT_FALSE(negative.IsNeeded());
  TCompSetupComponent absent(m, "Absent");
  EXPECT_EQ(absent.WebAddress, "");
  EXPECT_EQ(absent.LocalAddress, "");
  EXPECT_TRUE(absent.Files.empty());
}

TEST_F(Manifest, FileCountAboveTheFileKeysGivesOneEmptyEntryNotMillions) {
  const std::string m = WriteManifest(
      "[Big]\r\nFileCount=2000000000\r\nFile1=C:\\a.dll\r\nFile3=C:\\c.dll\r\nfile03=C:\\no\r\n"
      "[Gap]\r\nFileCount=3\r\nFile1=C:\\a.dll\r\nFile3=C:\\c.dll\r\n");
  TCompSetupComponent big(m, "Big");
  ASSERT_EQ(big.Files.size(), 4u);  // File1 to File3 as written, then one empty entry
  EXPECT_EQ(big.Files[1]->Path, "");
  EXPECT_EQ(big.Files[2]->Path, "C:\\c.dll");
  EXPECT_EQ(big.Files[3]->Path, "");
  TCompSetupComponent gap(m, "Gap");
  ASSERT_EQ(gap.Files.size(), 3u);
  EXPECT_EQ(gap.Files[1]->Path, "");
  // An empty path never exists: the component is needed.
  WriteHostFile(Host("C:\\a.dll"), "a");
  EXPECT_TRUE(gap.IsNeeded());
}

TEST_F(Manifest, FileKeysFarApartGiveOneEmptyEntryPerGap) {
  const std::string m = WriteManifest(
      "[Sparse]\r\nFileCount=10000000\r\nFile1=C:\\a.dll\r\nFile5000000=C:\\m.dll\r\n"
      "File10000000=C:\\z.dll\r\nFile20000000=C:\\beyond.dll\r\n"
      "[Exact]\r\nFileCount=2\r\nFile2=C:\\b.dll\r\nFile1=C:\\a.dll\r\nFile1=C:\\dup.dll\r\n");
  TCompSetupComponent sparse(m, "Sparse");
  std::vector<std::string> paths;
  for (const auto& file : sparse.Files)
    paths.push_back(file->Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"C:\\a.dll", "", "C:\\m.dll", "", "C:\\z.dll"}));
  TCompSetupComponent exact(m, "Exact");
  paths.clear();
  for (const auto& file : exact.Files)
    paths.push_back(file->Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"C:\\a.dll", "C:\\b.dll"}));
}

TEST_F(Manifest, FileValuesSplitAtTheFirstComma) {
  struct Case {
    const char* value;
    const char* path;
    const char* version;
  } cases[] = {
      {"C:\\a.dll,1.2.3.4", "C:\\a.dll", "1.2.3.4"},
      {"C:\\a.dll,", "C:\\a.dll", ""},
      {"C:\\a.dll", "C:\\a.dll", ""},
      {"C:\\a.dll , 1.2.3.4", "C:\\a.dll", "1.2.3.4"},
      {"C:\\a.dll,1,2", "C:\\a.dll", "1,2"},
  };
  for (const Case& c : cases) {
    TCompSetupFile f(c.value);
    EXPECT_EQ(f.Path, c.path) << c.value;
    EXPECT_EQ(f.Version, c.version) << c.value;
  }
}

TEST_F(Manifest, IsInstalledFollowsTheVersionRules) {
  WriteDll("C:\\v51.dll", V(5, 1, 0, 0));
  WriteDll("C:\\v50.dll", V(5, 0, 0, 399));
  WriteDll("C:\\v0.dll", V(0, 1, 0, 0));
  WriteHostFile(Host("C:\\plain.dll"), "no version");
  struct Case {
    const char* value;
    bool installed;
  } cases[] = {
      {"C:\\v51.dll,5.0.0.53", false},
      {"C:\\v50.dll,5.0.0.53", true},
      {"C:\\v0.dll,9.9.9.9", true},
      {"C:\\plain.dll,9.9.9.9", true},
      {"C:\\plain.dll,5.0", true},
      {"C:\\plain.dll,", true},
      {"C:\\plain.dll,0.0.0.0", false},  // never taken as present
      {"C:\\missing.dll,", false},
      {"C:\\missing.INF,9.9.9.9", true},  // setup information files never make it needed
      {"C:\\missing.inf,0.0.0.0", false},
  };
  for (const Case& c : cases) {
    TCompSetupFile f(c.value);
    EXPECT_EQ(f.IsInstalled(), c.installed) << c.value;
  }
}

TEST_F(Manifest, AnswersAreKeptForTheWholeRun) {
  WriteHostFile(Host("C:\\a.dll"), "a");
  TCompSetupFile f("C:\\a.dll");
  EXPECT_TRUE(f.IsInstalled());
  std::remove(Host("C:\\a.dll").c_str());
  EXPECT_TRUE(f.IsInstalled());
}

TEST_F(Manifest, ABadVersionRaisesOutOfIsNeededOnlyWhenItIsJudged) {
  WriteHostFile(Host("C:\\a.dll"), "a");
  const std::string m = WriteManifest(
      "[Stops]\r\nFileCount=2\r\nFile1=C:\\missing.dll\r\nFile2=C:\\a.dll,5.x.0.1\r\n"
      "[Raises]\r\nFileCount=1\r\nFile1=C:\\a.dll,5.x.0.1\r\n");
  // Judgement stops at the first missing file, so the bad version is not read.
  TCompSetupComponent stops(m, "Stops");
  EXPECT_TRUE(stops.IsNeeded());
  TCompSetupComponent raises(m, "Raises");
  EXPECT_THROW(raises.IsNeeded(), Exception);
}

TEST_F(Manifest, NeededIsSetByAnInstallAttempt) {
  const std::string m = WriteManifest("[C]\r\nFileCount=1\r\nFile1=C:\\a.dll,0.0.0.0\r\n");
  TCompSetupComponent c(m, "C");
  EXPECT_TRUE(c.IsNeeded());
  c.SetNeeded(false);
  EXPECT_FALSE(c.IsNeeded());
  TCompSetupComponent fresh(m, "C");
  fresh.SetNeeded(true);
  EXPECT_TRUE(fresh.IsNeeded());
}

}  // namespace
}  // namespace kx
