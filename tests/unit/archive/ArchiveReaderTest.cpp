// The archive reader: where its errors say the archive is wrong, the body chain (the one-call
// path against the streaming chain, over an archive in memory and over one that is not), and the
// bounded queue that decodes bodies ahead of the writer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "archive/ArchiveError.h"
#include "archive/ArchiveReader.h"
#include "archive/BodyQueue.h"
#include "base/KxError.h"
#include "base/LittleEndian.h"
#include "base/Stream.h"
#include "streams/Unpack.h"
#include "support/ArchiveBuilder.h"

namespace kx {
namespace {

using test::ArchivePlan;
using test::BuildArchive;

// A memory stream that does not show its memory: the reader must go through Read and Seek.
class OpaqueStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  // Only the view is hidden, and the bytes are the same as in the in-memory case. Any difference
  // between the two runs therefore comes from the path the reader takes.
  std::optional<std::span<const uint8_t>> MemoryView() const override { return std::nullopt; }
};

std::string Noise(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    // A fixed linear congruential step on a wrapping uint32, so the same seed always gives the
    // same bytes. The higher bits are kept because the low bits of such a sequence repeat quickly.
    // The result barely compresses, unlike the runs of 'x' it is mixed with.
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  return bytes;
}

// What decoding a body gave: its bytes and, when it failed, the problem.
struct Outcome {
  std::string bytes;
  std::string problem;  // empty when the body is sound
};

// held counts bytes allocated, minus bytes recycled, minus bytes handed over with a piece. For
// example, Allocate(4096, ...) followed by a piece carrying that 4096-byte buffer brings it back
// to 0, which Decode requires at the end.
class CollectingSink : public TBodySink {
 public:
  TBodyBuffer Allocate(size_t bytes, size_t more) override {
    held += bytes;
    return TBodySink::Allocate(bytes, more);
  }
  void Recycle(TBodyBuffer&& buffer) override {
    held -= buffer.Size();
    TBodySink::Recycle(std::move(buffer));
  }
  void Piece(TBodyPiece&& piece) override {
    EXPECT_FALSE(ended) << "a piece after the last one";
    outcome.bytes.append(reinterpret_cast<const char*>(piece.bytes.data()), piece.bytes.size());
    views.push_back(piece.bytes);
    ended = piece.last;
    // An error may only ride on the last piece, and it must be an EArchiveFormat naming the field
    // "body" and this piece's file. Any other exception type escapes the catch and fails the test.
    if (piece.error) {
      EXPECT_TRUE(piece.last);
      try {
        std::rethrow_exception(piece.error);
      } catch (const EArchiveFormat& e) {
        outcome.problem = e.Problem();
        EXPECT_EQ(e.Field(), "body");
        EXPECT_EQ(e.FileIndex(), piece.index);
      }
    }
    // Handed over with the piece (kept, so that the bytes stay readable).
    held -= piece.buffer.Size();
    kept.push_back(std::move(piece.buffer));
  }
  Outcome outcome;
  std::vector<std::span<const uint8_t>> views;
  std::vector<TBodyBuffer> kept;  // the pieces' bytes stay readable
  size_t held = 0;
  bool ended = false;
};

// This is the one-call path. After it returns, the sink must have seen a last piece and must hold
// no memory that was neither recycled nor handed over.
Outcome Decode(const TArchiveReader& archive, int index, const std::string& password) {
  CollectingSink sink;
  archive.DecodeBody(index, password, sink);
  EXPECT_TRUE(sink.ended);
  EXPECT_EQ(sink.held, 0u) << "memory taken and neither given back nor handed over";
  return sink.outcome;
}

// The streaming chain alone, copied to its end or its error the way the extraction loop copied.
Outcome Stream(const TArchiveReader& archive, int index, const std::string& password) {
  Outcome outcome;
  TMemoryStream out;
  try {
    // The body's place is checked first, so a body that lies outside the archive is reported as
    // EArchiveFormat before any stream is opened.
    archive.CheckBodyPlace(index);
    const std::unique_ptr<TStream> body = archive.OpenBody(index, password);
    CopyStream(*body, out);
  } catch (const EArchiveFormat& e) {
    outcome.problem = e.Problem();
  } catch (const std::exception& e) {
    // A bare "error" from the streaming chain is given the one-call path's wording, so the two
    // problems can be compared.
    outcome.problem = std::string(e.what()) == "error" ? "corrupt compressed data" : e.what();
  }
  // The bytes copied before an error are kept too, so partial output can be compared between the
  // two paths.
  outcome.bytes = out.Bytes();
  return outcome;
}

TEST(ArchiveReader, SaysWhichFieldOfWhichRecordIsWrongAndWhere) {
  ArchivePlan plan;
  plan.files = {{"a.txt", "one"}, {"b.txt", "two"}};
  const std::string good = BuildArchive(plan);
  // The cut case ends two bytes into record 1's StoredSize field. The error must then name that
  // field and file 1, at the field's start offset.
  const test::RecordFields second = test::FindRecordFields(good, 1);
  struct Case {
    const char* what;
    std::string bytes;
    const char* field;
    int file;
    size_t offset;
    const char* problem;
  } cases[] = {
      {"empty", "", "Options", -1, 0, "the archive ends inside this field"},
      {"cut inside a record", good.substr(0, second.storedSize + 2), "StoredSize", 1,
       second.storedSize, "the archive ends inside this field"},
      {"check length",
       [&] {
         std::string b = good;
         // The 16-bit word at offset 2 is the check length. 200 lies outside the accepted 0 to
         // 128.
         StoreU16(b.data() + 2, 200);
         return b;
       }(),
       "check length", -1, 2, "200 is outside 0 to 128"},
      {"file count",
       [&] {
         std::string b = good;
         // The word at offset 4 becomes 28672 files, far more than the bytes that follow could
         // describe.
         StoreU16(b.data() + 4, 0x7000);
         return b;
       }(),
       "file count", -1, 4, ""},
  };
  for (const Case& c : cases) {
    TMemoryStream stream(c.bytes);
    TKXHeaderSL header;
    try {
      TArchiveReader reader(stream, header);
      // Reaching this line means the damaged header was accepted, which is itself the failure.
      ADD_FAILURE() << c.what << ": read";
    } catch (const EArchiveFormat& e) {
      EXPECT_EQ(e.Field(), c.field) << c.what;
      EXPECT_EQ(e.FileIndex(), c.file) << c.what;
      EXPECT_EQ(e.Offset(), static_cast<int64_t>(c.offset)) << c.what;
      // An empty expected problem pins only the field, the file and the offset, not the wording.
      if (*c.problem != '\0') {
        EXPECT_EQ(e.Problem(), c.problem) << c.what;
      }
      EXPECT_NE(std::string(e.what()).find("offset " + std::to_string(c.offset)), std::string::npos)
          << e.what();
    }
  }
}

TEST(ArchiveReader, ReadsTheMessagesAndPlacesEveryBody) {
  ArchivePlan plan;
  // The third message holds a NUL byte. The table is read back only up to it, as "cut".
  plan.messages = {"Setup", "Product", std::string("cut\0here", 8)};
  plan.files = {{"a.txt", "one", false}, {"b.txt", "two two", false}};
  const std::string bytes = BuildArchive(plan);
  TMemoryStream stream(bytes);
  TKXHeaderSL header;
  const TArchiveReader archive(stream, header);
  EXPECT_EQ(archive.Messages().Lines(), (std::vector<std::string>{"Setup", "Product", "cut"}));
  // Both bodies are stored, and body 1 ("two two", 7 bytes) ends the archive. Body 0 ("one", 3
  // bytes) sits just before it. Index 2 does not exist and must throw.
  EXPECT_EQ(archive.BodyOffset(1), static_cast<int64_t>(bytes.size()) - 7);
  EXPECT_EQ(archive.BodyOffset(0), archive.BodyOffset(1) - 3);
  EXPECT_THROW(archive.BodyOffset(2), Exception);
}

// Every kind of body, decoded by the one-call path and read through the streaming chain: the
// two give the same bytes and the same error, over an archive in memory and over one that is not.
TEST(BodyChain, TheOneCallPathAndTheStreamingChainAgree) {
  // The noise at both ends barely packs, while the 400000-byte run packs well. A packed body
  // therefore decodes to far more than it stores and needs many output pieces.
  const std::string text = Noise(3000, 1) + std::string(400000, 'x') + Noise(5000, 2);
  struct Case {
    const char* what;
    bool pack;
    const char* password;
    const char* reader;  // the password the body is read with
    std::function<void(std::string&, const test::RecordFields&)> damage;
    size_t cut = 0;  // bytes cut off the archive's end
    Outcome expected;
  } cases[] = {
      {"stored", false, "", "", nullptr, 0, {text, ""}},
      {"packed", true, "", "", nullptr, 0, {text, ""}},
      {"packed with a password", true, "pw", "pw", nullptr, 0, {text, ""}},
      {"stored with a password", false, "pw", "pw", nullptr, 0, {text, ""}},
      {"recorded size larger than the data",
       true,
       "",
       "",
       [](std::string& a, const test::RecordFields& r) {
         // Raising the recorded size by 1000 past the real data is tolerated: the whole text comes
         // out and no problem is reported.
         StoreU32(a.data() + r.fileSize, LoadU32(a.data() + r.fileSize) + 1000);
       },
       0,
       {text, ""}},
      {"inflates past its recorded size",
       true,
       "pw",
       "pw",
       [](std::string& a, const test::RecordFields& r) { StoreU32(a.data() + r.fileSize, 100000); },
       0,
       {text.substr(0, 100000), "the data unpacks to more than its recorded 100000 bytes"}},
      {"cut short", true, "", "", nullptr, 10, {"", "the archive ends inside this body"}},
      {"wrong password", true, "pw", "wrong", nullptr, 0, {"", "corrupt compressed data"}},
      {"corrupt data",
       true,
       "",
       "",
       [](std::string& a, const test::RecordFields&) { a[a.size() - 200] ^= 0x55; },
       0,
       {"", "corrupt compressed data"}},
  };
  for (const Case& c : cases) {
    ArchivePlan plan;
    plan.password = c.password;
    plan.files = {{"body.bin", text, c.pack}};
    std::string bytes = BuildArchive(plan);
    // The damage uses the fields of record 0 before any cut is made. The cut then takes bytes off
    // the end, which is the one body.
    if (c.damage) c.damage(bytes, test::FindRecordFields(bytes, 0));
    bytes.resize(bytes.size() - c.cut);
    for (const bool inMemory : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (inMemory ? ", in memory" : ", not in memory"));
      std::unique_ptr<TMemoryStream> stream =
          inMemory ? std::make_unique<TMemoryStream>(bytes) : std::make_unique<OpaqueStream>(bytes);
      TKXHeaderSL header;
      const TArchiveReader archive(*stream, header);
      const Outcome streamed = Stream(archive, 0, c.reader);
      Outcome decoded = Decode(archive, 0, c.reader);
      // The bytes (those before an error too) are the streaming inflater's.
      EXPECT_TRUE(decoded.bytes == streamed.bytes)
          << decoded.bytes.size() << " bytes decoded, " << streamed.bytes.size() << " streamed";
      // The one-call path's problem may carry more detail, so only its beginning must match the
      // streamed wording.
      EXPECT_EQ(decoded.problem.substr(0, streamed.problem.size()), streamed.problem);
      EXPECT_EQ(decoded.problem.substr(0, c.expected.problem.size()), c.expected.problem);
      EXPECT_EQ(decoded.problem.empty(), c.expected.problem.empty());
      // When an error is expected and no bytes are given, the output before the error is not
      // pinned. It is still compared with the streaming chain above.
      if (c.expected.problem.empty() || !c.expected.bytes.empty()) {
        EXPECT_TRUE(decoded.bytes == c.expected.bytes)
            << decoded.bytes.size() << " bytes decoded, " << c.expected.bytes.size() << " expected";
      }
    }
  }
}

