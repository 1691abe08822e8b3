// The built-in "wininet.dll", loaded and called exactly as the component download does it: whole
// bodies in 4097-byte reads, error pages, broken and slow transfers, status callbacks, handles
// closed from other threads, parallel downloads, proxies and the missing-library switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/Environment.h"
#include "platform/Modules.h"
#include "platform/WinInet.h"
#include "support/HttpServer.h"
#include "support/TestSupport.h"

namespace kx::inet {
namespace {

using test::HttpServer;
using test::TempDir;
using test::WriteHostFile;

constexpr BOOL kTrue = 1;
constexpr BOOL kFalse = 0;
constexpr DWORD kChunk = 4097;  // the download buffer of the component download
constexpr DWORD kOpenTypeDirect = 1;
constexpr DWORD kOpenTypeProxy = 3;
const char kAccept[] = "Accept: */*";
const InternetStatusCallback kInvalidCallback =
    reinterpret_cast<InternetStatusCallback>(static_cast<intptr_t>(-1));

// On Linux the entry points are plain C++ functions: the calling convention is empty.
static_assert(std::is_same_v<InternetReadFileFn, BOOL (*)(HINTERNET, void*, DWORD, DWORD*)>);
static_assert(
    std::is_same_v<InternetStatusCallback, void (*)(HINTERNET, DWORD_PTR, DWORD, void*, DWORD)>);
static_assert(std::is_same_v<InternetOpenUrlAFn, HINTERNET (*)(HINTERNET, const char*, const char*,
                                                               DWORD, DWORD, DWORD_PTR)>);

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// The eleven entry points, looked up by name in the loaded module.
struct Entries {
  InternetOpenUrlAFn openUrl = nullptr;
  InternetSetStatusCallbackFn setStatusCallback = nullptr;
  InternetReadFileFn readFile = nullptr;
  InternetCloseHandleFn closeHandle = nullptr;
  InternetOpenAFn open = nullptr;
  HttpOpenRequestAFn httpOpenRequest = nullptr;
  HttpSendRequestAFn httpSendRequest = nullptr;
  InternetConnectAFn connect = nullptr;
  InternetAutodialFn autodial = nullptr;
  InternetAutodialHangupFn autodialHangup = nullptr;
  InternetDialFn dial = nullptr;

  explicit Entries(const os::Module& module) {
    Get(module, "InternetOpenUrlA", openUrl);
    Get(module, "InternetSetStatusCallback", setStatusCallback);
    Get(module, "InternetReadFile", readFile);
    Get(module, "InternetCloseHandle", closeHandle);
    Get(module, "InternetOpenA", open);
    Get(module, "HttpOpenRequestA", httpOpenRequest);
    Get(module, "HttpSendRequestA", httpSendRequest);
    Get(module, "InternetConnectA", connect);
    Get(module, "InternetAutodial", autodial);
    Get(module, "InternetAutodialHangup", autodialHangup);
    Get(module, "InternetDial", dial);
  }

  template <typename Fn>
  static void Get(const os::Module& module, const char* name, Fn& entry) {
    entry = reinterpret_cast<Fn>(module.GetProcAddress(name));
    EXPECT_NE(entry, nullptr) << name;
  }
};

// How a read loop like the component download's ended.
struct Transfer {
  std::string body;
  BOOL lastResult = kTrue;  // the result of the call that ended the loop
  DWORD largestRead = 0;
};

class WinInetTest : public test::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    module_ = os::Module::Load("wininet.dll");
    ASSERT_TRUE(module_.has_value());
    inet_.emplace(*module_);
    files_["empty.bin"] = "";
    files_["small.bin"] = "x";
    files_["exact.bin"] = RandomBytes(kChunk, 1);
    files_["data.bin"] = RandomBytes(300001, 2);  // several times the reader's buffer
    files_["mid.bin"] = RandomBytes(40000, 3);
    files_["sub/page.htm"] = "<html>sub</html>";
    for (const auto& [name, bytes] : files_)
      WriteHostFile(root_ / name, bytes);
    server_.emplace(root_.Path());
    session_ = inet_->open("kxsetup test", kOpenTypePreconfig, nullptr, nullptr, 0);
    ASSERT_NE(session_, nullptr);
  }

