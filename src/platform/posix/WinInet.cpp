// The built-in "wininet.dll" on Linux: the WinInet entry points the component download loads by
// name, over libcurl. A URL handle is a pull-style reader: the transfer runs on the caller's
// thread inside InternetOpenUrlA and InternetReadFile, into a bounded buffer.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Text.h"
#include "platform/Environment.h"
#include "platform/WinInet.h"
#include "platform/posix/BuiltinModules.h"
#include "platform/posix/WinInetModule.h"

namespace kx::os::posix {

namespace {

using namespace kx::inet;

constexpr BOOL kTrue = 1;
constexpr BOOL kFalse = 0;

// InternetOpenA access types and flags, InternetOpenUrlA flags.
constexpr DWORD kOpenTypeDirect = 1;
constexpr DWORD kOpenTypeProxy = 3;
constexpr DWORD kOpenTypePreconfigNoAutoproxy = 4;
constexpr DWORD kFlagAsync = 0x10000000;
constexpr DWORD kFlagNoAutoRedirect = 0x00200000;
constexpr DWORD kLengthNulTerminated = 0xFFFFFFFF;

// A dead server must not hang a download for ever; a slow one is fine as long as bytes arrive.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kDefaultIdleTimeoutSeconds = 120;
// Body bytes held ahead of the reader; above it the transfer pauses (the socket then applies
// back-pressure), so a large body is never held in memory.
constexpr size_t kBufferLimit = 64 * 1024;

const InternetStatusCallback kInvalidStatusCallback =
    reinterpret_cast<InternetStatusCallback>(static_cast<intptr_t>(-1));

// What every handle has: the status callback and its context (WinInet reports nothing for a
// context of 0).
class Handle {
 public:
  virtual ~Handle() = default;
  std::atomic<InternetStatusCallback> callback{nullptr};
};

class Request;

// An InternetOpenA handle: the settings its URL handles are made with.
class Session : public Handle {
 public:
  std::string agent;
  std::string proxy;  // CURLOPT_PROXY; unset keeps libcurl's reading of the environment
  bool proxySet = false;
  std::string noProxy;  // CURLOPT_NOPROXY
  long idleTimeoutSeconds = kDefaultIdleTimeoutSeconds;

  // The URL handles opened on this session, closed with it.
  std::mutex childrenMutex;
  std::vector<std::pair<HINTERNET, std::weak_ptr<Request>>> children;
};

// Every open handle by its value. Values count up and are never reused, so a stale handle
// finds nothing instead of someone else's handle.
class HandleTable {
 public:
  HINTERNET Add(std::shared_ptr<Handle> handle) {
    std::lock_guard lock(mutex_);
    next_ += 4;
    handles_[next_] = std::move(handle);
    return reinterpret_cast<HINTERNET>(next_);
  }
  std::shared_ptr<Handle> Find(HINTERNET value) {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(reinterpret_cast<uintptr_t>(value));
    return it == handles_.end() ? nullptr : it->second;
  }
  std::shared_ptr<Handle> Remove(HINTERNET value) {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(reinterpret_cast<uintptr_t>(value));
    if (it == handles_.end()) return nullptr;
    std::shared_ptr<Handle> handle = std::move(it->second);
    handles_.erase(it);
    return handle;
  }

 private:
  std::mutex mutex_;
  std::map<uintptr_t, std::shared_ptr<Handle>> handles_;
  uintptr_t next_ = 0x1000;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// An InternetOpenUrlA handle: one HTTP(S) transfer on a curl multi handle of its own, driven by
// the thread that opens or reads it. Close may come from any thread; the curl handles are
// released by whoever drops the last reference, never while a call is inside them.
class Request : public Handle {
 public:
  // The curl handles exist before the handle is published, so Close never races their making.
  Request(const Session& session, DWORD_PTR context)
      : context_(context),
        idleTimeout_(std::chrono::seconds(session.idleTimeoutSeconds)),
        multi_(curl_multi_init()),
        easy_(curl_easy_init()) {
    callback = session.callback.load();
  }

  ~Request() override {
    if (easy_ != nullptr) {
      if (multi_ != nullptr) curl_multi_remove_handle(multi_, easy_);
      curl_easy_cleanup(easy_);
    }
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    curl_slist_free_all(headers_);
  }

