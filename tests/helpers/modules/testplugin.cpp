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
#include <dlfcn.h>
#include <sys/stat.h>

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

#define KX_HOOK(name)                                                         \
  extern "C" __attribute__((visibility("default"))) bool name(char* buffer) { \
    return Hook(#name, buffer);                                               \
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

extern "C" __attribute__((visibility("default"))) bool GetExtarctedFileName(char* buffer) {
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
