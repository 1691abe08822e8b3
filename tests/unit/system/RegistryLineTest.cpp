// The registry-line grammar of setup INFs: markers, key paths, value names, type prefixes and the
// lines that must fail.
#include <gtest/gtest.h>

#include <ostream>

#include "system/qvINFFiles.h"

namespace kx {
namespace {

using M = RegLineMarker;
using T = RegLineType;

// One row of the grammar table: the input line, whether it must parse, and the parts expected when
// it does. The fields after ok default to no marker, string type and empty texts, so a row that
// must fail gives only its name, its line and false.
struct LineCase {
  const char* name;
  std::string line;
  bool ok;
  M marker = M::None;
  T type = T::String;
  std::string keyPath{};
  std::string valueName{};
  std::string data{};
};

// googletest finds this PrintTo by argument-dependent lookup and uses it to show a parameter in
// failure messages, so a failing row is reported by its case name only.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class RegistryLineTest : public ::testing::TestWithParam<LineCase> {};

// ASSERT stops the test before line is dereferenced when the optional is empty. A row that must
// fail ends the check here, so its expected parts are never compared.
TEST_P(RegistryLineTest, Parses) {
  const LineCase& c = GetParam();
  const std::optional<TRegistryLine> line = ParseRegistryLine(c.line);
  // Streaming the raw line into the failure message shows the input as well as the case name.
  ASSERT_EQ(line.has_value(), c.ok) << c.line;
  if (!c.ok) return;
  EXPECT_EQ(line->Marker, c.marker);
  EXPECT_EQ(line->Type, c.type);
  EXPECT_EQ(line->KeyPath, c.keyPath);
  EXPECT_EQ(line->ValueName, c.valueName);
  EXPECT_EQ(line->Data, c.data);
}

// The table encodes one split rule. When the line has a colon, the key path ends at the first
// colon and the value name runs to the first "=" after it. Without a colon, the key path ends at
// the first "=". So "Key=C:\\x" reads key "Key=C" and name "\\x", with no "=" left, and fails.
// "Key:V:W=x" gives name "V:W". Blanks and control characters at both ends of each part are
// trimmed, as the trailing \x01 in "EverythingTrimmed" shows.
const LineCase kLineCases[] = {
    // Failures: nothing, or no "=" where one is needed.
    {"Empty", "", false},
    {"NoEquals", "Software\\A", false},
    {"ColonWithoutEquals", "Software\\A:Name", false},
    {"EqualsOnlyBeforeColon", "Software\\A=x:y", false},
    {"DrivePathWithoutValueName", "Key=C:\\x", false},
    {"MarkerOnly", "-(uk)", false},

    // Plain writes.
    {"DefaultValue", "Software\\A=hello", true, M::None, T::String, "Software\\A", "", "hello"},
    {"NamedValue", "Software\\A:Name=hello", true, M::None, T::String, "Software\\A", "Name",
     "hello"},
    {"EmptyValueNameBeforeDrivePath", "Key:=C:\\x", true, M::None, T::String, "Key", "", "C:\\x"},
    {"EverythingTrimmed", " \tSoftware\\A \t: Name\t= hello world \x01", true, M::None, T::String,
     "Software\\A", "Name", "hello world"},
    {"DataKeepsLaterEquals", "Key:V=a=b", true, M::None, T::String, "Key", "V", "a=b"},
    {"DataMayStartWithEquals", "Key:V==x", true, M::None, T::String, "Key", "V", "=x"},
    {"ValueNameHoldsLaterColons", "Key:V:W=x", true, M::None, T::String, "Key", "V:W", "x"},
    {"EmptyData", "Key:V=", true, M::None, T::String, "Key", "V", ""},
    {"EmptyKeyPath", "=x", true, M::None, T::String, "", "", "x"},
    {"MacrosStayForTheWriter", "K=<SystemDir>\\srv.dll", true, M::None, T::String, "K", "",
     "<SystemDir>\\srv.dll"},

    // Markers: case-sensitive, at the very start, one at most.
    {"UninstallKey", "-(uk)Software\\A:V=x", true, M::UninstallKey, T::String, "Software\\A", "V",
     "x"},
    {"UninstallValue", "-(uv)Software\\A:V=x", true, M::UninstallValue, T::String, "Software\\A",
     "V", "x"},
    {"DeleteKey", "-(dk)Software\\A=1", true, M::DeleteKey, T::String, "Software\\A", "", "1"},
    {"DeleteValue", "-(dv)Software\\A:V=1", true, M::DeleteValue, T::String, "Software\\A", "V",
     "1"},
    {"UpperCaseMarkerIsKeyText", "-(UK)Software\\A=x", true, M::None, T::String, "-(UK)Software\\A",
     "", "x"},
    {"SecondMarkerIsKeyText", "-(uk)-(dk)Software=x", true, M::UninstallKey, T::String,
     "-(dk)Software", "", "x"},
    {"MarkerAfterBlankIsKeyText", " -(dk)Software=x", true, M::None, T::String, "-(dk)Software", "",
     "x"},

    // Type prefixes right behind "=", in any case.
    {"Hex", "K:V=HEX:01,02", true, M::None, T::Binary, "K", "V", "01,02"},
    {"HexLowerCase", "K:V=hex:ff", true, M::None, T::Binary, "K", "V", "ff"},
    {"HexAlone", "K:V=HEX:", true, M::None, T::Binary, "K", "V", ""},
    {"HexDataTrimmed", "K:V=Hex:  01 02  ", true, M::None, T::Binary, "K", "V", "01 02"},
    {"Dword", "K:V=DWORD:-1", true, M::None, T::Number, "K", "V", "-1"},
    {"DwordMixedCase", "K:V=dWoRd: $10 ", true, M::None, T::Number, "K", "V", "$10"},
    {"PrefixAfterBlankIsText", "K:V= hex:01", true, M::None, T::String, "K", "V", "hex:01"},
    {"PrefixNeedsItsColon", "K:V=hexadecimal", true, M::None, T::String, "K", "V", "hexadecimal"},
    // The colon of a type prefix counts as the value-name colon: typed data for the default
    // value needs "key:=".
    {"TypedDataWithoutValueName", "K=DWORD:5", false},
    {"TypedDataForDefaultValue", "-(uv)K:=DWORD:5", true, M::UninstallValue, T::Number, "K", "",
     "5"},
};

// The generator turns each row's name into the test-name suffix. googletest needs these suffixes
// to be unique and made of letters, digits and underscores, so a new row needs such a name.
INSTANTIATE_TEST_SUITE_P(Grammar, RegistryLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kx