  // Starts the transfer and waits for the final response's headers (or the first body bytes,
  // or the end). False when it cannot start, the server cannot be reached, nothing arrives
  // within the idle timeout, or the handle is closed meanwhile.
  bool Open(HINTERNET self, const Session& session, const std::string& url,
            const std::vector<std::string>& headers, DWORD flags) {
    self_ = self;
    if (multi_ == nullptr || easy_ == nullptr) return false;
    for (const std::string& header : headers) {
      curl_slist* list = curl_slist_append(headers_, header.c_str());
      if (list == nullptr) return false;
      headers_ = list;
    }
    bool ok = curl_easy_setopt(easy_, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    if (!ok) return false;
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, session.agent.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, (flags & kFlagNoAutoRedirect) ? 0L : 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (session.proxySet) curl_easy_setopt(easy_, CURLOPT_PROXY, session.proxy.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, session.noProxy.c_str());
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Request::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Request::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return false;

    Notify(kStatusSendingRequest);
    Notify(kStatusReceivingResponse);
    const Outcome outcome = Run([this] { return headersDone_ || bodyStarted_ || finished_; });
    if (outcome != Outcome::Ready) return false;
    // A transfer that ended before any response (refused, unknown host, bad URL) has no handle.
    if (finished_ && result_ != CURLE_OK && !headersDone_ && !bodyStarted_) return false;
    ReportReceived();
    return true;
  }

  // Up to size body bytes, waiting until some arrive: true with 0 bytes at the end of the body,
  // false when the transfer broke, the idle timeout passed or the handle was closed.
  BOOL Read(void* buffer, DWORD size, DWORD* bytesRead) {
    *bytesRead = 0;
    if (size == 0) return closed_ ? kFalse : kTrue;
    for (;;) {
      if (closed_) return kFalse;
      if (Buffered() > 0) {
        const size_t n = std::min<size_t>(size, Buffered());
        std::memcpy(buffer, body_.data() + readPos_, n);
        readPos_ += n;
        if (readPos_ == body_.size()) {
          body_.clear();
          readPos_ = 0;
        }
        *bytesRead = static_cast<DWORD>(n);
        if (paused_ && Buffered() <= kBufferLimit / 2) Resume();
        return kTrue;
      }
      if (finished_) return result_ == CURLE_OK ? kTrue : kFalse;
      if (paused_) {
        Resume();  // may deliver held bytes at once
        continue;
      }
      Notify(kStatusReceivingResponse);
      const Outcome outcome = Run([this] { return Buffered() > 0 || finished_; });
      if (outcome == Outcome::Closed) return kFalse;
      if (outcome == Outcome::TimedOut) {
        finished_ = true;
        result_ = CURLE_OPERATION_TIMEDOUT;
        return kFalse;
      }
      ReportReceived();
    }
  }

  // From any thread: the handle is dead from now on, and a call waiting on it returns.
  void Close() {
    closed_ = true;
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }

 private:
  enum class Outcome { Ready, Closed, TimedOut };

  size_t Buffered() const { return body_.size() - readPos_; }

  void Notify(DWORD status, void* info = nullptr, DWORD infoLength = 0) {
    const InternetStatusCallback cb = callback.load();
    if (cb != nullptr && cb != kInvalidStatusCallback && context_ != 0) {
      cb(self_, context_, status, info, infoLength);
    }
  }

  // RESPONSE_RECEIVED with the bytes (headers and body) received since the last report.
  void ReportReceived() {
    if (received_ == reported_) return;
    DWORD count = static_cast<DWORD>(std::min<uint64_t>(received_ - reported_, 0xFFFFFFFF));
    reported_ = received_;
    Notify(kStatusResponseReceived, &count, sizeof count);
  }

  void Resume() {
    paused_ = false;
    curl_easy_pause(easy_, CURLPAUSE_CONT);
  }

  // Drives the transfer until ready() holds, the handle is closed, or nothing at all happened
  // for the idle timeout.
  template <typename Ready>
  Outcome Run(Ready ready) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastActivity = Clock::now();
    uint64_t seen = activity_;
    for (;;) {
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg == CURLMSG_DONE) {
          finished_ = true;
          result_ = message->data.result;
        }
      }
      if (closed_) return Outcome::Closed;
      if (ready()) return Outcome::Ready;
      const Clock::time_point now = Clock::now();
      if (activity_ != seen) {
        seen = activity_;
        lastActivity = now;
      }
      const auto idle = now - lastActivity;
      if (idle >= idleTimeout_) return Outcome::TimedOut;
      const auto wait = std::min<Clock::duration>(idleTimeout_ - idle, std::chrono::seconds(1));
      const int waitMs =
          static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
      curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
    }
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Request*>(user);
    const std::string_view line(data, size * count);
    ++self->activity_;
    self->received_ += line.size();
    if (line.starts_with("HTTP/")) {
      self->sawLocation_ = false;
    } else if (StartsWithText(line, "location:")) {
      self->sawLocation_ = true;
    } else if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &code);
      // Interim responses and redirects that libcurl follows are not the response read.
      const bool followed = self->sawLocation_ && (code == 300 || code == 301 || code == 302 ||
                                                   code == 303 || code == 307 || code == 308);
      if (code >= 200 && !followed) self->headersDone_ = true;
    }
    return size * count;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Request*>(user);
    const size_t n = size * count;
    if (self->Buffered() >= kBufferLimit) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl keeps the bytes and delivers them on Resume
    }
    if (self->readPos_ > 0 && self->readPos_ >= self->body_.size() / 2) {
      self->body_.erase(self->body_.begin(),
                        self->body_.begin() + static_cast<std::ptrdiff_t>(self->readPos_));
      self->readPos_ = 0;
    }
    self->body_.insert(self->body_.end(), data, data + n);
    self->bodyStarted_ = true;
    ++self->activity_;
    self->received_ += n;
    return n;
  }

  HINTERNET self_ = nullptr;
  const DWORD_PTR context_;
  const std::chrono::steady_clock::duration idleTimeout_;
  CURLM* const multi_;
  CURL* const easy_;
  curl_slist* headers_ = nullptr;

  std::vector<char> body_;  // received body bytes; the unread ones start at readPos_
  size_t readPos_ = 0;
  uint64_t activity_ = 0;  // counts headers and body pieces, for the idle timeout
  uint64_t received_ = 0;  // header and body bytes received
  uint64_t reported_ = 0;  // ... of which reported to the status callback
  bool paused_ = false;
  bool sawLocation_ = false;
  bool headersDone_ = false;
  bool bodyStarted_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  std::atomic<bool> closed_{false};
};

