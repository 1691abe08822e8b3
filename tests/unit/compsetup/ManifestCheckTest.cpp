// What kxpack and kxtool say about a component manifest the component setup would fail on.
#include <gtest/gtest.h>

#include "compsetup/CompSetup.h"

namespace kx {
namespace {

struct ManifestCase {
  const char* what;
  std::string text;
  std::vector<std::string> components;
  int line;  // of the one problem expected; -1: none
  std::string problem;
};

void PrintTo(const ManifestCase& c, std::ostream* os) {
  *os << c.what;
}

class ManifestCheckTest : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestCheckTest, NamesTheLineAndWhatIsWrong) {
  const ManifestCase& c = GetParam();
  const std::vector<ini::Problem> problems = CheckManifest(c.text, c.components);
  if (c.line < 0) {
    EXPECT_TRUE(problems.empty()) << ini::Describe(problems.front(), "manifest");
    return;
  }
  ASSERT_EQ(problems.size(), 1u) << ini::Describe(problems.back(), "manifest");
  EXPECT_EQ(problems[0].line, c.line);
  EXPECT_EQ(problems[0].problem, c.problem);
}

const std::string kGood =
    "[Runtime]\r\n"
    "Description=The runtime\r\n"
    "WebAddress=http://example.com/rt.stg\r\n"
    "WebSize=1000\r\n"
    "FileCount=2\r\n"
    "File1=<SystemDir>\\rt.dll,5.0.0.1\r\n"
    "File2=<SystemDir>\\rt.inf\r\n"
    "OnDone.InfFile=<SystemDir>\\rt.inf\r\n"
    "[Marker]\r\n"
    "FileCount=0\r\n";

INSTANTIATE_TEST_SUITE_P(
    Manifests, ManifestCheckTest,
    ::testing::Values(
        ManifestCase{"clean", kGood, {"Runtime", "marker"}, -1, ""},
        ManifestCase{
            "unlisted sections are not read", kGood + "[Other]\nColour=red\n", {"Runtime"}, -1, ""},
        ManifestCase{"no section",
                     kGood,
                     {"Runtime", "Missing"},
                     0,
                     "the manifest has no section for the component"},
        ManifestCase{"a key it never reads",
                     "[A]\nWebAdress=http://x/a.stg\nFileCount=0\n",
                     {"A"},
                     2,
                     "a key the component setup does not read"},
        ManifestCase{"FileCount no number",
                     "[A]\nFileCount=two\n",
                     {"A"},
                     2,
                     "FileCount 'two' is not a number: it reads as 0 files"},
        ManifestCase{"File key missing",
                     "[A]\nLocalAddress=C:\\a.stg\nFileCount=2\nFile1=C:\\a.dll\n",
                     {"A"},
                     3,
                     "FileCount is 2, but there is no File2: the component would always be "
                     "needed"},
        ManifestCase{"file without path",
                     "[A]\nLocalAddress=C:\\a.stg\nFileCount=1\nFile1=,1.0.0.0\n",
                     {"A"},
                     4,
                     "a file without a path: the component would always be needed"},
        ManifestCase{"version no number",
                     "[A]\nLocalAddress=C:\\a.stg\nFileCount=1\nFile1=C:\\a.dll,5.x.0.1\n",
                     {"A"},
                     4,
                     "the version is not made of numbers: 'x' is not a valid integer value"},
        ManifestCase{"nowhere to get it",
                     "[A]\nWebAddress=http://x/a.stg\nFileCount=1\nFile1=C:\\a.dll\n",
                     {"A"},
                     1,
                     "nowhere to get the component from: give a WebAddress with a WebSize above "
                     "0, or a LocalAddress"}));

}  // namespace
}  // namespace kx