// Over read-only memory, a stored 70000-byte body must arrive as one piece whose data pointer lies
// inside the archive string at the body's offset.
TEST(BodyChain, AStoredBodyIsHandedOverWithoutACopy) {
  ArchivePlan plan;
  plan.files = {{"a.bin", Noise(70000, 3), false}};
  const std::string bytes = BuildArchive(plan);
  TReadOnlyMemoryStream stream(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  TKXHeaderSL header;
  const TArchiveReader archive(stream, header);
  CollectingSink sink;
  archive.DecodeBody(0, "", sink);
  ASSERT_EQ(sink.views.size(), 1u);
  EXPECT_EQ(reinterpret_cast<const char*>(sink.views[0].data()),
            bytes.data() + archive.BodyOffset(0));
  EXPECT_EQ(sink.outcome.bytes, plan.files[0].data);
}

TEST(BodyChain, AnImplausibleRecordedSizeAllocatesNoMoreThanTheDataCanGive) {
  ArchivePlan plan;
  plan.files = {{"a.bin", "tiny"}};
  std::string bytes = BuildArchive(plan);
  // The recorded size becomes 0xFFFFFFF0, close to 4 GiB, for a 4-byte body.
  StoreU32(bytes.data() + test::FindRecordFields(bytes, 0).fileSize, 0xFFFFFFF0u);
  TMemoryStream stream(bytes);
  TKXHeaderSL header;
  const TArchiveReader archive(stream, header);
  class Limit : public CollectingSink {
   public:
    TBodyBuffer Allocate(size_t bytes, size_t more) override {
      // No single request, counting what is asked for now plus what may follow, may reach 1 MiB,
      // whatever the record claims.
      EXPECT_LT(bytes + more, 1u << 20);
      return CollectingSink::Allocate(bytes, more);
    }
  } sink;
  archive.DecodeBody(0, "", sink);
  EXPECT_EQ(sink.outcome.bytes, "tiny");
  EXPECT_EQ(sink.outcome.problem, "");
}

// --- the queue

ArchivePlan ManyFiles(int count, size_t size) {
  ArchivePlan plan;
  for (int i = 0; i < count; ++i)
    plan.files.push_back({"f" + std::to_string(i), Noise(size, static_cast<uint32_t>(i))});
  return plan;
}

std::string Consume(TBodyQueue& queue, int index) {
  std::string bytes;
  // Pieces are appended in the order the queue passes them, so the result is the whole body only
  // if they arrive complete and in order.
  queue.Consume(index, [&bytes](std::span<const uint8_t> piece) {
    bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  });
  return bytes;
}

TEST(BodyQueue, HoldsNoMoreThanItsBudgetWhileTheWriterIsSlow) {
  const ArchivePlan plan = ManyFiles(24, 300000);
  TMemoryStream stream(BuildArchive(plan));
  TKXHeaderSL header;
  const TArchiveReader archive(stream, header);
  constexpr size_t kBudget = 1000000;
  // One decoder, and more decoders than processors: bodies still arrive whole and in order.
  for (const int decoders : {1, 2, 3}) {
    SCOPED_TRACE(decoders);
    TBodyQueue queue(archive, "", kBudget, decoders);
    for (int i = 0; i < 24; ++i) {
      // Pausing before every fourth body lets the decoders run ahead until the budget stops them.
      if (i % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(Consume(queue, i), plan.files[static_cast<size_t>(i)].data) << i;
    }
    // The budget, and the body the writer waits for (buffers are rounded up by at most an
    // eighth).
    EXPECT_GE(queue.PeakHeld(), 300000u);
    // With 300000-byte bodies this is 1,000,000 + 300,000 + 37,500 = 1,337,500 bytes at most.
    EXPECT_LE(queue.PeakHeld(), kBudget + 300000 + 300000 / 8);
  }
}

TEST(BodyQueue, ABodyLargerThanTheBudgetPassesInItsTurn) {
  ArchivePlan plan = ManyFiles(6, 100000);
  // Body 3 alone is three times the budget. It must still decode once the writer reaches it,
  // rather than waiting forever for room.
  plan.files[3].data = Noise(3000000, 9);
  TMemoryStream stream(BuildArchive(plan));
  TKXHeaderSL header;
  const TArchiveReader archive(stream, header);
  constexpr size_t kBudget = 1000000;
  TBodyQueue queue(archive, "", kBudget);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(Consume(queue, i), plan.files[static_cast<size_t>(i)].data) << i;
  // This comes to 1,000,000 + 3,000,000 + 375,000 = 4,375,000 bytes at most.
  EXPECT_LE(queue.PeakHeld(), kBudget + 3000000 + 3000000 / 8);
}

TEST(BodyQueue, SkippedBodiesAreDroppedAndACorruptOneRaisesAfterItsBytes) {
  ArchivePlan plan = ManyFiles(5, 2000);
  std::string bytes = BuildArchive(plan);
  // Body 3 is the last but one; damage its zlib data near its end.
  {
    TMemoryStream probe(bytes);
    TKXHeaderSL header;
    const TArchiveReader archive(probe, header);
    // The byte 20 before body 4 begins is the end of body 3. The probe reader lives in its own
    // scope and over its own stream.
    bytes[static_cast<size_t>(archive.BodyOffset(4)) - 20] ^= 0x55;
  }
  TMemoryStream stream(bytes);
  TKXHeaderSL header;
  const TArchiveReader archive(stream, header);
  for (const int decoders : {1, 3}) {
    SCOPED_TRACE(decoders);
    TBodyQueue queue(archive, "", TBodyQueue::kBudget, decoders);
    // Body 0 is skipped outright, and body 1 is never asked for. Consuming body 2 must drop body 1
    // and still give body 2 whole.
    queue.Skip(0);
    EXPECT_EQ(Consume(queue, 2), plan.files[2].data);  // body 1 is dropped unread
    EXPECT_THROW(Consume(queue, 3), EArchiveFormat);
    // The damaged body before it does not stop the queue: body 4 still decodes.
    EXPECT_EQ(Consume(queue, 4), plan.files[4].data);
  }
}

TEST(BodyQueue, AWriterThatFailsDropsTheRestOfItsBody) {
  const ArchivePlan plan = ManyFiles(3, 5000);
  TMemoryStream stream(BuildArchive(plan));
  TKXHeaderSL header;
  const TArchiveReader archive(stream, header);
  TBodyQueue queue(archive, "");
  // The writer throws on its first piece. The queue must pass that exception on and discard the
  // rest of body 0.
  EXPECT_THROW(queue.Consume(0, [](std::span<const uint8_t>) { throw Exception("disk full"); }),
               Exception);
  EXPECT_EQ(Consume(queue, 1), plan.files[1].data);
  // Destroyed while body 2 waits: the thread ends.
}

}  // namespace
}  // namespace kx