std::once_flag curlInitOnce;
bool curlReady = false;

bool EnsureCurl() {
  std::call_once(curlInitOnce, [] { curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == 0; });
  return curlReady;
}

// Loopback hosts are always reached directly: a proxy cannot reach the user's own machine.
constexpr const char* kLoopbackHosts = "localhost,127.0.0.1,::1";

// The bypass list of INTERNET_OPEN_TYPE_PROXY ("a.com;b.com", "<local>") for CURLOPT_NOPROXY.
std::string BypassList(const char* bypass) {
  std::string list = kLoopbackHosts;
  if (bypass == nullptr) return list;
  std::string entry;
  auto flush = [&] {
    if (!entry.empty() && entry != "<local>") list += "," + entry;
    entry.clear();
  };
  for (const char* p = bypass; *p != '\0'; ++p) {
    if (*p == ';' || *p == ',' || *p == ' ' || *p == '\t') {
      flush();
    } else {
      entry += *p;
    }
  }
  flush();
  return list;
}

// The hosts the environment exempts from a proxy (no_proxy, NO_PROXY), plus the loopback hosts.
std::string EnvironmentNoProxy() {
  std::optional<std::string> value = GetEnv("no_proxy");
  if (!value || value->empty()) value = GetEnv("NO_PROXY");
  if (!value || value->empty()) return kLoopbackHosts;
  if (*value == "*") return "*";
  return *value + "," + kLoopbackHosts;
}

long IdleTimeoutSeconds() {
  const std::optional<std::string> value = GetEnv("KX_WININET_IDLE_TIMEOUT");
  long seconds = 0;
  if (value) {
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), seconds);
    if (ec == std::errc() && end == value->data() + value->size() && seconds > 0) return seconds;
  }
  return kDefaultIdleTimeoutSeconds;
}

