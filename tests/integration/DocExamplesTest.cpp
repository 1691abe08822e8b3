// The examples of docs/ are run, so that they cannot drift from what the programs do: the
// project, setup INF and component manifest build a setup, and the answer file answers the
// dialogs of its setup, whose transcript is the one shown. An example is a fenced block right
// after a line "<!-- example NAME ... -->".
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "base/IniText.h"
#include "base/Text.h"
#include "support/ChildProcess.h"
#include "support/SetupRunner.h"

namespace kx {
namespace {

using test::ChildResult;
using test::ReadHostFile;
using test::WriteHostFile;

// Every example the tests below run, by document.
const std::set<std::pair<std::string, std::string>> kRunExamples = {
    {"project-format.md", "project"},       {"project-format.md", "project-patterns"},
    {"setup-inf.md", "setup-inf"},          {"components.md", "manifest"},
    {"user-interface.md", "ui-project"},    {"user-interface.md", "ui-answers"},
    {"user-interface.md", "ui-transcript"},
};

// The marked examples of a document: name and the text of the block.
std::vector<std::pair<std::string, std::string>> Examples(const std::string& document) {
  // Collects blocks in document order. Each line starting with the marker opens one. Its name is
  // the text after the marker up to the first space or colon. Its text is every line between the
  // opening fence on the next line and the next line starting with three backticks, each line
  // ended with a newline. For "<!-- example ui-answers: ... -->" the name is ui-answers.
  std::vector<std::pair<std::string, std::string>> examples;
  const std::vector<ini::Line> lines =
      ini::SplitLines(ReadHostFile(std::string(KX_DOCS_DIR) + "/" + document));
  constexpr std::string_view kMarker = "<!-- example ";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].text.starts_with(kMarker)) continue;
    const std::string rest = lines[i].text.substr(kMarker.size());
    // find_first_of gives npos when neither a space nor a colon follows, and substr then keeps the
    // whole rest of the line as the name.
    const std::string name = rest.substr(0, rest.find_first_of(" :"));
    EXPECT_TRUE(i + 1 < lines.size() && lines[i + 1].text.starts_with("```"))
        << document << ": example " << name << " is not followed by a fenced block";
    std::string text;
    size_t j = i + 2;
    for (; j < lines.size() && !lines[j].text.starts_with("```"); ++j)
      text += lines[j].text + "\n";
    // When no closing fence comes, j equals lines.size() and the text runs to the end of the
    // document; the example is still kept so that the failure names it.
    EXPECT_LT(j, lines.size()) << document << ": example " << name << " is not closed";
    examples.emplace_back(name, text);
    // Resumes after the closing fence, so a marker-like line inside a block is never taken for a
    // new example.
    i = j;
  }
  return examples;
}

// Returns the first block with that name. When no block has it, the test is failed but goes on
// with an empty text, so the comparisons that follow fail too instead of the test stopping here.
std::string Example(const std::string& document, const std::string& name) {
  for (const auto& [found, text] : Examples(document)) {
    if (found == name) return text;
  }
  ADD_FAILURE() << document << " has no example " << name;
  return {};
}

// dir_/project is both where the project and its inputs are written and the current folder of each
// tool, so names such as "p.kxp" and "demo.exe" are relative to it. Tool also sets KX_PREFIX to
// the fixture's prefix and KX_PASSWORD to empty for the child.
class DocExamples : public test::SetupTest {
 protected:
  ChildResult Tool(const std::string& tool, const std::vector<std::string>& args) {
    return test::RunChild(test::BinPath(tool), args, {"KX_PREFIX=" + PrefixRoot(), "KX_PASSWORD="},
                          dir_ / "project");
  }
  // Writes the project and a small file for each file it names that the test has not written.
  void WriteProject(const std::string& text) {
    WriteHostFile(dir_ / "project/p.kxp", text);
    const ini::Document project(text);
    for (const ini::Document::Section& section : project.Sections()) {
      for (const ini::Document::Key& key : section.keys) {
        std::string file;
        // A key of a Files section names a file, and a value starting with '@' names one too
        // ("License = @license.txt" gives license.txt). For a key with both, the '@' value wins
        // because it is taken last. Files the test wrote beforehand are kept, which is why callers
        // write them before calling this.
        if (SameText(section.name, "Files")) file = key.name;
        if (!key.value.empty() && key.value[0] == '@') file = key.value.substr(1);
        if (file.empty() || test::HostExists(dir_ / ("project/" + file))) continue;
        WriteHostFile(dir_ / ("project/" + file), "the file " + file + "\n");
      }
    }
  }
};

// Checks one direction only: every marked block in every entry of the docs folder must be listed
// in kRunExamples. A listed name that is absent from its document is caught by Example instead.
// set::count is 0 or 1.
TEST_F(DocExamples, EveryMarkedExampleIsRun) {
  for (const auto& entry : std::filesystem::directory_iterator(KX_DOCS_DIR)) {
    const std::string document = entry.path().filename().string();
    for (const auto& [name, text] : Examples(document)) {
      EXPECT_EQ(kRunExamples.count({document, name}), 1u)
          << document << ": example " << name << " is run by no test";
    }
  }
}

