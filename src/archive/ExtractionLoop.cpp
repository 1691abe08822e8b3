// The extraction loop.
#include "archive/ExtractionLoop.h"

#include <cmath>

#include "archive/kxHeader.h"
#include "base/KxError.h"
#include "base/Stream.h"
#include "base/Text.h"
#include "dialogs/Ui.h"
#include "platform/Process.h"
#include "streams/Unpack.h"
#include "system/qvUtils.h"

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

// Moves the archive stream past a body that is not extracted.
void SkipBody(TStream& archive, const TFileInfo& info) {
  archive.Seek(static_cast<int64_t>(info.StoredSize), kFromCurrent);
}

// Writes one file: the body is copied whole into memory first, then unpacked into the target.
void ExtractOne(TExtractionHost& host, std::string& path, const TFileInfo& info,
                bool& bodyConsumed) {
  host.ClearTargetFile(path);
  TFileStream target(path, os::FileMode::CreateAlways);
  TStream& archive = host.ArchiveStream();
  if (static_cast<int64_t>(info.StoredSize) > archive.Size() - archive.Position()) {
    throw EStreamError("Stream read error");
  }
  TMemoryStream body;
  body.LoadFrom(archive, info.StoredSize);
  bodyConsumed = true;
  UnpackStream(body, target, host.ArchivePassword(), info);
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("\\/:\0", 4)) == std::string::npos;
}

std::string CannotWriteMessage(const std::string& path) {
  return Format(ExpandLineBreaks(kCannotWrite).c_str(), path.c_str());
}

void RunExtractionLoop(TExtractionHost& host, TProgressControl& progress) {
  const TKXHeader& header = host.ArchiveHeader();
  const int count = header.FileCount();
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
      if (!IsPlainFileName(info.FileName)) {
        throw Exception(Format("Invalid file name in the archive: \"%s\"", info.FileName.c_str()));
      }
      if (host.PrepareFile(path, info)) {
        ExtractOne(host, path, info, bodyConsumed);
      } else {
        SkipBody(host.ArchiveStream(), info);
        bodyConsumed = true;
      }
      cancelled = !progress.SetPosition(Round(step * (i + 1)));
      ProcessOneMessage();
      if (cancelled) break;
      host.FileDone(path, info);
      ++i;
    } catch (const std::exception&) {
      const uint32_t buttons = bodyConsumed ? Mb::OkCancel : Mb::AbortRetryIgnore;
      const int answer = Ui().MessageBox(CannotWriteMessage(path), "Error",
                                         Mb::IconError | Mb::SetForeground | buttons);
      if (answer == Id::Retry) continue;
      if (answer == Id::Ignore) {
        if (!bodyConsumed) SkipBody(host.ArchiveStream(), info);
        ++i;
        continue;
      }
      cancelled = true;
      break;
    }
  }

  if (!cancelled) {
    const uint32_t elapsed = os::GetTickCount() - start;
    if (elapsed < 1200) {
      progress.SetPosition(95);
      WaitWithCallback(static_cast<int32_t>(1200 - elapsed), ProcessOneMessage);
    }
    progress.SetPosition(100);
    WaitWithCallback(500, ProcessOneMessage);
  }
  progress.Finish(!cancelled);
}

}  // namespace kx
