// What every tool shares.
#include "common/Cli.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "base/Version.h"
#include "platform/Host.h"
#include "platform/Terminal.h"

namespace kx::tools {

namespace {

std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

void PrintUsage(const char* tool, const char* description, FILE* out) {
  std::fprintf(out, "usage: %s COMMAND [ARGUMENTS]\n\n%s\n\ncommands:\n", tool, description);
  for (const Command& c : Registry()) {
    std::fprintf(out, "  %-44s %s\n", c.usage.c_str(), c.summary.c_str());
  }
  std::fprintf(out,
               "\n'%s COMMAND --help' describes one command; '%s --version' prints the version.\n",
               tool, tool);
}

}  // namespace

Args::Args(const std::vector<std::string>& argv, const std::set<std::string>& valueOptions,
           const std::set<std::string>& flags) {
  bool onlyPositional = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
      positional_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyPositional = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (valueOptions.count(name) != 0) {
      if (!value) {
        if (i + 1 >= argv.size()) throw ToolError("option " + name + " needs a value", 2);
        value = argv[++i];
      }
      options_[name] = *value;
    } else if (flags.count(name) != 0 && !value) {
      flags_.insert(name);
    } else {
      throw ToolError("unknown option " + arg, 2);
    }
  }
}

std::optional<std::string> Args::Option(const std::string& name) const {
  const auto it = options_.find(name);
  if (it == options_.end()) return std::nullopt;
  return it->second;
}

void Args::ExpectPositional(size_t min, size_t max, const std::string& usage) const {
  if (positional_.size() < min || positional_.size() > max) throw ToolError("usage: " + usage, 2);
}

void PrintVersion(const char* tool) {
  std::printf("%s %s\n", tool, kVersionText);
}

RegisterCommand::RegisterCommand(Command command) {
  Registry().push_back(std::move(command));
}

std::string Printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) {
      static constexpr char kHex[] = "0123456789abcdef";
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
    } else {
      shown += c;
    }
  }
  return shown;
}

int RunGuarded(const char* tool, const std::function<int()>& body) {
  // Error texts may carry names from setups and storages.
  try {
    return body();
  } catch (const ToolError& e) {
    std::fprintf(stderr, "%s: %s\n", tool, Printable(e.what()).c_str());
    return e.Code();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, Printable(e.what()).c_str());
    return 1;
  }
}

int RunCommands(const char* tool, const char* description, int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(tool, description, stderr);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage(tool, description, stdout);
    return 0;
  }
  if (name == "--version") {
    PrintVersion(tool);
    return 0;
  }
  for (const Command& c : Registry()) {
    if (c.name != name) continue;
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const std::string& a : args) {
      if (a == "--help" || a == "-h") {
        std::printf("usage: %s %s\n\n%s\n", tool, c.usage.c_str(), c.help.c_str());
        return 0;
      }
    }
    return RunGuarded(tool, [&] { return c.run(args); });
  }
  std::fprintf(stderr, "%s: unknown command '%s'\n", tool, name.c_str());
  PrintUsage(tool, description, stderr);
  return 2;
}

void MakeFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (!error && !std::filesystem::is_directory(path, error)) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) throw ToolError("cannot create the folder " + path + ": " + error.message());
}

// --- AtomicOutputFile

AtomicOutputFile::AtomicOutputFile(std::string path, Access access) : path_(std::move(path)) {
  const size_t slash = path_.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  std::string pattern = folder + "/." + name + ".part-XXXXXX";
  if (access == Access::Handle) {
    file_ = os::HostFile::CreateUnique(pattern);
    if (!file_) throw ToolError("cannot create a file in " + folder);
    temp_ = pattern;
    watch_ = os::WatchHostFile(temp_);
    return;
  }
  std::optional<std::string> made = os::MakeUniqueHostFolder(pattern);
  if (!made) throw ToolError("cannot create a file in " + folder);
  folder_ = std::move(*made);
  watchFolder_ = os::WatchHostFile(folder_);
  temp_ = folder_ + "/" + name;
  file_ = os::HostFile::CreateNew(temp_);
  if (!file_) {
    os::RemoveHostFolder(folder_);
    os::UnwatchHostFile(watchFolder_);
    throw ToolError("cannot create a file in " + folder);
  }
  watch_ = os::WatchHostFile(temp_);
}

AtomicOutputFile::~AtomicOutputFile() {
  file_.reset();
  if (!committed_) os::RemoveHostFile(temp_);
  if (!folder_.empty()) os::RemoveHostFolder(folder_);
  os::UnwatchHostFile(watch_);
  os::UnwatchHostFile(watchFolder_);
}

void AtomicOutputFile::Write(std::span<const uint8_t> bytes) {
  const std::string why = file_->Write(bytes);
  if (!why.empty()) throw ToolError("cannot write " + path_ + ": " + why);
}

void AtomicOutputFile::Commit() {
  // The file was made private; give it the permissions a newly created file would have.
  file_->UsualPermissions();
  const bool closed = file_->Close();
  file_.reset();
  if (!closed || std::rename(temp_.c_str(), path_.c_str()) != 0) {
    throw ToolError("cannot write " + path_);
  }
  committed_ = true;
}

// --- ProgressBar

ProgressBar::ProgressBar(uint64_t total) : total_(total), enabled_(os::StderrIsTerminal()) {}

ProgressBar::~ProgressBar() {
  if (enabled_ && lastPercent_ >= 0) std::fputs("\r\033[K", stderr);
}

void ProgressBar::Update(uint64_t done, const std::string& label) {
  if (!enabled_) return;
  const int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
  constexpr int kWidth = 30;
  const int filled = percent * kWidth / 100;
  const std::string printable = Printable(label);
  const std::string shown =
      printable.size() > 40 ? "..." + printable.substr(printable.size() - 37) : printable;
  std::fprintf(
      stderr, "\r\033[K[%s%s] %3d%% %s", std::string(static_cast<size_t>(filled), '#').c_str(),
      std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), percent, shown.c_str());
  std::fflush(stderr);
  lastPercent_ = percent;
}

}  // namespace kx::tools
