// A client plug-in for tests. What it does is read, at every call, from the file named by
// KX_TEST_PLUGIN (missing: go on everywhere), one instruction per line:
//   veto HOOK            the hook answers false
//   folder PATH          BeforeGetTargetFolder writes PATH into the buffer
//   skip NAME            GetExtarctedFileName answers false for a path ending in \NAME
//   rename NAME PATH     GetExtarctedFileName replaces a path ending in \NAME by PATH
//   write PATH           BeforeExecute writes "plug-in" into the host file PATH, as any native
//                        code a setup runs could
//   where PATH           BeforeExecute writes the host folder it was loaded from and that
//                        folder's mode (octal) into the host file PATH
// Every call is appended to the file named by KX_TEST_PLUGIN_LOG as "HOOK|buffer".
// The same source builds the Windows DLL of the Wine tests: there the entry points follow the
// plug-in calling convention (argument in EAX, result in AL) and "where" writes the folder only.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Instructions() {
  std::vector<std::string> lines;
  const char* path = std::getenv("KX_TEST_PLUGIN");
  if (path == nullptr) return lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

void Log(const char* hook, const char* buffer) {
  const char* path = std::getenv("KX_TEST_PLUGIN_LOG");
  if (path == nullptr) return;
  std::ofstream out(path, std::ios::app);
  out << hook << '|' << buffer << '\n';
}

bool EndsWithName(const std::string& path, const std::string& name) {
  return path.size() > name.size() &&
         path.compare(path.size() - name.size(), name.size(), name) == 0 &&
         path[path.size() - name.size() - 1] == '\\';
}

#if defined(_WIN32)
// The folder this DLL was loaded from.
std::string OwnFolder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&OwnFolder), &self))
    return {};
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::string folder(path, length);
  folder.erase(folder.find_last_of('\\'));
  return folder;
}
#else
// The folder of this shared object and its permission bits, "FOLDER MODE".
std::string OwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr)
    return {};
  std::string folder = info.dli_fname;
  folder.erase(folder.find_last_of('/'));
  struct stat st {};
  stat(folder.c_str(), &st);
  char mode[16];
  std::snprintf(mode, sizeof mode, " %o", static_cast<unsigned>(st.st_mode & 07777));
  return folder + mode;
}
#endif

bool Hook(const char* name, char* buffer) {
  Log(name, buffer);
  for (const std::string& line : Instructions()) {
    if (line == std::string("veto ") + name) return false;
    if (std::strcmp(name, "BeforeExecute") == 0 && line.rfind("write ", 0) == 0) {
      std::ofstream(line.substr(6)) << "plug-in";
    }
    if (std::strcmp(name, "BeforeExecute") == 0 && line.rfind("where ", 0) == 0) {
      std::ofstream(line.substr(6)) << OwnFolder();
    }
    if (std::strcmp(name, "BeforeGetTargetFolder") == 0 && line.rfind("folder ", 0) == 0) {
      std::snprintf(buffer, 261, "%s", line.substr(7).c_str());
    }
  }
  return true;
}

}  // namespace

#if defined(_WIN32) && defined(__i386__)
// The answer is a Boolean in AL; the rest of EAX is deliberately not zero, as plug-ins written in
// other languages leave it, so a host that tested the whole register would miss every veto.
#define KX_EXPORT(name) extern "C" __declspec(dllexport) __attribute__((regparm(1))) uint32_t name
#define KX_ANSWER(yes) ((yes) ? 0x12345601u : 0x12345600u)
#else
#define KX_EXPORT(name) extern "C" __attribute__((visibility("default"))) bool name
#define KX_ANSWER(yes) (yes)
#endif

#define KX_HOOK(name)                      \
  KX_EXPORT(name)(char* buffer) {          \
    return KX_ANSWER(Hook(#name, buffer)); \
  }

KX_HOOK(BeforeTerminate)
KX_HOOK(BeforeExecute)
KX_HOOK(AfterExecute)
KX_HOOK(BeforeGetPassword)
KX_HOOK(AfterGetPassword)
KX_HOOK(BeforeAcceptLicense)
KX_HOOK(AfterAcceptLicense)
KX_HOOK(BeforeGetTargetFolder)
KX_HOOK(AfterGetTargetFolder)
KX_HOOK(BeforeExtractFiles)
KX_HOOK(AfterExtractFiles)
KX_HOOK(BeforeExecuteCommand)
KX_HOOK(AfterExecuteCommand)
KX_HOOK(BeforeDeleteTempFiles)
KX_HOOK(AfterDeleteTempFiles)

namespace {

bool FileName(char* buffer) {
  Log("GetExtarctedFileName", buffer);
  const std::string path = buffer;
  for (const std::string& line : Instructions()) {
    std::istringstream words(line);
    std::string verb, name;
    words >> verb >> name;
    if (verb == "skip" && EndsWithName(path, name)) return false;
    if (verb == "rename" && EndsWithName(path, name)) {
      std::string target;
      std::getline(words >> std::ws, target);
      std::snprintf(buffer, 261, "%s", target.c_str());
    }
  }
  return true;
}

}  // namespace

KX_EXPORT(GetExtarctedFileName)(char* buffer) {
  return KX_ANSWER(FileName(buffer));
}