TEST_F(DocExamples, TheProjectBuildsWithTheSetupInfAndTheManifest) {
  // setup.inf and components.ini are written first so that WriteProject, which fills in only the
  // files still missing, leaves their text alone.
  WriteHostFile(dir_ / "project/setup.inf", Example("setup-inf.md", "setup-inf"));
  WriteHostFile(dir_ / "project/components.ini", Example("components.md", "manifest"));
  WriteProject(Example("project-format.md", "project"));
  const ChildResult pack = Tool("kxpack", {"p.kxp", "-o", "demo.exe", "-q"});
  EXPECT_EQ(pack.exitCode, 0) << pack.err;
  EXPECT_EQ(pack.err, "");  // no warning either
  // Runs kxtool test with the password secret and expects each of the four stored files to pass.
  const ChildResult test = Tool("kxtool", {"test", "demo.exe", "--password", "secret"});
  EXPECT_EQ(test.exitCode, 0) << test.err;
  EXPECT_EQ(test.out, "4 files, 4 ok, 0 failed\n");
}

// A tree with nested folders, a wildcard and exclusions, installed with its subfolders recorded
// for the uninstaller, which takes them away again.
TEST_F(DocExamples, TheProjectWithPatternsInstallsItsTreeAndTheUninstallerRemovesIt) {
  // tool.pdb and .git/config, like redist/notes.txt below, are written only so that the checks
  // further down can show the example's exclusions keep them out.
  for (const std::string file :
       {"tool.exe", "tool.pdb", "plugins/extra.dll", "plugins/lang/de.dll", ".git/config"}) {
    WriteHostFile(dir_ / ("project/build/app/" + file), "app " + file);
  }
  WriteHostFile(dir_ / "project/build/redist/runtime.dll", "runtime");
  WriteHostFile(dir_ / "project/build/redist/notes.txt", "notes");
  WriteHostFile(dir_ / "project/build/readme.txt", "readme");
  WriteHostFile(dir_ / "project/p.kxp", Example("project-format.md", "project-patterns"));
  const ChildResult pack = Tool("kxpack", {"p.kxp", "-o", "tool.dll", "-q"});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  const ChildResult list = Tool("kxtool", {"list", "tool.dll"});
  const std::string table = list.out.substr(list.out.find("Files (6):"));
  size_t at = 0;
  // The six names must appear in this order, because each search starts where the previous one
  // matched. riVadivu.exe is not one of the files written above.
  for (const char* name : {"plugins\\extra.dll", "plugins\\lang\\de.dll", "tool.exe", "runtime.dll",
                           "readme.txt", "riVadivu.exe"}) {
    at = table.find(name, at);
    EXPECT_NE(at, std::string::npos) << name << " in order in\n" << table;
  }

  // The script answers the setup's dialogs in turn.
  const test::SetupResult r = RunSetup(dir_ / "project/tool.dll", "progress run\nmessage ok\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string tool = "C:\\Program Files\\Tool\\";
  EXPECT_EQ(ReadHostFile(Host(tool + "plugins\\lang\\de.dll")), "app plugins/lang/de.dll");
  EXPECT_EQ(ReadHostFile(Host(tool + "readme.txt")), "readme");
  EXPECT_EQ(ReadHostFile(Host("C:\\Windows\\System32\\runtime.dll")), "runtime");
  for (const char* left : {"tool.pdb", ".git"})
    EXPECT_FALSE(test::HostExists(Host(tool + left))) << left;
  EXPECT_FALSE(test::HostExists(Host("C:\\Windows\\System32\\notes.txt")));
  // The uninstall record must list the installed folder and then each subfolder, parents before
  // children, as consecutive CRLF lines of its [Folders] section.
  const std::string del = ReadHostFile(Host(tool + "Tool.del"));
  EXPECT_NE(del.find("[Folders]\r\nC:\\Program Files\\Tool\r\nC:\\Program Files\\Tool\\plugins\r\n"
                     "C:\\Program Files\\Tool\\plugins\\lang\r\n"),
            std::string::npos)
      << del;

  // Removes the whole installed tree by the product name, while runtime.dll in System32 must stay
  // where it was installed.
  const ChildResult uninstall = Tool("kxtool", {"uninstall", "Tool", "--silent"});
  EXPECT_EQ(uninstall.exitCode, 0) << uninstall.out << uninstall.err;
  EXPECT_FALSE(test::HostExists(Host("C:\\Program Files\\Tool")));
  EXPECT_EQ(ReadHostFile(Host("C:\\Windows\\System32\\runtime.dll")), "runtime");
}

TEST_F(DocExamples, TheAnswerFileAnswersItsSetupAsTheTranscriptShows) {
  // license.txt is written before WriteProject so that its text is kept.
  WriteHostFile(dir_ / "project/license.txt", "Terms\n");
  WriteProject(Example("user-interface.md", "ui-project"));
  const ChildResult pack = Tool("kxpack", {"p.kxp", "-o", "example.exe", "-q"});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  const test::SetupResult r =
      RunSetup(dir_ / "project/example.exe", Example("user-interface.md", "ui-answers"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string transcript;
  // Rebuilds the transcript as each shown dialog's line and then the end line, each ended by a
  // newline, which matches how Examples ends every line of a block.
  for (const test::ShownDialog& d : r.dialogs)
    transcript += d.line + "\n";
  transcript += r.end.line + "\n";
  EXPECT_EQ(transcript, Example("user-interface.md", "ui-transcript"));
}

}  // namespace
}  // namespace kx
