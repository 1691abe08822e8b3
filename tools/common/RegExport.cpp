// REGEDIT4 export of the prefix's registry.
#include "common/RegExport.h"

#include <algorithm>

#include "base/LittleEndian.h"
#include "base/Text.h"

namespace kx::tools {

namespace {

constexpr size_t kLineWidth = 80;

constexpr os::RootKey kExportOrder[] = {os::RootKey::ClassesRoot, os::RootKey::CurrentUser,
                                        os::RootKey::LocalMachine, os::RootKey::Users};

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// A string REGEDIT4 can write as "text": one terminating zero and no other zero or line break
// inside. Anything else is written as hex(1) so that no byte is lost.
bool IsPlainString(const std::string& data) {
  if (data.empty() || data.back() != '\0') return false;
  return std::none_of(data.begin(), data.end() - 1,
                      [](char c) { return c == '\0' || c == '\r' || c == '\n'; });
}

std::string HexList(const std::string& prefix, const std::string& data) {
  std::string out = prefix;
  size_t column = prefix.size();
  size_t onLine = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    const std::string item =
        Format("%02x", static_cast<unsigned char>(data[i])) + (i + 1 < data.size() ? "," : "");
    // Break before an item that would push the line past the width; every item but the
    // last may be followed by the "\" of a break.
    const size_t needed = item.size() + (i + 1 < data.size() ? 1 : 0);
    if (onLine > 0 && column + needed > kLineWidth) {
      out += "\\\n  ";
      column = 2;
      onLine = 0;
    }
    out += item;
    column += item.size();
    ++onLine;
  }
  return out;
}

void ExportKey(std::string& out, os::RootKey root, const std::string& path) {
  const std::optional<os::RegKey> key = os::RegKey::Open(root, path, os::RegAccess::Read);
  if (!key) return;  // deleted meanwhile
  out += "[" + FullKeyName({root, path}) + "]\n";
  for (const std::string& name : key->ValueNames()) {
    if (const std::optional<os::RegValue> value = key->Query(name)) {
      out += FormatRegValue(name, *value) + "\n";
    }
  }
  out += "\n";
  for (const std::string& sub : key->SubKeyNames()) {
    ExportKey(out, root, path.empty() ? sub : path + "\\" + sub);
  }
}

// The path as the keys spell themselves (the user may have typed it in another case).
std::string StoredSpelling(os::RootKey root, const std::string& path) {
  std::string stored;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    std::string spelled = name;
    if (const auto parent = os::RegKey::Open(root, stored, os::RegAccess::Read)) {
      for (const std::string& sub : parent->SubKeyNames()) {
        if (SameText(sub, name)) spelled = sub;
      }
    }
    stored += (stored.empty() ? "" : "\\") + spelled;
    start = end + 1;
  }
  return stored;
}

}  // namespace

std::optional<RegKeyName> ParseRegKeyName(const std::string& text) {
  const size_t slash = text.find('\\');
  const std::optional<os::RootKey> root = os::RootKeyFromName(text.substr(0, slash));
  if (!root) return std::nullopt;
  std::string path = slash == std::string::npos ? std::string() : text.substr(slash + 1);
  while (!path.empty() && path.back() == '\\')
    path.pop_back();
  return RegKeyName{*root, path};
}

std::string FullKeyName(const RegKeyName& key) {
  const std::string root = os::RootKeyName(key.root);
  return key.path.empty() ? root : root + "\\" + key.path;
}

std::string FormatRegValue(const std::string& name, const os::RegValue& value) {
  const std::string prefix = (name.empty() ? std::string("@") : Quoted(name)) + "=";
  if (value.type == os::RegType::Sz && IsPlainString(value.data)) {
    return prefix + Quoted(value.data.substr(0, value.data.size() - 1));
  }
  if (value.type == os::RegType::Dword && value.data.size() == 4) {
    return prefix + Format("dword:%08x", LoadU32(value.data.data()));
  }
  if (value.type == os::RegType::Binary) return HexList(prefix + "hex:", value.data);
  return HexList(prefix + Format("hex(%x):", value.type), value.data);
}

std::string ExportRegistry() {
  std::string out = "REGEDIT4\n\n";
  for (os::RootKey root : kExportOrder)
    ExportKey(out, root, "");
  return out;
}

std::optional<std::string> ExportRegistryKey(const RegKeyName& key) {
  if (!os::RegKey::Open(key.root, key.path, os::RegAccess::Read)) return std::nullopt;
  std::string out = "REGEDIT4\n\n";
  ExportKey(out, key.root, StoredSpelling(key.root, key.path));
  return out;
}

}  // namespace kx::tools
