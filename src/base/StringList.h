// The string list: an ordered list of texts with lookup by the name in front of "=", loading
// from and saving to text with CR LF line ends (to and from files: streams/FileStream.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx {

class TStringList {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines) : lines_(lines) {}

  int Count() const { return static_cast<int>(lines_.size()); }
  bool Empty() const { return lines_.empty(); }
  // Raises "List index out of bounds (%d)" for an index the list does not have.
  const std::string& Get(int index) const;
  std::string& At(int index);
  const std::string& operator[](int index) const { return Get(index); }
  void Add(std::string line) { lines_.push_back(std::move(line)); }
  void Insert(int index, std::string line);
  void Delete(int index);
  void Clear() { lines_.clear(); }
  int IndexOf(std::string_view line) const;  // case-insensitive, -1 when missing

  // "name=value" entries: the index of the first entry whose name (text before the first "=")
  // equals name without regard to case; -1 when there is none.
  int IndexOfName(std::string_view name) const;
  // The value of that entry, or empty.
  std::string Value(std::string_view name) const;
  static std::string NameOf(std::string_view line);
  static std::string ValueOf(std::string_view line);

  // Splits text into lines at CR LF, CR or LF; a trailing line break adds no empty last line.
  void SetText(std::string_view text);
  // Every line followed by CR LF.
  std::string Text() const;

  const std::vector<std::string>& Lines() const { return lines_; }
  std::vector<std::string>& Lines() { return lines_; }
  auto begin() const { return lines_.begin(); }
  auto end() const { return lines_.end(); }

 private:
  std::vector<std::string> lines_;
};

}  // namespace kx
