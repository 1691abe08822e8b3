// Formatting of sizes and durations, command-line quoting, the message boxes, waiting, running a
// program to its end and rewriting INI sections as text.
#include <vector>

#include "base/KxError.h"
#include "base/Stream.h"
#include "streams/TempFile.h"
#include "base/Text.h"
#include "dialogs/Ui.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "system/qvUtils.h"

namespace kx {

const char* const kConfirmCaption = "Confirmation";
const char* const kErrorCaption = "Error";

namespace {

constexpr uint32_t kConfirmStyle = Mb::YesNo | Mb::IconQuestion | Mb::TaskModal;
constexpr uint32_t kErrorStyle = Mb::IconError | Mb::TaskModal | Mb::SetForeground;
constexpr uint32_t kErrorBeep = Mb::IconError;

// Digits of value with separator between groups of three.
std::string GroupThousands(int64_t value, const std::string& separator) {
  const std::string digits = std::to_string(value);
  std::string result;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) result += separator;
    result += digits[i];
  }
  return result;
}

// The rest of the list after the first line that equals "[section]" without regard to case,
// up to the next section header, removed.
void RemoveSection(TStringList& list, const std::string& header) {
  const int start = list.IndexOf(header);
  if (start < 0) return;
  list.Delete(start);
  while (start < list.Count() && (list[start].empty() || list[start][0] != '[')) {
    list.Delete(start);
  }
}

}  // namespace

// --- texts

std::string QuoteArgument(const std::string& text) {
  if (text.find(' ') != std::string::npos) return "\"" + text + "\" ";
  return text + " ";
}

std::string FormatSize(int32_t bytes) {
  if (bytes == 0) return "None";
  if (bytes < 1024) return Format("%dB", bytes);
  if (bytes < 1024000) return Format("%dK", bytes / 1024);
  // Megabytes of 1,024,000 bytes with one decimal, rounded half away from zero; exact integer
  // arithmetic so that no binary fraction decides the last digit.
  const int64_t tenths = (static_cast<int64_t>(bytes) * 10 + 512000) / 1024000;
  const os::NumberSeparators separators = os::GetNumberSeparators();
  return GroupThousands(tenths / 10, separators.thousands) + separators.decimal +
         std::to_string(tenths % 10) + "M";
}

std::string FormatDuration(int32_t seconds) {
  const int32_t hours = seconds / 3600;
  const int32_t minutes = seconds / 60 - 60 * hours;
  const int32_t rest = seconds % 3600 - 60 * minutes;
  if (hours <= 0) return Format("%d min %d sec", minutes, rest);
  return Format("%d hour %d min %d sec", hours, minutes, rest);
}

void RemoveEmptyLines(TStringList& list) {
  int index = 0;
  while (index < list.Count()) {
    if (list[index].empty()) {
      list.Delete(index);
    } else {
      ++index;
    }
  }
}

// --- user interface and processes

bool ConfirmBox(const std::string& text) {
  return Ui().MessageBox(ExpandLineBreaks(text), kConfirmCaption, kConfirmStyle) == Id::Yes;
}

void ErrorBox(const std::string& text) {
  os::MessageBeep(kErrorBeep);
  Ui().MessageBox(ExpandLineBreaks(text), kErrorCaption, kErrorStyle);
}

void CentreWindow(os::WindowHandle reference, os::WindowHandle window) {
  os::CentreWindow(reference, window);
}

void ProcessOneMessage() {
  os::ProcessOneMessage();
}

void WaitWithCallback(int32_t milliseconds, const std::function<void()>& callback) {
  constexpr int32_t kSlice = 50;
  for (int32_t waited = 0; waited < milliseconds; waited += kSlice) {
    os::WaitOnSelf(kSlice);
    if (callback) callback();
  }
}

int32_t RunAndWait(const std::string& program, const std::string& parameters, int showCommand) {
  const std::string& located = program.empty() ? parameters : program;
  const size_t slash = located.rfind('\\');
  std::string folder = slash == std::string::npos ? std::string() : located.substr(0, slash);
  if (!DirectoryExists(folder)) {
    folder = os::GetCurrentDirectory();
  } else if (folder.size() == 2) {
    folder += '\\';  // "C:" alone would mean the drive's current folder, not its root
  }

  std::string commandLine;
  if (!parameters.empty()) {
    commandLine = QuoteArgument(program) + parameters;
  } else if (!program.empty()) {
    commandLine = QuoteArgument(program);
  }

  std::optional<os::Process> process = os::Process::Create(commandLine, folder, showCommand);
  if (!process) return -1;
  process->WaitForInputIdle(2000);
  uint32_t code = 0;
  while (true) {
    // An exit code that cannot be read is no success.
    if (!process->GetExitCode(code)) return -1;
    if (code != os::Process::kStillActive) break;
    process->Wait(100);
  }
  return static_cast<int32_t>(code);
}

// --- INI files

void ReplaceFileText(const std::string& file, const std::string& text) {
  const auto cannotCreate = [&file] {
    return EFileError(Format("Cannot create file %s", file.c_str()));
  };
  const uint32_t attributes = os::GetFileAttributes(file);
  if (attributes != os::FileAttr::Invalid &&
      (attributes & (os::FileAttr::ReadOnly | os::FileAttr::Directory))) {
    throw cannotCreate();
  }
  std::optional<TTempFile> temp;
  try {
    temp.emplace(ExtractFilePath(file), ".tmp");
  } catch (const EFileError&) {
    throw cannotCreate();
  }
  const auto size = static_cast<int32_t>(text.size());
  if (temp->Stream().Write(text.data(), size) != size || !temp->MoveOver(file)) {
    throw cannotCreate();
  }
}

void ReplaceIniSection(const std::string& file, const std::string& section,
                       const TStringList& lines) {
  TStringList list;
  // A missing file starts empty. One that exists but cannot be read raises "Cannot open file"
  // rather than being overwritten: its other sections would be lost.
  const std::optional<os::FindData> found = os::FindFile(file);
  if (found && found->size > static_cast<uint64_t>(os::kMaxProfileFileSize)) {
    throw Exception(os::ProfileTooLargeMessage(file));
  }
  if (found && (found->attributes & (os::FileAttr::ReadOnly | os::FileAttr::Directory)) == 0) {
    LoadFromFile(list, file);
  }

  const std::string header = "[" + section + "]";
  RemoveSection(list, header);
  list.Add(header);
  for (const std::string& line : lines)
    list.Add(line);

  ReplaceFileText(file, list.Text());
}

void FlushIniFile(const std::string& file) {
  os::WritePrivateProfileString(nullptr, nullptr, nullptr, file);
}

}  // namespace kx
