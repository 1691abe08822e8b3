// Throughput of Blowfish CBC decryption and of UnpackStream into files, side by side with
// OpenSSL's Blowfish CBC and a plain zlib inflate loop, on the same corpus in one run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>

#include "Corpus.h"
#include "platform/posix/Prefix.h"
#include "streams/FileStream.h"
#include "streams/Unpack.h"
#include "streams/ZLibStreams.h"
#include "streams/qvBlowFish.h"
#include "streams/qvStream.h"

namespace kx::bench {

namespace {

namespace fs = std::filesystem;

constexpr int32_t kPiece = 65536;

struct Body {
  std::string packed;     // zlib stream of the file
  std::string encrypted;  // the zlib stream under Blowfish CBC, zero-padded
  TBodyFormat format;
};

struct Data {
  std::vector<CorpusFile> corpus;
  std::vector<Body> bodies;
  std::string cipherText;  // the whole corpus, encrypted, a whole number of blocks
  uint64_t total = 0;
  fs::path work;
};

// --- OpenSSL Blowfish CBC

struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

EVP_CIPHER* BlowfishCbc() {
  static EVP_CIPHER* cipher = [] {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
    if (c == nullptr) throw std::runtime_error("OpenSSL has no BF-CBC (legacy provider missing)");
    return c;
  }();
  return cipher;
}

void StartDecrypt(CipherContext& c, const std::string& password) {
  static const unsigned char zero[8] = {};
  if (EVP_DecryptInit_ex(c.ctx, BlowfishCbc(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_key_length(c.ctx, static_cast<int>(password.size())) != 1 ||
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr,
                         reinterpret_cast<const unsigned char*>(password.data()), zero) != 1 ||
      EVP_CIPHER_CTX_set_padding(c.ctx, 0) != 1)
    throw std::runtime_error("OpenSSL BF-CBC setup failed");
}

void OpenSslDecrypt(CipherContext& c, uint8_t* data, int32_t length) {
  int out = 0;
  if (EVP_DecryptUpdate(c.ctx, data, &out, data, length) != 1 || out != length)
    throw std::runtime_error("OpenSSL BF-CBC decryption failed");
}

// --- the corpus and its bodies, built once

Data& Corpus() {
  static Data data = [] {
    Data d;
    d.corpus = BuildCorpus();
    d.total = TotalBytes(d.corpus);
    for (const auto& file : d.corpus) {
      Body body;
      TMemoryStream packed;
      {
        TCompressionStream z(TCompressionLevel::Default, packed);
        z.WriteString(file.bytes);
      }
      body.packed = packed.Bytes();
      TMemoryStream plain(body.packed), encrypted;
      const TEncryptedBody sizes = EncryptBody(plain, encrypted, kBenchPassword);
      body.encrypted = encrypted.Bytes();
      body.format = {true, sizes.encryptedLength};
      d.bodies.push_back(std::move(body));
      d.cipherText += file.bytes;
    }
    d.cipherText.resize(d.cipherText.size() / 8 * 8);
    const std::string plainStart = d.cipherText.substr(0, 1 << 20);
    EncryptWithPassword(d.cipherText.data(), static_cast<int32_t>(d.cipherText.size()),
                        kBenchPassword);
    // Both implementations must agree before their speed means anything.
    std::string ours = d.cipherText.substr(0, 1 << 20), theirs = ours;
    DecryptWithPassword(ours.data(), static_cast<int32_t>(ours.size()), kBenchPassword);
    CipherContext c;
    StartDecrypt(c, kBenchPassword);
    OpenSslDecrypt(c, reinterpret_cast<uint8_t*>(theirs.data()),
                   static_cast<int32_t>(theirs.size()));
    if (ours != theirs || ours != plainStart)
      throw std::runtime_error("Blowfish results differ from OpenSSL's");
    // Output files go to memory (/dev/shm) when it exists, so that disk write-back, which the
    // machine schedules as it likes, does not blur the comparison; KX_BENCH_DIR overrides.
    const char* dir = std::getenv("KX_BENCH_DIR");
    const fs::path base = dir != nullptr                 ? fs::path(dir)
                          : fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                         : fs::temp_directory_path();
    d.work = base / ("kx-bench-" + std::to_string(std::random_device()()));
    for (const char* sub : {"kx", "zlib", "kxpw", "sslzlib"})
      fs::create_directories(d.work / sub);
    std::fprintf(stderr, "corpus: %zu files, %llu bytes\n", d.corpus.size(),
                 static_cast<unsigned long long>(d.total));
    return d;
  }();
  return data;
}

std::string OutPath(const char* folder, size_t i) {
  return (Corpus().work / folder / std::to_string(i)).string();
}

// Every file benchmark starts with nothing waiting to be written back, so that none pays for
// the dirty pages of the one before.
void Settle() {
  if (std::system("sync") != 0) std::fprintf(stderr, "sync failed\n");
}

void Count(benchmark::State& state, uint64_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * static_cast<int64_t>(state.iterations()));
}

// --- Blowfish CBC decryption

void BM_BlowfishCbcDecrypt_Kx(benchmark::State& state) {
  Data& d = Corpus();
  std::string buffer = d.cipherText;
  for (auto _ : state) {
    TBlowfish cipher(kBenchPassword);
    for (size_t at = 0; at < buffer.size(); at += kPiece) {
      const auto n = static_cast<int32_t>(std::min<size_t>(kPiece, buffer.size() - at));
      cipher.Decrypt(buffer.data() + at, n);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  Count(state, buffer.size());
}

void BM_BlowfishCbcDecrypt_OpenSSL(benchmark::State& state) {
  Data& d = Corpus();
  std::string buffer = d.cipherText;
  CipherContext c;
  for (auto _ : state) {
    StartDecrypt(c, kBenchPassword);
    for (size_t at = 0; at < buffer.size(); at += kPiece) {
      const auto n = static_cast<int32_t>(std::min<size_t>(kPiece, buffer.size() - at));
      OpenSslDecrypt(c, reinterpret_cast<uint8_t*>(buffer.data() + at), n);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  Count(state, buffer.size());
}

// --- unpacking packed bodies into files

void BM_Unpack_Kx(benchmark::State& state) {
  Data& d = Corpus();
  Settle();
  for (auto _ : state) {
    for (size_t i = 0; i < d.bodies.size(); ++i) {
      const std::string& body = d.bodies[i].packed;
      TReadOnlyMemoryStream source({reinterpret_cast<const uint8_t*>(body.data()), body.size()});
      TFileStream out(OutPath("kx", i), os::FileMode::CreateAlways);
      UnpackStream(source, out, "", TBodyFormat{true, 0});
    }
  }
  Count(state, d.total);
}

// Inflates from memory in 64 KiB steps, writing each step to the file.
void InflateToFile(z_stream& z, std::FILE* file, const uint8_t* in, size_t length, bool& ended,
                   std::vector<uint8_t>& out) {
  z.next_in = const_cast<uint8_t*>(in);
  z.avail_in = static_cast<uInt>(length);
  while (!ended && (z.avail_in > 0)) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result < 0 && result != Z_BUF_ERROR) throw std::runtime_error("inflate failed");
    std::fwrite(out.data(), 1, out.size() - z.avail_out, file);
    if (result == Z_STREAM_END) ended = true;
  }
}

void BM_Unpack_ZlibLoop(benchmark::State& state) {
  Data& d = Corpus();
  Settle();
  std::vector<uint8_t> out(kPiece);
  for (auto _ : state) {
    for (size_t i = 0; i < d.bodies.size(); ++i) {
      const std::string& body = d.bodies[i].packed;
      std::FILE* file = std::fopen(OutPath("zlib", i).c_str(), "wb");
      z_stream z{};
      inflateInit(&z);
      bool ended = false;
      InflateToFile(z, file, reinterpret_cast<const uint8_t*>(body.data()), body.size(), ended,
                    out);
      inflateEnd(&z);
      std::fclose(file);
    }
  }
  Count(state, d.total);
}

// The zlib loop writing through the platform layer's files, to tell file costs from stream costs.
void BM_Unpack_ZlibLoopPlatformFiles(benchmark::State& state) {
  Data& d = Corpus();
  Settle();
  std::vector<uint8_t> out(kPiece);
  for (auto _ : state) {
    for (size_t i = 0; i < d.bodies.size(); ++i) {
      const std::string& body = d.bodies[i].packed;
      TFileStream file(OutPath("zlib", i), os::FileMode::CreateAlways);
      z_stream z{};
      inflateInit(&z);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
      z.avail_in = static_cast<uInt>(body.size());
      for (int result = Z_OK; result != Z_STREAM_END;) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = inflate(&z, Z_NO_FLUSH);
        if (result < 0) throw std::runtime_error("inflate failed");
        file.WriteBuffer(out.data(), static_cast<int32_t>(out.size() - z.avail_out));
      }
      inflateEnd(&z);
    }
  }
  Count(state, d.total);
}

// --- the same with a password

void BM_UnpackEncrypted_Kx(benchmark::State& state) {
  Data& d = Corpus();
  Settle();
  for (auto _ : state) {
    for (size_t i = 0; i < d.bodies.size(); ++i) {
      const Body& body = d.bodies[i];
      TReadOnlyMemoryStream source(
          {reinterpret_cast<const uint8_t*>(body.encrypted.data()), body.encrypted.size()});
      TFileStream out(OutPath("kxpw", i), os::FileMode::CreateAlways);
      UnpackStream(source, out, kBenchPassword, body.format);
    }
  }
  Count(state, d.total);
}

void BM_UnpackEncrypted_OpenSSLZlib(benchmark::State& state) {
  Data& d = Corpus();
  Settle();
  std::vector<uint8_t> out(kPiece), chunk(kPiece);
  CipherContext c;
  for (auto _ : state) {
    for (size_t i = 0; i < d.bodies.size(); ++i) {
      const Body& body = d.bodies[i];
      std::FILE* file = std::fopen(OutPath("sslzlib", i).c_str(), "wb");
      StartDecrypt(c, kBenchPassword);
      z_stream z{};
      inflateInit(&z);
      bool ended = false;
      size_t left = body.format.encryptedLength;
      for (size_t at = 0; at < body.encrypted.size() && !ended; at += kPiece) {
        const auto n = static_cast<int32_t>(std::min<size_t>(kPiece, body.encrypted.size() - at));
        std::memcpy(chunk.data(), body.encrypted.data() + at, static_cast<size_t>(n));
        OpenSslDecrypt(c, chunk.data(), n);
        const size_t plain = std::min<size_t>(left, static_cast<size_t>(n));
        InflateToFile(z, file, chunk.data(), plain, ended, out);
        left -= plain;
      }
      inflateEnd(&z);
      std::fclose(file);
    }
  }
  Count(state, d.total);
}

BENCHMARK(BM_BlowfishCbcDecrypt_Kx)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_BlowfishCbcDecrypt_OpenSSL)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Unpack_Kx)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Unpack_ZlibLoop)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Unpack_ZlibLoopPlatformFiles)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();
BENCHMARK(BM_UnpackEncrypted_Kx)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_UnpackEncrypted_OpenSSLZlib)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace

}  // namespace kx::bench

int main(int argc, char** argv) {
  kx::os::posix::AcceptHostPaths(true);  // the outputs are host files
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kx::bench::Corpus();  // built before any timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(kx::bench::Corpus().work);
  return 0;
}