  void TearDown() override {
    if (session_ != nullptr) inet_->closeHandle(session_);
    server_.reset();
    for (const char* name : {"KX_WININET_IDLE_TIMEOUT", "http_proxy", "no_proxy", "NO_PROXY"})
      unsetenv(name);
    PrefixTest::TearDown();
  }

  HINTERNET OpenUrl(const std::string& path, DWORD_PTR context = 0) {
    return inet_->openUrl(session_, server_->Url(path).c_str(), kAccept, 11, 0, context);
  }

  // Reads as the component download does: 4097 bytes at a time until a call fails or gives 0.
  Transfer ReadToEnd(HINTERNET url) {
    Transfer transfer;
    std::vector<char> buffer(kChunk);
    for (;;) {
      DWORD got = 0xDEAD;
      const BOOL ok = inet_->readFile(url, buffer.data(), kChunk, &got);
      if (!ok) {
        EXPECT_EQ(got, 0u);
      }
      if (!ok || got == 0) {
        transfer.lastResult = ok;
        return transfer;
      }
      transfer.largestRead = std::max(transfer.largestRead, got);
      transfer.body.append(buffer.data(), got);
    }
  }

  Transfer Download(const std::string& path) {
    const HINTERNET url = OpenUrl(path);
    EXPECT_NE(url, nullptr) << path;
    if (url == nullptr) return {};
    Transfer transfer = ReadToEnd(url);
    EXPECT_EQ(inet_->closeHandle(url), kTrue);
    return transfer;
  }

  std::optional<os::Module> module_;
  std::optional<Entries> inet_;
  TempDir root_;
  std::map<std::string, std::string> files_;
  std::optional<HttpServer> server_;
  HINTERNET session_ = nullptr;
};

// --- the module

TEST_F(WinInetTest, ExportsTheElevenEntryPointsByExactName) {
  // Entries looked every one up (a missing one fails there); other names give nothing.
  for (const char* name : {"internetopena", "INTERNETREADFILE", "InternetOpenUrlW", "", "Nope"})
    EXPECT_EQ(module_->GetProcAddress(name), nullptr) << name;
  // Whatever the path and case, the file name finds the built-in module.
  for (const char* path : {"WININET.DLL", "C:\\Windows\\System32\\wininet.dll"}) {
    const std::optional<os::Module> other = os::Module::Load(path);
    ASSERT_TRUE(other.has_value()) << path;
    EXPECT_EQ(other->GetProcAddress("InternetReadFile"), reinterpret_cast<void*>(inet_->readFile));
  }
}

