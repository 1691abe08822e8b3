// What kxpack and the setup say about setup INF lines that the setup does not carry out as
// written: the check of a whole INF text, and the line a failed Execute names.
#include <gtest/gtest.h>

#include "ActionsTestSupport.h"
#include "base/KxError.h"
#include "system/qvINFFiles.h"

namespace kx {
namespace {

struct CheckCase {
  const char* what;
  std::string text;
  int line;             // of the one problem expected; 0: none
  std::string problem;  // its text
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.what;
}

class InfCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(InfCheckTest, NamesTheLineAndWhatIsWrong) {
  const CheckCase& c = GetParam();
  const std::vector<TInfProblem> problems = CheckSetupInf(c.text);
  if (c.line == 0) {
    EXPECT_TRUE(problems.empty()) << DescribeInfProblem(problems.front());
    return;
  }
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].line, c.line);
  EXPECT_EQ(problems[0].problem, c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, InfCheckTest,
    ::testing::Values(
        CheckCase{"clean",
                  "; comment\r\n[HKEY_LOCAL_MACHINE]\r\nSoftware\\A:V=DWORD:$10\r\n"
                  "Software\\A:B=HEX:01, 2,ff\r\n-(dk)Software\\Old=x\r\nSoftware\\A:=C:\\x\r\n"
                  "[ShellLinks.Desktop]\r\nApp=<ProgramFilesDir>\\App\\app.exe;icon.ico<<-x>>\r\n"
                  "[Register ActiveX]\r\nC:\\srv.dll\r\n[Delete Files]\r\nC:\\old.txt=\r\n",
                  0, ""},
        CheckCase{"colon in the data",
                  "[HKEY_LOCAL_MACHINE]\nSoftware\\Good=yes\nSoftware\\Trap=C:\\Trap\n", 3,
                  "no \"=\" after the first \":\", which ends the key path (data with a \":\" "
                  "and no value name is written KEY:=DATA)"},
        CheckCase{"bad registry root", "[HKEY_LOCAL_MACHIN]\nSoftware\\A=1\n", 1,
                  "a section the setup does not know: it is never read"},
        CheckCase{"unknown section", "[Registry]\n", 1,
                  "a section the setup does not know: it is never read"},
        CheckCase{"number that is none", "[HKEY_CURRENT_USER]\nSoftware\\A:N=DWORD:12x\n", 2,
                  "'12x' is not a valid integer value"},
        CheckCase{"C hexadecimal number", "[HKEY_CURRENT_USER]\nSoftware\\A:N=DWORD:0x10\n", 2,
                  "'0x10' is not a valid integer value"},
        CheckCase{"HEX item that is none", "[HKEY_CLASSES_ROOT]\nA:B=hex:01,zz\n", 2,
                  "'$zz' is not a valid integer value"},
        CheckCase{"empty HEX item", "[HKEY_CLASSES_ROOT]\nA:B=HEX:01,,02\n", 2,
                  "'$' is not a valid integer value"},
        CheckCase{"empty value", "[HKEY_LOCAL_MACHINE]\n-(dk)Software\\Old=\n", 2,
                  "an empty value: the setup never carries out this line"},
        CheckCase{"repeated key", "[HKEY_LOCAL_MACHINE]\nSoftware\\A=1\nsoftware\\a=2\n", 3,
                  "a repeated key: the setup carries out only its first line"},
        CheckCase{"repeated section", "[ShellLinks.SendTo]\nA=C:\\a.exe\n[shelllinks.sendto]\n", 3,
                  "a repeated section: the setup reads only the first one"},
        CheckCase{"link without target", "[ShellLinks.Programs]\nTools\\App=<<--help>>;app.ico\n",
                  2, "a link without a target"},
        CheckCase{"value as long as the reader takes",
                  "[HKEY_LOCAL_MACHINE]\nSoftware\\A=" + std::string(1023, 'x') + "\n", 0, ""},
        CheckCase{"value the reader cuts",
                  "[HKEY_LOCAL_MACHINE]\nSoftware\\A=" + std::string(1024, 'x') + "\n", 2,
                  "a value of 1024 characters: the setup reads only the first 1023"}));

TEST(InfCheck, KeysBeyondTheKeyListBufferAreNamedOnce) {
  std::string text = "[Delete Files]\n";
  for (int i = 0; i < 1000; ++i)
    text += "C:\\file" + std::to_string(1000 + i) + ".txt=\n";
  const std::vector<TInfProblem> problems = CheckSetupInf(text);
  ASSERT_EQ(problems.size(), 1u);
  // 16 bytes per name with its zero: 511 names fit the 8,191 bytes before the list's zero.
  EXPECT_EQ(problems[0].line, 1 + 512);
  EXPECT_NE(problems[0].problem.find("never carried out"), std::string::npos);
}

class InfFailureTest : public test::ActionsTest {
 protected:
  TSetupInfFile inf_;
};

TEST_F(InfFailureTest, AFailedLineIsNamedWithItsNumberAsWritten) {
  EXPECT_FALSE(
      inf_.Execute(WriteInf("[HKEY_LOCAL_MACHINE]\r\n; the trap\r\n  Software\\Good = "
                            "yes\r\nSoftware\\Trap = C:\\Trap\r\n")));
  EXPECT_EQ(inf_.Failure.line, 4);
  EXPECT_EQ(inf_.FailureText(),
            "setup INF line 4 [HKEY_LOCAL_MACHINE] \"Software\\Trap = C:\\Trap\": no \"=\" after "
            "the first \":\", which ends the key path (data with a \":\" and no value name is "
            "written KEY:=DATA)");
  // A later Execute that succeeds forgets the failure.
  EXPECT_TRUE(inf_.Execute(WriteInf("[HKEY_LOCAL_MACHINE]\r\nSoftware\\Good=yes\r\n")));
  EXPECT_EQ(inf_.FailureText(), "setup INF: ");
  EXPECT_TRUE(inf_.Failure.problem.empty());
}

TEST_F(InfFailureTest, ARaisedErrorKeepsItsTextAndNamesTheLine) {
  try {
    inf_.Execute(WriteInf("[HKEY_CURRENT_USER]\nSoftware\\A:N=DWORD:x\n"));
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
  }
  EXPECT_EQ(inf_.FailureText(),
            "setup INF line 2 [HKEY_CURRENT_USER] \"Software\\A:N=DWORD:x\": 'x' is not a valid "
            "integer value");
}

TEST_F(InfFailureTest, AServerThatCannotBeLoadedIsNamed) {
  EXPECT_FALSE(inf_.Execute(WriteInf("[Register ActiveX]\nC:\\missing.dll=1\n")));
  EXPECT_EQ(inf_.FailureText(),
            "setup INF line 2 [Register ActiveX] \"C:\\missing.dll=1\": cannot load the server "
            "C:\\missing.dll");
}

}  // namespace
}  // namespace kx
