// The extraction loop.
#include "archive/ExtractionLoop.h"

#include <cmath>

#include "archive/ArchiveReader.h"
#include "archive/BodyQueue.h"
#include "archive/kxHeader.h"
#include "base/KxError.h"
#include "base/Stream.h"
#include "base/Text.h"
#include "dialogs/Ui.h"
#include "platform/Process.h"
#include "streams/TempFile.h"
#include "system/MessageBoxes.h"
#include "system/Texts.h"

namespace kx {

namespace {

constexpr const char* kCannotWrite =
    "Cannot write to file:\\n\"%s\"\\n\\nPossible reasons:\\n1. Disk is full or inaccessible.\\n2. "
    "The file is in use by system or another program.\\n3. Source data is corrupted.\\n\\nTIP: If "
    "disk is accessible and has enough free \\nspace, try to restart your machine, then "
    "try\\nagain. "
    "If the problem persists, please\\ncontact the product vendor.";

// Nearest integer, halves to even (the processor's default rounding).
int Round(double value) {
  return static_cast<int>(std::lrint(value));
}

// Writes one file. The body counts as consumed (no Retry any more) once it is taken from the
// queue. A file that cannot be written to its end (a damaged body, a full disk) is deleted.
void ExtractOne(TExtractionHost& host, TBodyQueue& bodies, int index, std::string& path,
                bool& bodyConsumed) {
  host.ClearTargetFile(path);
  TUnfinishedFile target(path);
  host.Archive().CheckBodyPlace(index);
  bodyConsumed = true;
  bodies.Consume(index, [&target](std::span<const uint8_t> bytes) {
    target.Stream().WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  });
  target.Keep();
}

// The turns of the files, in order; true when the user stopped them. The decoding thread ends
// with this function, before the bar's final display.
bool ExtractEach(TExtractionHost& host, TProgressControl& progress, double step) {
  const TKXHeader& header = host.Archive().Header();
  const int count = header.FileCount();
  TBodyQueue bodies(host.Archive(), host.ArchivePassword());
  bool cancelled = false;

  int i = 0;
  while (i < count) {
    bool bodyConsumed = false;
    std::string path;
    const TFileInfo& info = header.File(i);
    try {
      ProcessOneMessage();
      path = host.GetTargetPath(i);
      progress.FileStarted(i, path);
      if (!IsPlainEntryName(info.FileName)) {
        throw Exception(Format("Invalid file name in the archive: \"%s\"", info.FileName.c_str()));
      }
      if (host.PrepareFile(path, info)) {
        ExtractOne(host, bodies, i, path, bodyConsumed);
      } else {
        bodies.Skip(i);
        bodyConsumed = true;
      }
      cancelled = !progress.SetPosition(Round(step * (i + 1)));
      ProcessOneMessage();
      if (cancelled) {
        host.ExtractionStopped(
            Format("the user cancelled the extraction after file %d (%s)", i, path.c_str()));
        break;
      }
      host.FileDone(path, info);
      ++i;
    } catch (const std::exception& error) {
      const uint32_t buttons = bodyConsumed ? Mb::OkCancel : Mb::AbortRetryIgnore;
      const int answer = Ui().MessageBox(CannotWriteMessage(path), "Error",
                                         Mb::IconError | Mb::SetForeground | buttons);
      if (answer == Id::Retry) continue;
      if (answer == Id::Ignore) {
        if (!bodyConsumed) bodies.Skip(i);
        ++i;
        continue;
      }
      host.ExtractionStopped(Format("the extraction stopped at file %d (%s): %s", i,
                                    (path.empty() ? info.FileName : path).c_str(), error.what()));
      cancelled = true;
      break;
    }
  }
  return cancelled;
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("\\/:\0", 4)) == std::string::npos;
}

bool IsPlainEntryName(const std::string& name) {
  size_t start = 0;
  for (;;) {
    const size_t end = name.find('\\', start);
    if (!IsPlainFileName(name.substr(start, end == std::string::npos ? end : end - start)))
      return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string CannotWriteMessage(const std::string& path) {
  return Format(ExpandLineBreaks(kCannotWrite).c_str(), path.c_str());
}

void RunExtractionLoop(TExtractionHost& host, TProgressControl& progress) {
  const int count = host.Archive().FileCount();
  if (count == 0) {
    // Nothing to divide the bar into: done at once.
    progress.SetPosition(100);
    progress.Finish(true);
    return;
  }
  const double step = 100.0 / count;
  progress.SetPosition(Round(step * 0.5));
  ProcessOneMessage();
  const uint32_t start = os::GetTickCount();
  const bool cancelled = ExtractEach(host, progress, step);

  if (!cancelled) {
    const uint32_t elapsed = os::GetTickCount() - start;
    const bool watched = progress.Watched();
    if (elapsed < 1200) {
      progress.SetPosition(95);
      if (watched) WaitWithCallback(static_cast<int32_t>(1200 - elapsed), ProcessOneMessage);
    }
    progress.SetPosition(100);
    if (watched) WaitWithCallback(500, ProcessOneMessage);
  }
  progress.Finish(!cancelled);
}

}  // namespace kx
