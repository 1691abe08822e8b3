// What every tool shares: command dispatch with --help, option parsing, one-line errors on
// stderr, output files that appear under their final name only when complete, a progress bar.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Host.h"

namespace kx::tools {

// A failure the tool reports as "<tool>: <message>" on stderr, exiting with code.
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message, int code = 1)
      : std::runtime_error(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// Command-line arguments: options that take a value (given as "--name VALUE", "--name=VALUE"
// or, for one-letter names, "-n VALUE"), flags, and positional arguments in order.
class Args {
 public:
  // valueOptions and flags list the accepted names with their dashes ("-d", "--password").
  // Unknown options raise ToolError with code 2.
  Args(const std::vector<std::string>& argv, const std::set<std::string>& valueOptions,
       const std::set<std::string>& flags);

  const std::vector<std::string>& Positional() const { return positional_; }
  std::optional<std::string> Option(const std::string& name) const;
  bool Flag(const std::string& name) const { return flags_.count(name) != 0; }
  // The positional arguments must number between min and max; ToolError (code 2) otherwise.
  void ExpectPositional(size_t min, size_t max, const std::string& usage) const;

 private:
  std::vector<std::string> positional_;
  std::map<std::string, std::string> options_;
  std::set<std::string> flags_;
};

struct Command {
  std::string name;
  std::string usage;  // "list MODULE"
  std::string summary;
  std::string help;  // full text for "TOOL COMMAND --help"
  std::function<int(const std::vector<std::string>& args)> run;
};

// Commands register themselves from their own source file:
//   static const RegisterCommand reg{{"list", "list MODULE", "...", "...", RunList}};
class RegisterCommand {
 public:
  explicit RegisterCommand(Command command);
};

// Prints "<tool> <version>" on stdout (what --version answers).
void PrintVersion(const char* tool);

// Dispatches argv[1] to a registered command; handles --help, --version and errors. Returns the
// exit code.
int RunCommands(const char* tool, const char* description, int argc, char** argv);

// The text with control characters (codes 0-31, 127 and 128-159) shown as \xNN, so that texts
// from setups and storages cannot drive the terminal they are printed on.
std::string Printable(std::string_view text);

// Runs body, turning ToolError and every other exception into "<tool>: <message>" and an exit
// code (ToolError's, else 1).
int RunGuarded(const char* tool, const std::function<int()>& body);

// Makes the host folder and its missing parents; raises ToolError "cannot create the folder
// PATH: <reason>" when it cannot be made (a file in the way, no permission).
void MakeFolder(const std::string& path);

// A file written under a temporary name in the target's folder and renamed over the target by
// Commit; removed when destroyed without Commit, and when SIGINT, SIGTERM or SIGHUP ends the tool
// meanwhile. Host paths.
class AtomicOutputFile {
 public:
  // How the temporary file is written. Path: by whoever opens TempPath again; the file then lies
  // in a folder of its own (mkdtemp, mode 0700) beside the target, so that nobody else can put a
  // file or a link in its place. Handle: only through Write, on the handle the file was created
  // with (exclusively, beside the target), which needs no folder of its own.
  enum class Access { Path, Handle };
  explicit AtomicOutputFile(std::string path, Access access = Access::Path);
  ~AtomicOutputFile();
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  // The host path to write to.
  const std::string& TempPath() const { return temp_; }
  // Appends bytes to the temporary file through the handle it was created with (no second
  // opening); raises ToolError when they cannot be written.
  void Write(std::span<const uint8_t> bytes);
  void Commit();

 private:
  std::string path_;
  std::string folder_;  // the private folder that holds temp_ (Access::Path)
  std::string temp_;
  std::optional<os::HostFile> file_;
  int watchFolder_ = -1;
  int watch_ = -1;
  bool committed_ = false;
};

// A progress bar on stderr, shown only when stderr is a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(uint64_t total);
  ~ProgressBar();
  void Update(uint64_t done, const std::string& label);

 private:
  uint64_t total_;
  bool enabled_;
  int lastPercent_ = -1;
};

}  // namespace kx::tools
