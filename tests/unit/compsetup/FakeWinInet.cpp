// The fake Internet library of the download tests.
#include "FakeWinInet.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/WinInet.h"
#include "platform/posix/BuiltinModules.h"

namespace kx::test::fakeinet {

namespace {

using namespace kx::inet;

struct Handle {
  bool session = false;
  std::string body;
  size_t position = 0;
  size_t failAfter = static_cast<size_t>(-1);
  InternetStatusCallback callback = nullptr;
  DWORD_PTR context = 0;
};

struct State {
  std::mutex mutex;
  std::map<std::string, Resource> resources;
  std::vector<std::string> requests;
  bool failOpen = false;
  int open = 0;
  int reports = 0;
};

State& S() {
  static State state;
  return state;
}

HINTERNET FakeInternetOpenA(const char*, DWORD, const char*, const char*, DWORD) {
  std::lock_guard lock(S().mutex);
  if (S().failOpen) return nullptr;
  ++S().open;
  auto* h = new Handle;
  h->session = true;
  return h;
}

HINTERNET FakeInternetOpenUrlA(HINTERNET session, const char* url, const char* headers,
                               DWORD headersLength, DWORD, DWORD_PTR context) {
  std::lock_guard lock(S().mutex);
  S().requests.emplace_back(url);
  if (session == nullptr || headers == nullptr || std::strlen(headers) != headersLength) {
    return nullptr;
  }
  const auto it = S().resources.find(url);
  if (it == S().resources.end()) return nullptr;
  ++S().open;
  auto* h = new Handle;
  h->body = it->second.body;
  h->failAfter = it->second.failAfter;
  h->context = context;
  return h;
}

InternetStatusCallback FakeSetStatusCallback(HINTERNET handle, InternetStatusCallback callback) {
  auto* h = static_cast<Handle*>(handle);
  const InternetStatusCallback previous = h->callback;
  h->callback = callback;
  return previous;
}

BOOL FakeInternetReadFile(HINTERNET handle, void* buffer, DWORD toRead, DWORD* read) {
  auto* h = static_cast<Handle*>(handle);
  *read = 0;
  if (h->callback != nullptr && h->position == 0) {
    {
      std::lock_guard lock(S().mutex);
      ++S().reports;
    }
    h->callback(handle, h->context, kStatusReceivingResponse, nullptr, 0);
  }
  if (h->position >= h->failAfter) return 0;
  const size_t limit = std::min(h->body.size(), h->failAfter);
  const size_t n = std::min<size_t>(toRead, limit - std::min(limit, h->position));
  std::memcpy(buffer, h->body.data() + h->position, n);
  h->position += n;
  *read = static_cast<DWORD>(n);
  return 1;
}

BOOL FakeInternetCloseHandle(HINTERNET handle) {
  if (handle == nullptr) return 0;
  delete static_cast<Handle*>(handle);
  std::lock_guard lock(S().mutex);
  --S().open;
  return 1;
}

HINTERNET FakeHttpOpenRequestA(HINTERNET, const char*, const char*, const char*, const char*,
                               const char**, DWORD, DWORD_PTR) {
  return nullptr;
}
BOOL FakeHttpSendRequestA(HINTERNET, const char*, DWORD, void*, DWORD) {
  return 0;
}
HINTERNET FakeInternetConnectA(HINTERNET, const char*, INTERNET_PORT, const char*, const char*,
                               DWORD, DWORD, DWORD_PTR) {
  return nullptr;
}

void* Lookup(const char* name) {
  const std::string n = name;
  if (n == "InternetOpenA") return reinterpret_cast<void*>(&FakeInternetOpenA);
  if (n == "InternetOpenUrlA") return reinterpret_cast<void*>(&FakeInternetOpenUrlA);
  if (n == "InternetSetStatusCallback") return reinterpret_cast<void*>(&FakeSetStatusCallback);
  if (n == "InternetReadFile") return reinterpret_cast<void*>(&FakeInternetReadFile);
  if (n == "InternetCloseHandle") return reinterpret_cast<void*>(&FakeInternetCloseHandle);
  if (n == "HttpOpenRequestA") return reinterpret_cast<void*>(&FakeHttpOpenRequestA);
  if (n == "HttpSendRequestA") return reinterpret_cast<void*>(&FakeHttpSendRequestA);
  if (n == "InternetConnectA") return reinterpret_cast<void*>(&FakeInternetConnectA);
  return nullptr;
}

}  // namespace

void Install() {
  os::posix::RegisterBuiltinModule("wininet.dll", &Lookup);
  std::lock_guard lock(S().mutex);
  S().resources.clear();
  S().requests.clear();
  S().failOpen = false;
  S().open = 0;
  S().reports = 0;
}

void Serve(const std::string& url, Resource resource) {
  std::lock_guard lock(S().mutex);
  S().resources[url] = std::move(resource);
}

void FailInternetOpen() {
  std::lock_guard lock(S().mutex);
  S().failOpen = true;
}

std::vector<std::string> Requests() {
  std::lock_guard lock(S().mutex);
  return S().requests;
}

int OpenHandles() {
  std::lock_guard lock(S().mutex);
  return S().open;
}

int StatusReports() {
  std::lock_guard lock(S().mutex);
  return S().reports;
}

}  // namespace kx::test::fakeinet