// Header lines of a headers argument ("A: b\r\nC: d"), empty lines left out.
std::vector<std::string> HeaderLines(const char* headers, DWORD length) {
  std::vector<std::string> lines;
  if (headers == nullptr || length == 0) return lines;
  const std::string_view text(headers,
                              length == kLengthNulTerminated ? std::strlen(headers) : length);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A NUL inside the given length ends the text, as the C string it came from.
    const size_t nul = line.find('\0');
    const bool last = nul != std::string_view::npos;
    if (last) line = line.substr(0, nul);
    if (!line.empty()) lines.emplace_back(line);
    if (last) break;
    start = end + 1;
  }
  return lines;
}

bool IsHttpUrl(const char* url) {
  if (url == nullptr) return false;
  const std::string_view text(url);
  return StartsWithText(text, "http://") || StartsWithText(text, "https://");
}

// The entry points.

HINTERNET KX_WINAPI InternetOpenA(const char* agent, DWORD accessType, const char* proxy,
                                  const char* proxyBypass, DWORD flags) {
  if ((flags & kFlagAsync) != 0) return nullptr;  // only synchronous handles are offered
  if (!EnsureCurl()) return nullptr;
  auto session = std::make_shared<Session>();
  session->agent = agent != nullptr ? agent : "";
  session->idleTimeoutSeconds = IdleTimeoutSeconds();
  switch (accessType) {
    case kOpenTypePreconfig:
    case kOpenTypePreconfigNoAutoproxy:
      // The system's settings are the usual proxy variables, which libcurl reads itself.
      session->noProxy = EnvironmentNoProxy();
      break;
    case kOpenTypeDirect:
      session->proxySet = true;  // an empty proxy: none, whatever the environment says
      session->noProxy = "*";
      break;
    case kOpenTypeProxy:
      if (proxy == nullptr || *proxy == '\0') return nullptr;
      session->proxySet = true;
      session->proxy = proxy;
      session->noProxy = BypassList(proxyBypass);
      break;
    default:
      return nullptr;
  }
  return Handles().Add(std::move(session));
}

HINTERNET KX_WINAPI InternetOpenUrlA(HINTERNET internet, const char* url, const char* headers,
                                     DWORD headersLength, DWORD flags, DWORD_PTR context) {
  const auto session = std::dynamic_pointer_cast<Session>(Handles().Find(internet));
  if (!session || !IsHttpUrl(url)) return nullptr;
  auto request = std::make_shared<Request>(*session, context);
  const HINTERNET handle = Handles().Add(request);
  {
    std::lock_guard lock(session->childrenMutex);
    std::erase_if(session->children, [](const auto& child) { return child.second.expired(); });
    session->children.emplace_back(handle, request);
  }
  if (!request->Open(handle, *session, url, HeaderLines(headers, headersLength), flags)) {
    Handles().Remove(handle);
    return nullptr;
  }
  return handle;
}

InternetStatusCallback KX_WINAPI InternetSetStatusCallback(HINTERNET internet,
                                                           InternetStatusCallback callback) {
  const std::shared_ptr<Handle> handle = Handles().Find(internet);
  if (!handle) return kInvalidStatusCallback;
  return handle->callback.exchange(callback);
}

BOOL KX_WINAPI InternetReadFile(HINTERNET file, void* buffer, DWORD bytesToRead, DWORD* bytesRead) {
  if (bytesRead == nullptr) return kFalse;
  *bytesRead = 0;
  if (buffer == nullptr && bytesToRead > 0) return kFalse;
  const auto request = std::dynamic_pointer_cast<Request>(Handles().Find(file));
  if (!request) return kFalse;
  return request->Read(buffer, bytesToRead, bytesRead);
}

