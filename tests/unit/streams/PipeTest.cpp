// The FIFO buffer, the XOR scrambler, the window stream, CopyStreamRange, the filters and piped
// files in both directions.
#include <gtest/gtest.h>

#include <deque>

#include "TestBytes.h"
#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "base/Stream.h"
#include "platform/Files.h"
#include "streams/ZLibStreams.h"
#include "streams/qvsCryptFilter.h"
#include "streams/qvsFile.h"
#include "streams/qvsPipe.h"
#include "support/TestSupport.h"

namespace kx {
namespace {

// --- TFIFOBuffer

TEST(FifoBuffer, SegmentSizesFromTheConstructor) {
  struct Case {
    int32_t min, max;
    uint32_t flags;
    int32_t wantMin, wantMax;
  };
  for (const Case& c : {Case{0, 0, 0, 255, 65535}, Case{32768, 32768, 3, 32768, 32768},
                        Case{100, 50, 0, 255, 65535}, Case{100, 0x40001, 0, 100, 65535},
                        Case{16, 4096, 2, 16, 16}, Case{0x40000, 0x40000, 0, 0x40000, 0x40000}}) {
    TFIFOBuffer fifo(c.min, c.flags, c.max);
    EXPECT_EQ(fifo.MinSegment(), c.wantMin) << c.min << "/" << c.max;
    EXPECT_EQ(fifo.MaxSegment(), c.wantMax) << c.min << "/" << c.max;
  }
}

TEST(FifoBuffer, FixedSizeUsesOnlyWholeSegments) {
  TFIFOBuffer fifo(32768, TFIFOBuffer::kRecycle | TFIFOBuffer::kFixedSize, 32768);
  const std::string data = test::SampleData(100000);
  fifo.Write(data.data(), 100000);
  ASSERT_EQ(fifo.SegmentCount(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(fifo.SegmentSize(i), 32768u);
  }
  std::string back(100000, '\0');
  fifo.Read(back.data(), 100000);
  EXPECT_EQ(back, data);
}

TEST(FifoBuffer, ReadingPastTheEndRaisesAndConsumesNothing) {
  TFIFOBuffer fifo(0, 0, 0);
  fifo.Write("0123456789", 10);
  char out[4];
  fifo.Read(out, 4);
  fifo.Read(out, 4);
  try {
    fifo.Read(out, 4);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Read beyond end of FIFO buffer");
  }
  EXPECT_EQ(fifo.Count(), 2);
  fifo.Read(out, 2);
  EXPECT_EQ(std::string(out, 2), "89");
}

TEST(FifoBuffer, RecyclingReusesSegments) {
  TFIFOBuffer fifo(32768, TFIFOBuffer::kRecycle | TFIFOBuffer::kFixedSize, 32768);
  const std::string data = test::SampleData(70000);
  std::string back(70000, '\0');
  fifo.Write(data.data(), 70000);
  fifo.Read(back.data(), 70000);
  const int64_t allocated = fifo.Allocations();
  for (int round = 0; round < 5; ++round) {
    fifo.Write(data.data(), 70000);
    fifo.Read(back.data(), 70000);
    EXPECT_EQ(back, data);
  }
  EXPECT_EQ(fifo.Allocations(), allocated);
}

// Random writes and reads against a simple model, for each policy on consumed segments.
TEST(FifoBuffer, BehavesAsAQueue) {
  for (uint32_t flags : {0u, 1u, 4u, 3u}) {
    TFIFOBuffer fifo(100, flags, 1000);
    std::deque<char> model;
    uint32_t x = 12345;
    for (int step = 0; step < 2000; ++step) {
      x = x * 1103515245 + 12345;
      const auto n = static_cast<int32_t>((x >> 8) % 700);
      if ((x >> 20) % 2 == 0) {
        const std::string data = test::SampleData(static_cast<size_t>(n), x);
        fifo.Write(data.data(), n);
        model.insert(model.end(), data.begin(), data.end());
      } else if (n <= static_cast<int32_t>(model.size())) {
        std::string got(static_cast<size_t>(n), '\0');
        fifo.Read(got.data(), n);
        ASSERT_EQ(got, std::string(model.begin(), model.begin() + n)) << flags;
        model.erase(model.begin(), model.begin() + n);
      }
      ASSERT_EQ(fifo.Count(), static_cast<int32_t>(model.size()));
    }
    if (flags == 4u) {
      EXPECT_LE(fifo.Capacity(), 4000) << "consumed segments are freed";
    }
  }
}

// --- TXORScrambler

TEST(XorScrambler, PatternAndInverse) {
  TXORScrambler s;
  std::string seven(7, '\0');
  s.Scramble(seven.data(), 7);
  // Bytes 0-3 take the key, byte 4 (right after the last whole word) stays, the rest take 0x33.
  EXPECT_EQ(test::ToHex(seven), "33362927003333");
  std::string six(6, '\0');
  s.Scramble(six.data(), 6);
  EXPECT_EQ(test::ToHex(six), "333629270033");
  std::string record(145, '\0');
  s.Scramble(record.data(), 145);
  EXPECT_EQ(record[144], '\0');
  EXPECT_EQ(static_cast<uint8_t>(record[143]), 0x27);

  const std::string data = test::SampleData(1001);
  std::string twice = data;
  s.Scramble(twice.data(), 1001);
  EXPECT_NE(twice, data);
  s.Unscramble(twice.data(), 1001);
  EXPECT_EQ(twice, data);
}

// --- TConnectedStream and CopyStreamRange

TEST(ConnectedStream, IsAWindowFromItsOrigin) {
  TMemoryStream base("0123456789");
  base.SetPosition(7);
  TConnectedStream window(base, 4);
  EXPECT_EQ(base.Position(), 4);
  EXPECT_EQ(window.GetSize(), 6);
  char c[3];
  EXPECT_EQ(window.Read(c, 3), 3);
  EXPECT_EQ(std::string(c, 3), "456");
  EXPECT_EQ(window.GetPosition(), 3);
  EXPECT_EQ(window.Seek(1, kFromBeginning), 1);
  EXPECT_EQ(window.Seek(2, kFromCurrent), 3);
  EXPECT_EQ(window.Seek(-1, kFromEnd), 5);
  EXPECT_EQ(window.Seek(100, 7), 5);  // unknown origin: nothing changes
  window.WriteString("X");
  EXPECT_EQ(base.Bytes(), "012345678X");
}

TEST(CopyStreamRange, PositionsCountsAndShortSources) {
  const std::string data = test::SampleData(100000);
  TMemoryStream source(data), out;
  CopyStreamRange(source, out, 10, -1, 70000);
  EXPECT_EQ(out.Bytes(), data.substr(10, 70000));
  CopyStreamRange(source, out, -1, 0, -1);  // the rest, over the start of out
  EXPECT_EQ(out.Bytes().substr(0, 100000 - 70010), data.substr(70010));
  source.SetPosition(99990);
  EXPECT_THROW(CopyStreamRange(source, out, -1, -1, 20), EStreamError);
}

// --- piped files

struct Written {
  std::string bytes;
  std::vector<TFilterHeader> headers;
};

Written WritePiped(const std::string& content, uint8_t flags, const std::string& password) {
  TMemoryStream stream;
  TPipedFile file(nullptr, password, stream, flags);
  file.OpenWrite(MakeDefaultPacker);
  TMemoryStream source(content);
  file.WriteFrom(source);
  file.Close();
  Written w{stream.Bytes(), {}};
  for (size_t i = 0; i < file.Pipeline().FilterCount(); ++i)
    w.headers.push_back(file.Pipeline().Filter(i).Header());
  return w;
}

std::string ReadPiped(const std::string& bytes, uint8_t flags, const std::string& password) {
  TMemoryStream stream(bytes), out;
  TPipedFile file(nullptr, password, stream, flags);
  file.OpenRead();
  file.ExtractTo(out);
  file.Close();
  return out.Bytes();
}

TEST(PipedFile, RoundTripForEveryFlagCombination) {
  for (uint8_t flags = 0; flags < 8; ++flags) {
    for (size_t size : {0u, 1u, 5u, 8u, 32764u, 32765u, 100003u}) {
      SCOPED_TRACE("flags " + std::to_string(flags) + " size " + std::to_string(size));
      const std::string content = test::SampleData(size, static_cast<uint32_t>(size + flags));
      const Written w = WritePiped(content, flags, "pass");
      const int32_t headerLength = PipedHeaderLength(flags);
      ASSERT_EQ(headerLength, 2 + 8 * static_cast<int32_t>(w.headers.size()));
      EXPECT_EQ(LoadU16(w.bytes.data()), kPipeMagic);
      // The stored headers are the filters' final headers, source filter first.
      for (size_t i = 0; i < w.headers.size(); ++i) {
        EXPECT_EQ(LoadI32(w.bytes.data() + 2 + 8 * i), w.headers[i].dataSize);
        EXPECT_EQ(LoadI32(w.bytes.data() + 6 + 8 * i), w.headers[i].storedSize);
      }
      EXPECT_EQ(static_cast<int64_t>(w.bytes.size()), headerLength + w.headers[0].storedSize);
      EXPECT_EQ(w.headers.back().dataSize, static_cast<int32_t>(size));
      EXPECT_EQ(ReadPiped(w.bytes, flags, "pass"), content);
      if ((flags & PipedFlags::Encrypted) != 0) {
        const TFilterHeader& bf = w.headers[1];
        EXPECT_EQ(bf.storedSize, (bf.dataSize + 7) / 8 * 8);
      }
    }
  }
}

TEST(PipedFile, WritingPackedNeedsAPacker) {
  // Programs that only read are given no packer: a packed write raises instead of deflating.
  TMemoryStream stream;
  TPipedFile packed(nullptr, "", stream, PipedFlags::Packed);
  EXPECT_THROW(packed.OpenWrite(), ECompressionError);
  TPipedFile plain(nullptr, "", stream, PipedFlags::Scrambled);
  EXPECT_NO_THROW(plain.OpenWrite());
}

TEST(PipedFile, HeaderFieldsPerFilter) {
  const std::string content = test::SampleData(5000);
  const Written w =
      WritePiped(content, PipedFlags::Packed | PipedFlags::Encrypted | PipedFlags::Scrambled, "pw");
  ASSERT_EQ(w.headers.size(), 4u);
  const TFilterHeader &source = w.headers[0], &bf = w.headers[1], &xr = w.headers[2],
                      &zip = w.headers[3];
  EXPECT_EQ(zip.dataSize, 5000);
  EXPECT_LT(zip.storedSize, 5000);
  EXPECT_EQ(xr.dataSize, zip.storedSize);
  EXPECT_EQ(xr.storedSize, xr.dataSize);
  EXPECT_EQ(bf.dataSize, xr.storedSize);
  EXPECT_EQ(bf.storedSize, (bf.dataSize + 7) / 8 * 8);
  EXPECT_EQ(source.dataSize, bf.storedSize);
  EXPECT_EQ(source.storedSize, bf.storedSize);
}

TEST(PipedFile, WrongPasswordOrDamageIsAnError) {
  const std::string content = test::SampleData(50000);
  const uint8_t all = PipedFlags::Packed | PipedFlags::Encrypted | PipedFlags::Scrambled;
  const Written w = WritePiped(content, all, "pw");
  EXPECT_THROW(ReadPiped(w.bytes, all, "wrong"), EZlibError);
  // Cut short: the source filter runs dry before the headers' sizes are reached.
  EXPECT_THROW(ReadPiped(w.bytes.substr(0, w.bytes.size() - 100), all, "pw"), EStreamError);
  EXPECT_THROW(ReadPiped(w.bytes.substr(0, 20), all, "pw"), EStreamError);
  // A negative size in a header.
  std::string bad = w.bytes;
  StoreU32(bad.data() + 2 + 8 * 3, 0xFFFFFFF0u);
  EXPECT_THROW(ReadPiped(bad, all, "pw"), EStreamError);
  // A data size larger than what the data gives.
  const Written plain = WritePiped(content, 0, "");
  std::string longer = plain.bytes;
  StoreU32(longer.data() + 2, 60000);
  EXPECT_THROW(ReadPiped(longer, 0, ""), EStreamError);
}

TEST(PipedFile, BlowfishFilterKeepsTheRestOfABlock) {
  const Written w = WritePiped("0123456789ABCDEF", PipedFlags::Encrypted, "pw");
  TMemoryStream stream(w.bytes);
  TPipedFile file(nullptr, "pw", stream, PipedFlags::Encrypted);
  file.OpenRead();
  auto& filter = static_cast<TBlockCryptFilter&>(file.Pipeline().Top());
  char out[16];
  EXPECT_EQ(filter.Read(out, 5), 5);
  EXPECT_EQ(std::string(out, 5), "01234");
  EXPECT_EQ(filter.Fifo().Count(), 3);
  EXPECT_EQ(file.Pipeline().Filter(0).BytesRead(), 8);
  EXPECT_EQ(filter.Read(out, 3), 3);
  EXPECT_EQ(std::string(out, 3), "567");
  EXPECT_EQ(filter.Read(out, 8), 8);  // whole blocks go straight through
  EXPECT_EQ(std::string(out, 8), "89ABCDEF");
  EXPECT_EQ(filter.Fifo().Count(), 0);
}

TEST(PipedFile, PaddingCountsInTheStoredSizeOnly) {
  const Written w = WritePiped("0123456789", PipedFlags::Encrypted, "pw");
  ASSERT_EQ(w.headers.size(), 2u);
  EXPECT_EQ(w.headers[1].dataSize, 10);
  EXPECT_EQ(w.headers[1].storedSize, 16);
  EXPECT_EQ(w.bytes.size(), 18u + 16u);
}

class PipedFileOnDisk : public test::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    UseHostPaths();  // targets in the test's host folder
  }
};

TEST_F(PipedFileOnDisk, ExtractToFileReplacesAReadOnlyFileAndEmptyContentGivesEmptyFile) {
  const std::string target = dir_ / "out.bin";
  test::WriteHostFile(target, "old contents");
  ASSERT_TRUE(os::SetFileAttributes(target, os::FileAttr::ReadOnly));
  const std::string content = test::SampleData(40000);
  {
    const Written w = WritePiped(content, PipedFlags::Packed, "");
    TMemoryStream stream(w.bytes);
    TPipedFile file(nullptr, "", stream, PipedFlags::Packed);
    file.OpenRead();
    file.ExtractToFile(target);
  }
  EXPECT_EQ(test::ReadHostFile(target), content);
  EXPECT_EQ(os::GetFileAttributes(target) & os::FileAttr::ReadOnly, 0u);
  {
    const Written w = WritePiped("", PipedFlags::Packed | PipedFlags::Scrambled, "");
    TMemoryStream stream(w.bytes);
    TPipedFile file(nullptr, "", stream, PipedFlags::Packed | PipedFlags::Scrambled);
    file.OpenRead();
    file.ExtractToFile(target);
  }
  EXPECT_EQ(test::ReadHostFile(target), "");
}

TEST_F(PipedFileOnDisk, FailedExtractionLeavesNoFile) {
  const std::string target = dir_ / "broken.bin";
  const Written w = WritePiped(test::SampleData(40000), PipedFlags::Packed, "");
  TMemoryStream stream(w.bytes.substr(0, w.bytes.size() / 2));
  TPipedFile file(nullptr, "", stream, PipedFlags::Packed);
  file.OpenRead();
  EXPECT_THROW(file.ExtractToFile(target), Exception);
  EXPECT_FALSE(test::HostExists(target));
}

}  // namespace
}  // namespace kx
