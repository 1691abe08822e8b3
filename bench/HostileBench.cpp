// Cost of hostile inputs: time and peak memory of the setup INF reader, the component manifest
// and the numbered-subfolder pattern on inputs made to be expensive, each run in a process of its
// own inside a fresh prefix. Figures are read by people (bench/README.md).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "compsetup/CompSetup.h"
#include "platform/Environment.h"
#include "platform/posix/Prefix.h"
#include "system/qvINFFiles.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  std::function<std::string()> prepare;                // writes the input, returns its Windows path
  std::function<std::string(const std::string&)> run;  // the outcome, in a few words
};

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void WriteFile(const std::string& windowsPath, const std::string& text) {
  const fs::path host = kx::os::posix::ToHostPath(windowsPath);
  fs::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary) << text;
}

// Writes a setup INF of about size bytes: keys lines of [File Attributes] (each of whose values
// is read) naming one file that does not exist, then comment lines.
std::string WriteInf(const std::string& windowsPath, size_t size, int keys) {
  std::string text = "[File Attributes]\r\n";
  for (int i = 0; i < keys; ++i)
    text += "x=r\r\n";
  std::string comments;
  while (comments.size() < (1 << 20))
    comments += ";" + std::string(98, 'c') + "\r\n";
  const fs::path host = kx::os::posix::ToHostPath(windowsPath);
  std::ofstream out(host, std::ios::binary);
  out << text;
  for (size_t written = text.size(); written < size; written += comments.size())
    out << comments;
  return windowsPath;
}

std::string RunInf(const std::string& path) {
  kx::TSetupInfFile inf;
  try {
    return inf.Execute(path) ? "executed" : "failed";
  } catch (const std::exception& e) {
    return std::string("refused: ") + e.what();
  }
}

std::string RunManifest(const std::string& path) {
  try {
    const kx::TCompSetupComponent component(path, "C");
    return std::to_string(component.Files.size()) + " file entries";
  } catch (const std::exception& e) {
    return std::string("refused: ") + e.what();
  }
}

const Case kCases[] = {
    {"setup INF, 10 MB, 4,096 keys", [] { return WriteInf("C:\\big.inf", 10'000'000, 4096); },
     RunInf},
    {"setup INF, 200 MB", [] { return WriteInf("C:\\huge.inf", 200'000'000, 16); }, RunInf},
    {"manifest, FileCount=10000000, keys far apart",
     [] {
       WriteFile("C:\\m.ini",
                 "[C]\r\nFileCount=10000000\r\nFile1=C:\\a.dll\r\nFile10000000=C:\\z.dll\r\n");
       return std::string("C:\\m.ini");
     },
     RunManifest},
    {"manifest, 200,000 File keys (9 MB)",
     [] {
       std::string text = "[C]\r\nFileCount=200000\r\n";
       for (int i = 1; i <= 200000; ++i)
         text += "File" + std::to_string(i) + "=C:\\Shared\\f" + std::to_string(i) + ".dll\r\n";
       WriteFile("C:\\dense.ini", text);
       return std::string("C:\\dense.ini");
     },
     RunManifest},
};

}  // namespace

int main() {
  char folder[] = "/tmp/kxbench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  setenv("KX_PREFIX", (std::string(folder) + "/prefix").c_str(), 1);
  std::printf("%-48s %10s %10s %10s  %s\n", "input", "wall s", "cpu s", "peak KiB", "outcome");
  kx::os::Initialize();
  for (const Case& c : kCases) {
    const std::string path = c.prepare();
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(pipeFds[0]);
      std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
      const long before = PeakKiB();
      rusage start{};
      getrusage(RUSAGE_SELF, &start);
      const auto wallStart = std::chrono::steady_clock::now();
      const std::string outcome = c.run(path);
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
      rusage end{};
      getrusage(RUSAGE_SELF, &end);
      const double cpu = static_cast<double>(end.ru_utime.tv_sec + end.ru_stime.tv_sec -
                                             start.ru_utime.tv_sec - start.ru_stime.tv_sec) +
                         static_cast<double>(end.ru_utime.tv_usec + end.ru_stime.tv_usec -
                                             start.ru_utime.tv_usec - start.ru_stime.tv_usec) /
                             1e6;
      const std::string line = std::to_string(wall) + " " + std::to_string(cpu) + " " +
                               std::to_string(PeakKiB() - before) + " " + outcome;
      if (write(pipeFds[1], line.data(), line.size()) < 0) _exit(1);
      _exit(0);
    }
    close(pipeFds[1]);
    std::string line;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
      line.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    double wall = 0, cpu = 0;
    long peak = 0;
    int used = 0;
    std::sscanf(line.c_str(), "%lf %lf %ld %n", &wall, &cpu, &peak, &used);
    std::printf("%-48s %10.2f %10.2f %10ld  %s\n", c.name, wall, cpu, peak, line.c_str() + used);
  }
  fs::remove_all(folder);
  return 0;
}