BOOL KX_WINAPI InternetCloseHandle(HINTERNET internet) {
  const std::shared_ptr<Handle> handle = Handles().Remove(internet);
  if (!handle) return kFalse;
  if (const auto request = std::dynamic_pointer_cast<Request>(handle)) {
    request->Close();
  } else if (const auto session = std::dynamic_pointer_cast<Session>(handle)) {
    // Closing a session closes the URL handles opened on it.
    std::vector<std::pair<HINTERNET, std::weak_ptr<Request>>> children;
    {
      std::lock_guard lock(session->childrenMutex);
      children.swap(session->children);
    }
    for (const auto& [value, weak] : children) {
      if (const std::shared_ptr<Request> child = weak.lock()) {
        Handles().Remove(value);
        child->Close();
      }
    }
  }
  // No HANDLE_CLOSING report: the caller may close after its callback's context is gone.
  return kTrue;
}

// The lower-level HTTP calls are not offered: the program reads whole URLs only.
HINTERNET KX_WINAPI HttpOpenRequestA(HINTERNET, const char*, const char*, const char*, const char*,
                                     const char**, DWORD, DWORD_PTR) {
  return nullptr;
}

BOOL KX_WINAPI HttpSendRequestA(HINTERNET, const char*, DWORD, void*, DWORD) {
  return kFalse;
}

HINTERNET KX_WINAPI InternetConnectA(HINTERNET, const char*, INTERNET_PORT, const char*,
                                     const char*, DWORD, DWORD, DWORD_PTR) {
  return nullptr;
}

// There is no dial-up here: the network is whatever the machine has.
BOOL KX_WINAPI InternetAutodial(DWORD, void*) {
  return kTrue;
}

BOOL KX_WINAPI InternetAutodialHangup(DWORD) {
  return kTrue;
}

DWORD KX_WINAPI InternetDial(void*, char*, DWORD, DWORD_PTR* connection, DWORD) {
  if (connection != nullptr) *connection = 0;
  return 0;  // ERROR_SUCCESS
}

// The exports, typed as the program calls them.
constexpr InternetOpenUrlAFn kOpenUrl = &InternetOpenUrlA;
constexpr InternetSetStatusCallbackFn kSetStatusCallback = &InternetSetStatusCallback;
constexpr InternetReadFileFn kReadFile = &InternetReadFile;
constexpr InternetCloseHandleFn kCloseHandle = &InternetCloseHandle;
constexpr InternetOpenAFn kOpen = &InternetOpenA;
constexpr HttpOpenRequestAFn kHttpOpenRequest = &HttpOpenRequestA;
constexpr HttpSendRequestAFn kHttpSendRequest = &HttpSendRequestA;
constexpr InternetConnectAFn kConnect = &InternetConnectA;
constexpr InternetAutodialFn kAutodial = &InternetAutodial;
constexpr InternetAutodialHangupFn kAutodialHangup = &InternetAutodialHangup;
constexpr InternetDialFn kDial = &InternetDial;

void* LookupExport(const char* name) {
  struct Export {
    const char* name;
    void* entry;
  };
  static const Export exports[] = {
      {"InternetOpenUrlA", reinterpret_cast<void*>(kOpenUrl)},
      {"InternetSetStatusCallback", reinterpret_cast<void*>(kSetStatusCallback)},
      {"InternetReadFile", reinterpret_cast<void*>(kReadFile)},
      {"InternetCloseHandle", reinterpret_cast<void*>(kCloseHandle)},
      {"InternetOpenA", reinterpret_cast<void*>(kOpen)},
      {"HttpOpenRequestA", reinterpret_cast<void*>(kHttpOpenRequest)},
      {"HttpSendRequestA", reinterpret_cast<void*>(kHttpSendRequest)},
      {"InternetConnectA", reinterpret_cast<void*>(kConnect)},
      {"InternetAutodial", reinterpret_cast<void*>(kAutodial)},
      {"InternetAutodialHangup", reinterpret_cast<void*>(kAutodialHangup)},
      {"InternetDial", reinterpret_cast<void*>(kDial)},
  };
  // Export names are matched exactly, as GetProcAddress does.
  for (const Export& e : exports) {
    if (std::strcmp(e.name, name) == 0) return e.entry;
  }
  return nullptr;
}

}  // namespace

void RegisterWinInet() {
  const std::optional<std::string> mode = GetEnv("KX_WININET");
  RegisterBuiltinModule("wininet.dll", mode == "missing" ? nullptr : &LookupExport);
}

}  // namespace kx::os::posix
