// TKXExtractor: reading the archive and the default steps of a plain self-extractor.
#include "driver/kxExtract.h"

#include <cstring>

#include "base/KxError.h"
#include "base/Stream.h"
#include "base/Text.h"
#include "dialogs/SetupDialogs.h"
#include "dialogs/Ui.h"
#include "platform/Files.h"
#include "platform/Windows.h"
#include "system/MessageBoxes.h"
#include "system/Paths.h"
#include "system/Texts.h"

namespace kx {

namespace {

// The highest number tried for a numbered subfolder before giving up.
constexpr int kMaxSubfolderNumber = 9999;
// A path, folder and subfolder together, must fit MAX_PATH with its terminating zero.
constexpr size_t kMaxPath = 260;

// Skips the digits at i; false when their number exceeds the longest path (a width or precision
// of "%2000000000d" would make a name of gigabytes).
bool SkipBoundedNumber(const std::string& pattern, size_t& i) {
  size_t value = 0;
  for (; i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9'; ++i) {
    value = value * 10 + static_cast<size_t>(pattern[i] - '0');
    if (value >= kMaxPath) return false;
  }
  return true;
}

// Accepts a pattern with exactly one integer conversion (flags, width and precision allowed,
// each below MAX_PATH) and no other conversion than "%%", so that formatting it with one int is
// safe and short.
bool IsNumberPattern(const std::string& pattern) {
  int conversions = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (++i < pattern.size() && pattern[i] == '%') continue;
    while (i < pattern.size() && std::strchr("-+ 0#", pattern[i]) != nullptr)
      ++i;
    if (!SkipBoundedNumber(pattern, i)) return false;
    if (i < pattern.size() && pattern[i] == '.') {
      ++i;
      if (!SkipBoundedNumber(pattern, i)) return false;
    }
    if (i >= pattern.size() || std::strchr("diu", pattern[i]) == nullptr) return false;
    ++conversions;
  }
  return conversions == 1 && pattern.size() < kMaxPath;
}

std::string FormatNumbered(const std::string& pattern, int n) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  return Format(pattern.c_str(), n);  // checked by IsNumberPattern
#pragma GCC diagnostic pop
}

}  // namespace

TKXExtractor::TKXExtractor() : TKXExtractor(std::make_unique<TKXHeader>()) {}

TKXExtractor::TKXExtractor(std::unique_ptr<TKXHeader> header) : header_(std::move(header)) {}

TKXExtractor::~TKXExtractor() = default;

const os::Module& TKXExtractor::SourceModule() const {
  return loadedModule_ ? *loadedModule_ : os::Module::Self();
}

bool TKXExtractor::Stop(const std::string& reason) {
  if (endReason_.empty()) endReason_ = reason;
  return false;
}

const TArchiveReader& TKXExtractor::Archive() const {
  if (archive_ == nullptr) throw Exception("The archive has not been read");
  return *archive_;
}

// --- per-file operations

bool TKXExtractor::PrepareFile(std::string& path, const TFileInfo&) {
  ForceDirectories(ExtractFileDir(path));
  return true;
}

void TKXExtractor::ClearTargetFile(std::string& path) {
  if (os::FileExists(path)) os::SetFileAttributes(path, os::FileAttr::Archive);
}

void TKXExtractor::FileDone(const std::string&, const TFileInfo&) {}

std::string TKXExtractor::GetTargetPath(int index) {
  return JoinPath(TargetFolder, header_->File(index).FileName);
}

void TKXExtractor::ExtractAll(TProgressControl& progress) {
  RunExtractionLoop(*this, progress);
}

// --- steps

bool TKXExtractor::InitSource(const std::string& parameter) {
  parameter_ = parameter;
  if (parameter.empty()) return true;
  loadedModule_ = os::Module::LoadAsData(parameter);
  return loadedModule_.has_value() || Stop("cannot load the module " + parameter);
}

bool TKXExtractor::ReadArchive(TStream& stream) {
  stream_ = &stream;
  bool ok = ReadHeader();
  if (ok) {
    Messages = archive_->Messages();
    ok = Messages.Count() > 0 || Stop("the archive's message table is empty");
  }
  if (!ok) {
    Ui().MessageBox("Invalid file format.", "Error", Mb::IconError | Mb::SetForeground);
  }
  return ok;
}

bool TKXExtractor::ConfirmStart() {
  const std::string text = ExpandLineBreaks(Message(3));
  if (text.empty() || text == ".") return true;
  return Ui().MessageBox(text, Message(2), Mb::IconQuestion | Mb::OkCancel) == Id::Ok ||
         Stop(kWelcomeDeclined);
}

bool TKXExtractor::ReadHeader() {
  archive_.reset();
  if (stream_ == nullptr) throw Exception("The archive has not been read");
  try {
    // The header, the message table and the places of the bodies.
    archive_ = std::make_unique<TArchiveReader>(*stream_, *header_);
    return true;
  } catch (const std::exception& e) {
    archive_.reset();
    return Stop(std::string("invalid archive in KX_STORAGE: ") + e.what());
  }
}

bool TKXExtractor::GetPassword() {
  if (!header_->HasOption(Option::PasswordProtected)) {
    Password.clear();
    return true;
  }
  return ShowPasswordDlg(
             Message(9), Message(10), Message(11), Message(15), Message(14),
             [this](const std::string& candidate) { return CheckPassword(candidate); }) ||
         Stop("the user cancelled the password dialog");
}

bool TKXExtractor::GetTargetFolder() {
  if (!header_->HasOption(Option::AskTargetFolder)) return true;
  for (;;) {
    ProcessOneMessage();
    if (BrowseForFolder(nullptr, Message(5), Message(6), TargetFolder)) break;
    if (Ui().MessageBox(Message(8), Message(0), Mb::IconQuestion | Mb::YesNo) == Id::Yes) {
      return Stop("the user cancelled the choice of the target folder");
    }
  }
  if (!TargetFolder.empty() && TargetFolder.back() != '\\') TargetFolder += '\\';
  if (header_->HasOption(Option::NumberedSubfolder) && !Message(21).empty()) {
    const std::string& pattern = Message(21);
    if (!IsNumberPattern(pattern)) {
      throw Exception(Format("Invalid numbered-subfolder pattern \"%s\"", pattern.c_str()));
    }
    for (int n = 1;; ++n) {
      if (n > kMaxSubfolderNumber) throw Exception("No free numbered subfolder");
      const std::string name = FormatNumbered(pattern, n);
      // The subfolder stays inside the target folder and the path stays a path.
      if (!StaysInside(name) || TargetFolder.size() + name.size() >= kMaxPath) {
        throw Exception(Format("Invalid numbered-subfolder pattern \"%s\"", pattern.c_str()));
      }
      if (!DirectoryExists(TargetFolder + name)) {
        TargetFolder += name + "\\";
        break;
      }
    }
  }
  return true;
}

bool TKXExtractor::ExtractFiles() {
  return ShowProgressDlg(Message(0), Message(4), Message(14),
                         [this](TProgressControl& progress) { ExtractAll(progress); }) ||
         Stop("the extraction was cancelled");
}

bool TKXExtractor::Execute() {
  throw Exception("Abstract error");
}

bool TKXExtractor::CheckPassword(const std::string& candidate) {
  if (header_->CheckPassword(candidate)) {
    Password = candidate;
    return true;
  }
  os::MessageBeep(1);
  return false;
}

}  // namespace kx