TEST_F(WinInetTest, CallsTheProgramNeverMakesFailCleanly) {
  EXPECT_EQ(inet_->connect(session_, "127.0.0.1", 80, nullptr, nullptr, 3, 0, 0), nullptr);
  EXPECT_EQ(inet_->httpOpenRequest(session_, "GET", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(inet_->httpSendRequest(session_, nullptr, 0, nullptr, 0), kFalse);
  // There is no dial-up: dialling succeeds without doing anything.
  EXPECT_EQ(inet_->autodial(0, nullptr), kTrue);
  EXPECT_EQ(inet_->autodialHangup(0), kTrue);
  DWORD_PTR connection = 77;
  EXPECT_EQ(inet_->dial(nullptr, nullptr, 0, &connection, 0), 0u);
  EXPECT_EQ(connection, 0u);
}

TEST_F(WinInetTest, RejectsInvalidHandlesAndArguments) {
  std::vector<char> buffer(kChunk);
  DWORD got = 5;
  const HINTERNET bogus = reinterpret_cast<HINTERNET>(static_cast<uintptr_t>(0x7777));
  EXPECT_EQ(inet_->closeHandle(nullptr), kFalse);
  EXPECT_EQ(inet_->closeHandle(bogus), kFalse);
  EXPECT_EQ(inet_->readFile(bogus, buffer.data(), kChunk, &got), kFalse);
  EXPECT_EQ(got, 0u);
  // A session is not something to read from.
  EXPECT_EQ(inet_->readFile(session_, buffer.data(), kChunk, &got), kFalse);
  EXPECT_EQ(inet_->setStatusCallback(bogus, nullptr), kInvalidCallback);
  EXPECT_EQ(inet_->openUrl(bogus, server_->Url("/small.bin").c_str(), kAccept, 11, 0, 0), nullptr);

  const HINTERNET url = OpenUrl("/small.bin");
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(inet_->readFile(url, buffer.data(), kChunk, nullptr), kFalse);
  EXPECT_EQ(inet_->readFile(url, nullptr, kChunk, &got), kFalse);
  // A URL handle is not a session.
  EXPECT_EQ(inet_->openUrl(url, server_->Url("/small.bin").c_str(), kAccept, 11, 0, 0), nullptr);
  EXPECT_EQ(inet_->closeHandle(url), kTrue);
  EXPECT_EQ(inet_->closeHandle(url), kFalse);  // closed once only
  EXPECT_EQ(inet_->readFile(url, buffer.data(), kChunk, &got), kFalse);
  // Asynchronous sessions are not offered.
  EXPECT_EQ(inet_->open("x", kOpenTypePreconfig, nullptr, nullptr, 0x10000000), nullptr);
}

// --- reading bodies

struct BodyCase {
  const char* path;
  const char* file;   // the file whose bytes the body holds
  size_t extraBytes;  // 'X' bytes after them
};

class WholeBody : public WinInetTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(WholeBody, ReadIn4097ByteChunksEqualsTheFile) {
  const BodyCase& c = GetParam();
  const Transfer transfer = Download(c.path);
  const std::string expected = files_[c.file] + std::string(c.extraBytes, 'X');
  EXPECT_EQ(transfer.lastResult, kTrue) << "the end of a body is TRUE with 0 bytes";
  EXPECT_EQ(transfer.body.size(), expected.size());
  EXPECT_TRUE(transfer.body == expected);
  EXPECT_LE(transfer.largestRead, kChunk);
  EXPECT_EQ(server_->Log().back(), std::string("GET ") + c.path + " 200");
}

INSTANTIATE_TEST_SUITE_P(Files, WholeBody,
                         ::testing::Values(BodyCase{"/empty.bin", "empty.bin", 0},
                                           BodyCase{"/small.bin", "small.bin", 0},
                                           BodyCase{"/exact.bin", "exact.bin", 0},
                                           BodyCase{"/data.bin", "data.bin", 0},
                                           BodyCase{"/sub/page.htm", "sub/page.htm", 0},
                                           BodyCase{"/slow/1/mid.bin", "mid.bin", 0},
                                           BodyCase{"/big/5000/exact.bin", "exact.bin", 5000},
                                           BodyCase{"/big/1/empty.bin", "empty.bin", 1}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(WinInetTest, EndOfBodyStaysEnd) {
  const HINTERNET url = OpenUrl("/small.bin");
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(ReadToEnd(url).body, "x");
  char byte = 0;
  DWORD got = 9;
  EXPECT_EQ(inet_->readFile(url, &byte, 1, &got), kTrue);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(inet_->closeHandle(url), kTrue);
}

TEST_F(WinInetTest, HttpErrorStatusStillGivesTheErrorPage) {
  for (const char* path : {"/404/data.bin", "/missing.bin", "/sub"}) {
    const Transfer transfer = Download(path);
    EXPECT_EQ(transfer.lastResult, kTrue) << path;
    EXPECT_NE(transfer.body.find("404 Not Found"), std::string::npos) << path;
    EXPECT_EQ(server_->Log().back(), std::string("GET ") + path + " 404");
  }
}

struct CutCase {
  const char* path;
  const char* file;
  size_t bytesSent;
};

class CutBody : public WinInetTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutBody, EndsWithFailureAfterTheBytesSent) {
  const CutCase& c = GetParam();
  const HINTERNET url = OpenUrl(c.path);
  ASSERT_NE(url, nullptr) << "the headers arrived, so there is a handle";
  const Transfer transfer = ReadToEnd(url);
  EXPECT_EQ(transfer.lastResult, kFalse);
  EXPECT_TRUE(transfer.body == files_[c.file].substr(0, c.bytesSent))
      << transfer.body.size() << " bytes";
  // A broken transfer stays broken.
  char byte = 0;
  DWORD got = 0;
  EXPECT_EQ(inet_->readFile(url, &byte, 1, &got), kFalse);
  EXPECT_EQ(inet_->closeHandle(url), kTrue);
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutBody,
                         ::testing::Values(CutCase{"/cut/0/exact.bin", "exact.bin", 0},
                                           CutCase{"/cut/1/exact.bin", "exact.bin", 1},
                                           CutCase{"/cut/4097/data.bin", "data.bin", 4097},
                                           CutCase{"/cut/200000/data.bin", "data.bin", 200000},
                                           CutCase{"/slow/1/cut/3000/mid.bin", "mid.bin", 3000}));

// --- opening

TEST_F(WinInetTest, UnreachableServerGivesNoHandle) {
  const std::string url = server_->Url("/small.bin");
  server_->Stop();  // nothing listens on the port any more
  EXPECT_EQ(inet_->openUrl(session_, url.c_str(), kAccept, 11, 0, 0), nullptr);
}

TEST_F(WinInetTest, OnlyHttpUrlsOpen) {
  const std::string port = std::to_string(server_->Port());
  const std::string ftp = "ftp://127.0.0.1:" + port + "/small.bin";
  for (const char* url : {ftp.c_str(), "file:///etc/hostname", "C:\\Windows\\win.ini", "",
                          "http//127.0.0.1/small.bin", "http://", "http://bad host/x"}) {
    EXPECT_EQ(inet_->openUrl(session_, url, kAccept, 11, 0, 0), nullptr) << url;
  }
  EXPECT_EQ(inet_->openUrl(session_, nullptr, kAccept, 11, 0, 0), nullptr);
  // Upper-case schemes are URLs all the same.
  const std::string upper = "HTTP://127.0.0.1:" + port + "/small.bin";
  const HINTERNET url = inet_->openUrl(session_, upper.c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(ReadToEnd(url).body, "x");
  inet_->closeHandle(url);
}

TEST_F(WinInetTest, HeadersMayBeGivenWithTheirLengthOrNulTerminated) {
  const std::string target = server_->Url("/small.bin");
  const char twoHeaders[] = "Accept: */*\r\nX-Test: 1\r\n";
  for (DWORD length : {DWORD{11}, DWORD{0xFFFFFFFF}, DWORD{0}, DWORD{sizeof twoHeaders - 1}}) {
    const HINTERNET url = inet_->openUrl(session_, target.c_str(), twoHeaders, length, 0, 0);
    ASSERT_NE(url, nullptr) << length;
    EXPECT_EQ(ReadToEnd(url).body, "x");
    inet_->closeHandle(url);
  }
}

// --- status callback

// Records every call of the status callback; the context points at it.
struct CallbackLog {
  struct Call {
    HINTERNET handle;
    DWORD status;
    std::thread::id thread;
    DWORD received;  // the byte count of a response-received report
  };
  std::mutex mutex;
  std::vector<Call> calls;
  std::promise<void> waiting;  // fulfilled at the first receiving report after armed is set
  bool armed = false;
  bool fulfilled = false;

  static void KX_WINAPI Record(HINTERNET handle, DWORD_PTR context, DWORD status, void* info,
                               DWORD infoLength) {
    auto* log = reinterpret_cast<CallbackLog*>(context);
    std::lock_guard lock(log->mutex);
    DWORD received = 0;
    if (status == kStatusResponseReceived && info != nullptr && infoLength == sizeof(DWORD))
      received = *static_cast<DWORD*>(info);
    log->calls.push_back({handle, status, std::this_thread::get_id(), received});
    if (status == kStatusReceivingResponse && log->armed && !log->fulfilled) {
      log->fulfilled = true;
      log->waiting.set_value();
    }
  }

  bool Saw(DWORD status) {
    std::lock_guard lock(mutex);
    return std::any_of(calls.begin(), calls.end(),
                       [&](const Call& c) { return c.status == status; });
  }
};

void KX_WINAPI OtherCallback(HINTERNET, DWORD_PTR, DWORD, void*, DWORD) {}

TEST_F(WinInetTest, StatusCallbackIsCalledWithTheContextOnTheReadingThread) {
  CallbackLog log;
  const HINTERNET url = OpenUrl("/slow/20/exact.bin", reinterpret_cast<DWORD_PTR>(&log));
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(inet_->setStatusCallback(url, &CallbackLog::Record), nullptr);
  EXPECT_TRUE(ReadToEnd(url).body == files_["exact.bin"]);
  ASSERT_FALSE(log.calls.empty());
  for (const CallbackLog::Call& call : log.calls) {
    EXPECT_EQ(call.handle, url);
    EXPECT_EQ(call.thread, std::this_thread::get_id());
  }
  EXPECT_TRUE(log.Saw(kStatusReceivingResponse));
  EXPECT_TRUE(log.Saw(kStatusResponseReceived));
  for (const CallbackLog::Call& call : log.calls) {
    if (call.status == kStatusResponseReceived) {
      EXPECT_GT(call.received, 0u);
    }
  }
  // Setting another callback gives back the one before; nothing calls the old one afterwards.
  EXPECT_EQ(inet_->setStatusCallback(url, &OtherCallback), &CallbackLog::Record);
  EXPECT_EQ(inet_->setStatusCallback(url, nullptr), &OtherCallback);
  EXPECT_EQ(inet_->closeHandle(url), kTrue);
}

TEST_F(WinInetTest, BodyIsReceivedOnlyBoundedlyAheadOfTheReader) {
  // A large body read slowly: each report of received bytes shows how much was taken from the
  // connection in one go, which stays far below the body's size.
  const std::string large = RandomBytes(8 << 20, 4);
  WriteHostFile(root_ / "large.bin", large);
  CallbackLog log;
  inet_->setStatusCallback(session_, &CallbackLog::Record);  // reports from the opening on
  const HINTERNET url = OpenUrl("/large.bin", reinterpret_cast<DWORD_PTR>(&log));
  ASSERT_NE(url, nullptr);
  EXPECT_TRUE(ReadToEnd(url).body == large);
  inet_->closeHandle(url);
  DWORD largest = 0, total = 0;
  for (const CallbackLog::Call& call : log.calls) {
    largest = std::max(largest, call.received);
    total += call.received;
  }
  EXPECT_GE(total, large.size());
  EXPECT_LE(largest, 128u * 1024);
}

TEST_F(WinInetTest, SessionCallbackIsInheritedAndContextZeroReportsNothing) {
  CallbackLog log;
  EXPECT_EQ(inet_->setStatusCallback(session_, &CallbackLog::Record), nullptr);
  const HINTERNET reported = OpenUrl("/slow/5/mid.bin", reinterpret_cast<DWORD_PTR>(&log));
  ASSERT_NE(reported, nullptr);
  EXPECT_TRUE(log.Saw(kStatusResponseReceived)) << "reported while opening";
  EXPECT_EQ(inet_->setStatusCallback(reported, nullptr), &CallbackLog::Record);
  inet_->closeHandle(reported);

  const size_t before = log.calls.size();
  const HINTERNET silent = OpenUrl("/slow/5/mid.bin", 0);
  ASSERT_NE(silent, nullptr);
  EXPECT_TRUE(ReadToEnd(silent).body == files_["mid.bin"]);
  inet_->closeHandle(silent);
  EXPECT_EQ(log.calls.size(), before);
}

// --- closing and threads

TEST_F(WinInetTest, HandleOpenedHereIsClosedMidTransferFromAnotherThread) {
  const HINTERNET url = OpenUrl("/slow/50/data.bin");
  ASSERT_NE(url, nullptr);
  std::vector<char> buffer(kChunk);
  DWORD got = 0;
  ASSERT_EQ(inet_->readFile(url, buffer.data(), kChunk, &got), kTrue);
  EXPECT_GT(got, 0u);
  BOOL closed = kFalse;
  std::thread([&] { closed = inet_->closeHandle(url); }).join();
  EXPECT_EQ(closed, kTrue);
  EXPECT_EQ(inet_->readFile(url, buffer.data(), kChunk, &got), kFalse);
  EXPECT_EQ(got, 0u);
}

TEST_F(WinInetTest, CloseWakesAReadWaitingOnAnotherThread) {
  CallbackLog log;
  // One piece of 512 bytes, then a minute of silence.
  const HINTERNET url = OpenUrl("/slow/60000/exact.bin", reinterpret_cast<DWORD_PTR>(&log));
  ASSERT_NE(url, nullptr);
  inet_->setStatusCallback(url, &CallbackLog::Record);
  std::vector<char> buffer(kChunk);
  DWORD got = 0;
  ASSERT_EQ(inet_->readFile(url, buffer.data(), kChunk, &got), kTrue);
  ASSERT_EQ(got, 512u);
  std::future<void> waiting;
  {
    std::lock_guard lock(log.mutex);
    log.armed = true;
    waiting = log.waiting.get_future();
  }
  BOOL result = kTrue;
  DWORD readerGot = 99;
  std::thread reader([&] {
    std::vector<char> readerBuffer(kChunk);
    result = inet_->readFile(url, readerBuffer.data(), kChunk, &readerGot);
  });
  waiting.wait();  // the reader is about to wait for data
  EXPECT_EQ(inet_->closeHandle(url), kTrue);
  reader.join();
  EXPECT_EQ(result, kFalse);
  EXPECT_EQ(readerGot, 0u);
}

TEST_F(WinInetTest, ClosingTheSessionClosesItsUrlHandles) {
  const HINTERNET url = OpenUrl("/data.bin");
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(inet_->closeHandle(session_), kTrue);
  session_ = nullptr;
  std::vector<char> buffer(kChunk);
  DWORD got = 0;
  EXPECT_EQ(inet_->readFile(url, buffer.data(), kChunk, &got), kFalse);
  EXPECT_EQ(inet_->closeHandle(url), kFalse);
}

TEST_F(WinInetTest, TwoDownloadsRunInParallelOnTwoThreads) {
  Transfer first, second;
  HINTERNET otherSession = inet_->open("second", kOpenTypePreconfig, nullptr, nullptr, 0);
  ASSERT_NE(otherSession, nullptr);
  std::thread a([&] { first = Download("/slow/2/mid.bin"); });
  std::thread b([&] {
    const HINTERNET url =
        inet_->openUrl(otherSession, server_->Url("/data.bin").c_str(), kAccept, 11, 0, 0);
    ASSERT_NE(url, nullptr);
    second = ReadToEnd(url);
    inet_->closeHandle(url);
  });
  // A third on the shared session while both run.
  const Transfer third = Download("/slow/1/exact.bin");
  a.join();
  b.join();
  inet_->closeHandle(otherSession);
  EXPECT_TRUE(first.body == files_["mid.bin"]);
  EXPECT_TRUE(second.body == files_["data.bin"]);
  EXPECT_TRUE(third.body == files_["exact.bin"]);
  EXPECT_EQ(server_->Log().size(), 3u);
}

TEST_F(WinInetTest, ServerSilentForTheIdleTimeoutBreaksTheTransfer) {
  setenv("KX_WININET_IDLE_TIMEOUT", "1", 1);
  const HINTERNET session = inet_->open("idle", kOpenTypePreconfig, nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  const HINTERNET url =
      inet_->openUrl(session, server_->Url("/slow/60000/exact.bin").c_str(), kAccept, 11, 0, 0);
  ASSERT_NE(url, nullptr);
  const Transfer transfer = ReadToEnd(url);
  EXPECT_EQ(transfer.lastResult, kFalse);
  EXPECT_EQ(transfer.body.size(), 512u);
  inet_->closeHandle(url);
  inet_->closeHandle(session);
}

// --- proxies

// A host that is not exempt from proxies, where nothing listens: reached directly it fails at
// once, through a proxy the proxy answers.
const char kRemote[] = "http://127.0.0.2:1/small.bin";

TEST_F(WinInetTest, ProxyFromTheEnvironmentIsUsedExceptForLoopbackHosts) {
  // The test server stands in for a proxy: a request through it names the whole URL.
  setenv("http_proxy", server_->Url("").c_str(), 1);
  const HINTERNET session = inet_->open("proxy", kOpenTypePreconfig, nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  const HINTERNET remote = inet_->openUrl(session, kRemote, kAccept, 11, 0, 0);
  ASSERT_NE(remote, nullptr);
  inet_->closeHandle(remote);
  EXPECT_EQ(server_->Log().back(), std::string("GET ") + kRemote + " 400");

  const HINTERNET local =
      inet_->openUrl(session, server_->Url("/small.bin").c_str(), kAccept, 11, 0, 0);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(ReadToEnd(local).body, "x");
  inet_->closeHandle(local);
  EXPECT_EQ(server_->Log().back(), "GET /small.bin 200");
  inet_->closeHandle(session);

  // A direct session ignores the environment.
  const HINTERNET direct = inet_->open("direct", kOpenTypeDirect, nullptr, nullptr, 0);
  ASSERT_NE(direct, nullptr);
  const size_t requests = server_->Log().size();
  EXPECT_EQ(inet_->openUrl(direct, kRemote, kAccept, 11, 0, 0), nullptr);
  EXPECT_EQ(server_->Log().size(), requests);
  inet_->closeHandle(direct);
}

TEST_F(WinInetTest, NamedProxyWithBypassList) {
  const std::string proxy = "127.0.0.1:" + std::to_string(server_->Port());
  EXPECT_EQ(inet_->open("proxy", kOpenTypeProxy, nullptr, nullptr, 0), nullptr);
  const HINTERNET session =
      inet_->open("proxy", kOpenTypeProxy, proxy.c_str(), "127.0.0.3;<local>", 0);
  ASSERT_NE(session, nullptr);
  const HINTERNET viaProxy = inet_->openUrl(session, kRemote, kAccept, 11, 0, 0);
  ASSERT_NE(viaProxy, nullptr);
  inet_->closeHandle(viaProxy);
  EXPECT_EQ(server_->Log().back(), std::string("GET ") + kRemote + " 400");
  // A bypassed host is asked directly, and nothing listens there.
  const size_t requests = server_->Log().size();
  EXPECT_EQ(inet_->openUrl(session, "http://127.0.0.3:1/small.bin", kAccept, 11, 0, 0), nullptr);
  EXPECT_EQ(server_->Log().size(), requests);
  inet_->closeHandle(session);
}

// --- the missing library

class WinInetMissingTest : public test::PrefixTest {
 protected:
  void TearDown() override {
    unsetenv("KX_WININET");
    os::Initialize();
    PrefixTest::TearDown();
  }
};

TEST_F(WinInetMissingTest, KxWininetMissingMakesTheLoadFail) {
  setenv("KX_WININET", "missing", 1);
  os::Initialize();
  EXPECT_FALSE(os::Module::Load("wininet.dll").has_value());
  EXPECT_FALSE(os::Module::Load("C:\\Windows\\System32\\WININET.DLL").has_value());
  unsetenv("KX_WININET");
  os::Initialize();
  const std::optional<os::Module> module = os::Module::Load("wininet.dll");
  ASSERT_TRUE(module.has_value());
  EXPECT_NE(module->GetProcAddress("InternetOpenUrlA"), nullptr);
}

}  // namespace
}  // namespace kx::inet
