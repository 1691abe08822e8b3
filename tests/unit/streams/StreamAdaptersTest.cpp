// The decrypting and encrypting streams, the zlib stream pair, CopyStream, UnpackStream and the
// password check block.
#include <gtest/gtest.h>

#include <zlib.h>

#include "TestBytes.h"
#include "base/KxError.h"
#include "base/Stream.h"
#include "streams/Unpack.h"
#include "streams/ZLibStreams.h"
#include "streams/qvStream.h"

namespace kx {
namespace {

std::string Encrypted(const std::string& plain, const std::string& password) {
  TMemoryStream source(plain), out;
  EncryptBody(source, out, password);
  return out.Bytes();
}

std::string Deflated(const std::string& plain,
                     TCompressionLevel level = TCompressionLevel::Default) {
  TMemoryStream out;
  {
    TCompressionStream z(level, out);
    z.WriteString(plain);
  }
  return out.Bytes();
}

std::string ReadAll(TStream& stream, int32_t piece = 4096) {
  std::string out, buffer(static_cast<size_t>(piece), '\0');
  for (;;) {
    const int32_t got = stream.Read(buffer.data(), piece);
    if (got <= 0) break;
    out.append(buffer, 0, static_cast<size_t>(got));
  }
  return out;
}

template <class E>
void ExpectThrowWithMessage(const std::function<void()>& body, const std::string& message) {
  try {
    body();
    ADD_FAILURE() << "nothing raised, expected " << message;
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

// --- TDeCryptStream

TEST(DeCryptStream, OddReadsDeliverTheSameBytesAsOneRead) {
  const std::string plain = test::SampleData(21);
  TMemoryStream source(Encrypted(plain, "pw"));
  ASSERT_EQ(source.Bytes().size(), 24u);
  TDeCryptStream stream(std::make_unique<TBlowfish>("pw"), source, 21);
  std::string got(21, '\0');
  EXPECT_EQ(stream.Read(got.data(), 5), 5);
  EXPECT_EQ(stream.Read(got.data() + 5, 5), 5);
  EXPECT_EQ(stream.Read(got.data() + 10, 6), 6);
  EXPECT_EQ(stream.LastReadCount(), 6);
  // The last refill decrypts a whole block and delivers only up to the size.
  EXPECT_EQ(stream.Read(got.data() + 16, 100), 5);
  EXPECT_EQ(got, plain);
  EXPECT_EQ(stream.Read(got.data(), 10), 0);
  EXPECT_EQ(stream.Seek(0, kFromCurrent), 21);
  EXPECT_EQ(source.Position(), 24);  // consumed in whole blocks
}

TEST(DeCryptStream, ZeroReadChangesNothing) {
  TMemoryStream source(Encrypted("12345678", "pw"));
  TDeCryptStream stream(std::make_unique<TBlowfish>("pw"), source, 8);
  char c;
  EXPECT_EQ(stream.Read(&c, 0), 0);
  EXPECT_EQ(source.Position(), 0);
  EXPECT_EQ(stream.Position(), 0);
}

TEST(DeCryptStream, ShortSourceIsAnErrorNotStaleBytes) {
  const std::string plain = test::SampleData(40);
  std::string body = Encrypted(plain, "pw");
  body.resize(30);
  TMemoryStream source(body);
  TDeCryptStream stream(std::make_unique<TBlowfish>("pw"), source, 40);
  std::string got(40, '\0');
  ExpectThrowWithMessage<EStreamError>([&] { stream.Read(got.data(), 40); }, "Stream read error");
}

TEST(DeCryptStream, SeekMovesOnlyTheLogicalPosition) {
  TMemoryStream source(Encrypted(test::SampleData(16), "pw"));
  TDeCryptStream stream(std::make_unique<TBlowfish>("pw"), source, 16);
  EXPECT_EQ(stream.Seek(4, kFromBeginning), 4);
  EXPECT_EQ(stream.Seek(2, kFromCurrent), 6);
  EXPECT_EQ(stream.Seek(-1, kFromEnd), 15);
  EXPECT_EQ(source.Position(), 0);
  for (auto [offset, origin] : {std::pair<int64_t, int>{17, 0}, {-1, 0}, {0, 3}, {1, 2}}) {
    ExpectThrowWithMessage<Exception>([&] { stream.Seek(offset, origin); }, "Read error");
  }
  EXPECT_THROW(stream.Write("x", 1), Exception);
}

// --- TEnCryptStream and the archive body helpers

TEST(EnCryptStream, PadsWithZerosToWholeBlocks) {
  struct Case {
    size_t length;
    uint32_t stored;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 8}, Case{8, 8}, Case{1001, 1008}, Case{70000, 70000}}) {
    const std::string plain = test::SampleData(c.length);
    TMemoryStream source(plain), out;
    const TEncryptedBody body = EncryptBody(source, out, "pw");
    EXPECT_EQ(body.encryptedLength, c.length);
    EXPECT_EQ(body.storedSize, c.stored);
    ASSERT_EQ(out.Bytes().size(), c.stored);
    std::string back = out.Bytes();
    DecryptWithPassword(back.data(), static_cast<int32_t>(back.size()), "pw");
    EXPECT_EQ(back.substr(0, c.length), plain);
    EXPECT_EQ(back.substr(c.length), std::string(c.stored - c.length, '\0'));
  }
}

TEST(EnCryptStream, OnlyWritesAndReportsItsLength) {
  TMemoryStream out;
  TEnCryptStream stream(std::make_unique<TBlowfish>("k"), out);
  stream.WriteString("abc");
  EXPECT_EQ(stream.Position(), 3);
  char c;
  EXPECT_THROW(stream.Read(&c, 1), EStreamError);
  EXPECT_THROW(stream.Seek(0, kFromBeginning), EStreamError);
  stream.Finish();
  EXPECT_EQ(stream.StoredLength(), 8);
  EXPECT_THROW(stream.Write("d", 1), EStreamError);
}

TEST(PasswordCheckBlock, BuildsAndVerifies) {
  const std::string block = MakePasswordCheckBlock("secret");
  ASSERT_EQ(block.size(), 8u);
  std::string plain = block;
  DecryptWithPassword(plain.data(), 8, "secret");
  EXPECT_EQ(plain, std::string("secret\0\0", 8));
  EXPECT_TRUE(CheckPasswordBlock(block, "secret"));
  EXPECT_FALSE(CheckPasswordBlock(block, "Secret"));
  EXPECT_FALSE(CheckPasswordBlock(block, "secre"));
  EXPECT_FALSE(CheckPasswordBlock(block, ""));

  EXPECT_EQ(MakePasswordCheckBlock("12345678").size(), 16u);
  EXPECT_EQ(MakePasswordCheckBlock("pw", 128).size(), 128u);
  EXPECT_TRUE(CheckPasswordBlock(MakePasswordCheckBlock("pw", 128), "pw"));
  EXPECT_TRUE(
      CheckPasswordBlock(MakePasswordCheckBlock(std::string(127, 'p')), std::string(127, 'p')));
  EXPECT_EQ(MakePasswordCheckBlock(""), "");
  EXPECT_THROW(MakePasswordCheckBlock(std::string(128, 'p')), Exception);
  for (int32_t length : {12, 136, 8})
    EXPECT_THROW(MakePasswordCheckBlock("password", length), Exception);
}

// --- the zlib pair

TEST(ZlibStreams, RoundTripAtEveryLevel) {
  const std::string plain = test::SampleData(200000);
  for (auto level : {TCompressionLevel::None, TCompressionLevel::Fastest,
                     TCompressionLevel::Default, TCompressionLevel::Max}) {
    const std::string packed = Deflated(plain, level);
    std::string check(plain.size(), '\0');
    uLongf length = static_cast<uLongf>(check.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(check.data()), &length,
                         reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
              Z_OK);
    EXPECT_EQ(check, plain);
    TMemoryStream source(packed);
    TDecompressionStream z(source);
    EXPECT_EQ(ReadAll(z, 1000), plain);
  }
}

TEST(ZlibStreams, EmptyCompressionStreamIsCompleteAndEmpty) {
  const std::string packed = Deflated("");
  EXPECT_FALSE(packed.empty());
  TMemoryStream source(packed);
  TDecompressionStream z(source);
  char c;
  EXPECT_EQ(z.Read(&c, 1), 0);
  EXPECT_TRUE(z.Ended());
}

TEST(ZlibStreams, CompressionStreamMisuse) {
  TMemoryStream out;
  TCompressionStream z(TCompressionLevel::Default, out);
  z.WriteString("hello");
  EXPECT_EQ(z.Seek(0, kFromCurrent), 5);
  char c;
  ExpectThrowWithMessage<ECompressionError>([&] { z.Read(&c, 1); }, "Invalid stream operation");
  ExpectThrowWithMessage<ECompressionError>([&] { z.Seek(0, kFromBeginning); },
                                            "Invalid stream operation");
}

TEST(ZlibStreams, DecompressionSeeks) {
  const std::string plain = test::SampleData(30000);
  TMemoryStream source("prefix" + Deflated(plain));
  source.SetPosition(6);
  TDecompressionStream z(source);
  std::string got(100, '\0');
  ASSERT_EQ(z.Read(got.data(), 100), 100);
  EXPECT_EQ(z.Seek(10, kFromCurrent), 110);
  ASSERT_EQ(z.Read(got.data(), 10), 10);
  EXPECT_EQ(got.substr(0, 10), plain.substr(110, 10));
  EXPECT_EQ(z.Seek(20000, kFromBeginning), 20000);
  EXPECT_EQ(z.Seek(0, kFromCurrent), 20000);
  // Restarting goes back to where the compressed data began.
  EXPECT_EQ(z.Seek(0, kFromBeginning), 0);
  EXPECT_EQ(ReadAll(z), plain);
  ExpectThrowWithMessage<EDecompressionError>([&] { z.Seek(-1, kFromCurrent); },
                                              "Invalid stream operation");
  ExpectThrowWithMessage<EDecompressionError>([&] { z.Seek(5, kFromBeginning); },
                                              "Invalid stream operation");
  ExpectThrowWithMessage<EDecompressionError>([&] { z.Seek(0, kFromEnd); },
                                              "Invalid stream operation");
  ExpectThrowWithMessage<EDecompressionError>([&] { z.Write("x", 1); }, "Invalid stream operation");
}

TEST(ZlibStreams, BadInput) {
  const std::string packed = Deflated(test::SampleData(50000));
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  std::string flipped = packed;
  flipped[packed.size() / 2] ^= 0x55;
  const Case cases[] = {
      {"not zlib", "this is not a zlib stream", "error"},
      {"corrupt", flipped, "error"},
      {"truncated", packed.substr(0, packed.size() - 10), "Unexpected end of compressed data"},
      {"empty", "", "Unexpected end of compressed data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream source(c.bytes);
    TDecompressionStream z(source);
    ExpectThrowWithMessage<ECompressionError>([&] { ReadAll(z); }, c.message);
  }
}

TEST(ZlibStreams, ProgressIsReportedAfterEachExchange) {
  const std::string plain = test::SampleData(300000);
  int exchanges = 0;
  TMemoryStream out;
  {
    TCompressionStream z(TCompressionLevel::None, out);
    z.OnProgress = [&](TCustomZlibStream&) { ++exchanges; };
    z.WriteString(plain);
    z.Finish();
  }
  // Stored blocks: every full 64 KiB buffer and the last partial one are one exchange each.
  EXPECT_EQ(exchanges, static_cast<int>((out.Bytes().size() + 65535) / 65536));
  exchanges = 0;
  TMemoryStream source(out.Bytes());
  TDecompressionStream z(source);
  z.OnProgress = [&](TCustomZlibStream&) { ++exchanges; };
  EXPECT_EQ(ReadAll(z), plain);
  EXPECT_EQ(exchanges, static_cast<int>((out.Bytes().size() + 65535) / 65536));
}

TEST(ZlibStreams, DataAfterTheEndIsIgnored) {
  const std::string plain = test::SampleData(1000);
  TMemoryStream source(Deflated(plain) + "trailing garbage");
  TDecompressionStream z(source);
  EXPECT_EQ(ReadAll(z, 333), plain);
}

TEST(ZlibStreams, AdaptersSharingOneStreamKeepTheirPlaces) {
  const std::string a = test::SampleData(150000, 1), b = test::SampleData(150000, 2);
  const std::string pa = Deflated(a);
  TMemoryStream source(pa + Deflated(b));
  TDecompressionStream za(source);
  source.SetPosition(static_cast<int64_t>(pa.size()));
  TDecompressionStream zb(source);
  std::string ga, gb, buffer(70000, '\0');
  while (ga.size() < a.size() || gb.size() < b.size()) {
    ga.append(buffer, 0, static_cast<size_t>(za.Read(buffer.data(), 70000)));
    gb.append(buffer, 0, static_cast<size_t>(zb.Read(buffer.data(), 70000)));
  }
  EXPECT_EQ(ga, a);
  EXPECT_EQ(gb, b);
}

// --- CopyStream and UnpackStream

class ShortWriter : public TMemoryStream {
 public:
  int32_t Write(const void* buffer, int32_t count) override {
    return TMemoryStream::Write(buffer, count > 10 ? count - 1 : count);
  }
};

TEST(CopyStream, CopiesEverythingAndRejectsShortWrites) {
  const std::string plain = test::SampleData(200000);
  TMemoryStream source(plain), out;
  EXPECT_EQ(CopyStream(source, out), 200000);
  EXPECT_EQ(out.Bytes(), plain);
  source.SetPosition(0);
  ShortWriter full;
  ExpectThrowWithMessage<EStreamError>([&] { CopyStream(source, full); }, "Stream write error");
}

TEST(UnpackStream, EveryBodyEncoding) {
  const std::string plain = test::SampleData(150001);
  for (bool packed : {false, true}) {
    for (std::string password : {"", "secret"}) {
      SCOPED_TRACE(std::string(packed ? "packed" : "stored") + " password=" + password);
      std::string body = packed ? Deflated(plain) : plain;
      TBodyFormat format{packed, 0};
      if (!password.empty()) {
        format.encryptedLength = static_cast<uint32_t>(body.size());
        body = Encrypted(body, password);
        EXPECT_EQ(body.size() % 8, 0u);
      }
      TMemoryStream source(body), out;
      EXPECT_TRUE(UnpackStream(source, out, password, format));
      EXPECT_EQ(out.Bytes(), plain);
    }
  }
}

struct Record {
  bool Packed = true;
  uint32_t EncryptedLength = 0;
};

TEST(UnpackStream, AcceptsAFileRecordAndReportsBadBodies) {
  const std::string plain = test::SampleData(5000);
  const std::string zipped = Deflated(plain);
  Record record{true, static_cast<uint32_t>(zipped.size())};
  const std::string body = Encrypted(zipped, "pw");
  {
    TMemoryStream source(body), out;
    EXPECT_TRUE(UnpackStream(source, out, "pw", record));
    EXPECT_EQ(out.Bytes(), plain);
  }
  {
    TMemoryStream source(body), out;
    EXPECT_THROW(UnpackStream(source, out, "wrong", record), ECompressionError);
  }
  {
    TMemoryStream source(body.substr(0, body.size() - 8)), out;
    EXPECT_THROW(UnpackStream(source, out, "pw", record), EStreamError);
  }
  {
    TMemoryStream source(zipped.substr(0, zipped.size() / 2)), out;
    EXPECT_THROW(UnpackStream(source, out, "", record), ECompressionError);
  }
}

}  // namespace
}  // namespace kx
