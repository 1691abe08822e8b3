// The piped file.
#include "streams/qvsFile.h"

#include "platform/Files.h"
#include "streams/TempFile.h"
#include "streams/qvsCryptFilter.h"
#include "streams/qvsScramblerFilter.h"
#include "streams/qvsZIP.h"

namespace kx {

namespace {

constexpr uint8_t kOpenRead = 1;
constexpr uint8_t kOpenWrite = 14;

}  // namespace

int32_t PipedFilterCount(uint8_t flags) {
  int32_t count = 1;
  for (uint8_t bit : {PipedFlags::Packed, PipedFlags::Encrypted, PipedFlags::Scrambled})
    if ((flags & bit) != 0) ++count;
  return count;
}

TPipedFile::TPipedFile(TqvFileStg* storage, const std::string& password,
                       std::unique_ptr<TStream> stream, uint8_t flags)
    : owned_(std::move(stream)), stream_(*owned_), storage_(storage) {
  Build(password, flags);
}

TPipedFile::TPipedFile(TqvFileStg* storage, const std::string& password, TStream& stream,
                       uint8_t flags)
    : stream_(stream), storage_(storage) {
  Build(password, flags);
}

void TPipedFile::Build(const std::string& password, uint8_t flags) {
  stream_.SetPosition(0);
  pipeline_ = std::make_unique<TPipeline>(stream_, flags);
  if ((flags & PipedFlags::Encrypted) != 0)
    pipeline_->AddProtectedFilter<TBlowFishFilter>(password);
  if ((flags & PipedFlags::Scrambled) != 0) pipeline_->AddFilter<TXORScramblerFilter>();
  if ((flags & PipedFlags::Packed) != 0) zip_ = &pipeline_->AddFilter<TZipFilter>();
}

TPipedFile::~TPipedFile() {
  if (open_) {
    try {
      Close();
    } catch (...) {
      // Destruction cannot report; writers close explicitly.
    }
  }
  pipeline_.reset();  // before the stream it works on
}

void TPipedFile::OpenRead() {
  mode_ = kOpenRead;
  pipeline_->Open(mode_);
  open_ = true;
}

void TPipedFile::OpenWrite(TPackerFactory packer) {
  if (zip_ != nullptr) zip_->SetPacker(packer);
  mode_ = kOpenWrite;
  pipeline_->Open(mode_);
  open_ = true;
}

void TPipedFile::Close() {
  open_ = false;
  pipeline_->Close();
}

void TPipedFile::ExtractToFile(const std::string& path) {
  if (os::FileExists(path)) os::SetFileAttributes(path, os::FileAttr::Archive);
  TUnfinishedFile file(path);  // nothing half-written under the target's name
  ExtractTo(file.Stream());
  file.Keep();
}

}  // namespace kx
