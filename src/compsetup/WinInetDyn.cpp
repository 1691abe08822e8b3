// Loading the Internet library by name and forwarding to its entry points.
#include "compsetup/WinInetDyn.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "dialogs/Ui.h"
#include "platform/Sync.h"
#include "platform/Windows.h"

namespace kx {

namespace {

constexpr const char* kLibraryName = "wininet.dll";
constexpr const char* kLoadFailed = "Failed to load Windows Internet subsystem (wininet.dll)";
constexpr const char* kFatalCaption = "Fatal Error";
constexpr int kExitCode = RunCode::NoInternet;

// The entry points, shared by every instance; filled by each constructor that loads the library.
struct EntryPoints {
  inet::InternetOpenUrlAFn InternetOpenUrlA = nullptr;
  inet::InternetSetStatusCallbackFn InternetSetStatusCallback = nullptr;
  inet::InternetReadFileFn InternetReadFile = nullptr;
  inet::InternetCloseHandleFn InternetCloseHandle = nullptr;
  inet::InternetOpenAFn InternetOpenA = nullptr;
  inet::HttpOpenRequestAFn HttpOpenRequestA = nullptr;
  inet::HttpSendRequestAFn HttpSendRequestA = nullptr;
  inet::InternetConnectAFn InternetConnectA = nullptr;
  inet::InternetAutodialFn InternetAutodial = nullptr;
  inet::InternetAutodialHangupFn InternetAutodialHangup = nullptr;
  inet::InternetDialFn InternetDial = nullptr;
};

EntryPoints entries;
os::Mutex entriesMutex;
std::atomic<int> loadedCount = 0;

template <typename Fn>
bool Lookup(const os::Module& module, const char* name, Fn& target) {
  target = reinterpret_cast<Fn>(module.GetProcAddress(name));
  return target != nullptr;
}

}  // namespace

TWinetLib::TWinetLib() {
  module_ = os::Module::Load(kLibraryName);
  if (module_) {
    std::lock_guard lock(entriesMutex);
    const os::Module& m = *module_;
    // Every one is looked up, in this order, before the result is judged.
    bool all = Lookup(m, "InternetOpenUrlA", entries.InternetOpenUrlA);
    all = Lookup(m, "InternetSetStatusCallback", entries.InternetSetStatusCallback) && all;
    all = Lookup(m, "InternetReadFile", entries.InternetReadFile) && all;
    all = Lookup(m, "InternetCloseHandle", entries.InternetCloseHandle) && all;
    all = Lookup(m, "InternetOpenA", entries.InternetOpenA) && all;
    all = Lookup(m, "HttpOpenRequestA", entries.HttpOpenRequestA) && all;
    all = Lookup(m, "HttpSendRequestA", entries.HttpSendRequestA) && all;
    all = Lookup(m, "InternetConnectA", entries.InternetConnectA) && all;
    Lookup(m, "InternetAutodial", entries.InternetAutodial);
    Lookup(m, "InternetAutodialHangup", entries.InternetAutodialHangup);
    Lookup(m, "InternetDial", entries.InternetDial);
    loaded_ = all;
  }
  if (loaded_) {
    ++loadedCount;
    return;
  }
  module_.reset();
  os::MessageBeep(0);
  Ui().MessageBox(kLoadFailed, kFatalCaption, Mb::Ok | Mb::SetForeground);
  EndRun("kxsetup", {kExitCode, kLoadFailed});
  // Whatever is buffered goes out; then the process ends without destructors, which would wait
  // for the download thread this may run on.
  std::fflush(nullptr);
  std::_Exit(kExitCode);
}

TWinetLib::~TWinetLib() {
  if (loaded_ && --loadedCount == 0) module_.reset();
}

inet::HINTERNET TWinetLib::InternetOpenUrlA(inet::HINTERNET internet, const char* url,
                                            const char* headers, inet::DWORD headersLength,
                                            inet::DWORD flags, inet::DWORD_PTR context) const {
  return entries.InternetOpenUrlA(internet, url, headers, headersLength, flags, context);
}

inet::InternetStatusCallback TWinetLib::InternetSetStatusCallback(
    inet::HINTERNET internet, inet::InternetStatusCallback callback) const {
  return entries.InternetSetStatusCallback(internet, callback);
}

inet::BOOL TWinetLib::InternetReadFile(inet::HINTERNET file, void* buffer, inet::DWORD bytesToRead,
                                       inet::DWORD* bytesRead) const {
  return entries.InternetReadFile(file, buffer, bytesToRead, bytesRead);
}

inet::BOOL TWinetLib::InternetCloseHandle(inet::HINTERNET internet) const {
  return entries.InternetCloseHandle(internet);
}

inet::HINTERNET TWinetLib::InternetOpenA(const char* agent, inet::DWORD accessType,
                                         const char* proxy, const char* proxyBypass,
                                         inet::DWORD flags) const {
  return entries.InternetOpenA(agent, accessType, proxy, proxyBypass, flags);
}

namespace {

struct LibraryHolder {
  os::Mutex mutex;
  std::unique_ptr<TWinetLib> library;
  bool pinned = false;
  // A pinned library is never unloaded: a thread may still be inside it when the process ends.
  ~LibraryHolder() {
    if (pinned) (void)library.release();
  }
};

LibraryHolder& Holder() {
  static LibraryHolder holder;
  return holder;
}

}  // namespace

TWinetLib& WinetLib() {
  LibraryHolder& holder = Holder();
  std::lock_guard lock(holder.mutex);
  if (!holder.library) holder.library = std::make_unique<TWinetLib>();
  return *holder.library;
}

void PinWinetLib() {
  LibraryHolder& holder = Holder();
  std::lock_guard lock(holder.mutex);
  holder.pinned = true;
}

}  // namespace kx
