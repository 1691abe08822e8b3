// Helpers of the PE tests.
#include "PeTestSupport.h"

#include <cstdlib>
#include <regex>
#include <sstream>

#include "support/TestSupport.h"

namespace kx::test {

std::string ReadPeFixture(const std::string& name) {
  return ReadHostFile(PeFixturePath(name));
}

namespace {
std::string NameText(const pe::ResName& name) {
  if (const auto* id = std::get_if<uint16_t>(&name)) return std::to_string(*id);
  return "'" + std::get<std::string>(name) + "'";
}
}  // namespace

std::string DescribeResource(const pe::ResName& type, const pe::ResName& name, uint16_t language,
                             size_t size) {
  return NameText(type) + "/" + NameText(name) + "/" + std::to_string(language) + ":" +
         std::to_string(size);
}

std::vector<std::string> Listing(const pe::PeImage& image) {
  std::vector<std::string> rows;
  for (const pe::Resource& resource : image.Resources())
    rows.push_back(
        DescribeResource(resource.type, resource.name, resource.language, resource.data.size()));
  return rows;
}

std::optional<std::string> WrestoolExtract(const std::string& hostPath, const std::string& type,
                                           const std::string& name, const std::string& language) {
  if (std::system("command -v wrestool >/dev/null 2>&1") != 0) return std::nullopt;
  TempDir dir;
  const std::string output = dir / "resource.bin";
  const std::string command = "wrestool -x --raw --type='" + type + "' --name='" + name + "' " +
                              (language.empty() ? "" : "--language=" + language + " ") + "'" +
                              hostPath + "' >'" + output + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return ReadHostFile(output);
}

std::vector<std::string> ListingAsWrestoolShowsIt(const pe::PeImage& image) {
  std::vector<std::string> rows;
  for (const pe::Resource& resource : image.Resources()) {
    const bool textUnderText = std::holds_alternative<std::string>(resource.type) &&
                               std::holds_alternative<std::string>(resource.name);
    rows.push_back(DescribeResource(resource.type, textUnderText ? resource.type : resource.name,
                                    resource.language, resource.data.size()));
  }
  return rows;
}

std::optional<std::vector<std::string>> WrestoolListing(const std::string& hostPath) {
  if (std::system("command -v wrestool >/dev/null 2>&1") != 0) return std::nullopt;
  TempDir dir;
  const std::string output = dir / "listing.txt";
  const std::string command = "wrestool -l '" + hostPath + "' >'" + output + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadHostFile(output);
  // --type=10 --name='KX_TEST' --language=1033 [type=rcdata offset=0x37a8 size=6]
  const std::regex line(R"(--type=(\S+) --name=(\S+) --language=(\d+) \[.*size=(\d+)\])");
  std::vector<std::string> rows;
  std::istringstream in(ReadHostFile(output));
  for (std::string text; std::getline(in, text);) {
    std::smatch match;
    if (!std::regex_search(text, match, line)) {
      ADD_FAILURE() << "unexpected wrestool line: " << text;
      continue;
    }
    rows.push_back(match[1].str() + "/" + match[2].str() + "/" + match[3].str() + ":" +
                   match[4].str());
  }
  return rows;
}

}  // namespace kx::test
