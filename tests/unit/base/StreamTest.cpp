// The one copy between streams: exact counts, copies to the end, the pieces handed to the
// destination, and short reads and writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/KxError.h"
#include "base/Stream.h"

namespace kx {
namespace {

// Records the size of every write; refuses bytes beyond capacity.
class RecordingStream : public TMemoryStream {
 public:
  explicit RecordingStream(int64_t capacity = INT64_MAX) : capacity_(capacity) {}
  int32_t Write(const void* buffer, int32_t count) override {
    const auto room = static_cast<int32_t>(std::min<int64_t>(count, capacity_ - Position()));
    writes.push_back(count);
    return TMemoryStream::Write(buffer, room);
  }
  std::vector<int32_t> writes;

 private:
  int64_t capacity_;
};

std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(i * 7);
  return bytes;
}

TEST(CopyBytes, CopiesFromThePositionsInPieces) {
  struct Case {
    const char* what;
    int64_t count;
    int64_t copied;
    std::vector<int32_t> writes;
  };
  // A source of 25 bytes read from position 3.
  const Case cases[] = {
      {"an exact count", 12, 12, {5, 5, 2}},
      {"a count of a whole number of pieces", 10, 10, {5, 5}},
      {"to the end", -1, 22, {5, 5, 5, 5, 2}},
      {"nothing", 0, 0, {}},
  };
  const std::string source = Bytes(25);
  for (const Case& c : cases) {
    TMemoryStream in(source);
    in.SetPosition(3);
    RecordingStream out;
    out.WriteString("xy");
    out.writes.clear();
    EXPECT_EQ(CopyBytes(in, out, c.count, 5), c.copied) << c.what;
    EXPECT_EQ(out.Bytes(), "xy" + source.substr(3, static_cast<size_t>(c.copied))) << c.what;
    EXPECT_EQ(out.writes, c.writes) << c.what;
    EXPECT_EQ(in.Position(), 3 + c.copied) << c.what;
  }
}

TEST(CopyBytes, ShortReadsAndWritesRaise) {
  TMemoryStream in(Bytes(10));
  RecordingStream out;
  try {
    CopyBytes(in, out, 11, 4);
    FAIL() << "a count past the source's end was copied";
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  in.SetPosition(0);
  RecordingStream full(6);
  try {
    CopyBytes(in, full, -1, 4);
    FAIL() << "a short write was taken";
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
}

TEST(CopyBytes, LoadFromReplacesTheContents) {
  TMemoryStream in(Bytes(100));
  in.SetPosition(40);
  TMemoryStream memory("old contents that are longer than the new");
  memory.LoadFrom(in, 30);
  EXPECT_EQ(memory.Bytes(), Bytes(100).substr(40, 30));
  EXPECT_EQ(memory.Position(), 0);
}

}  // namespace
}  // namespace kx
