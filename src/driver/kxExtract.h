// TKXExtractor: the base of the extractor hierarchy. It fixes the order of a run, owns the
// header, the message table, the password and the target folder, and gives each step a plain
// default (welcome box, password dialog, folder browser, extraction behind a progress dialog).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archive/ArchiveReader.h"
#include "archive/ExtractionLoop.h"
#include "archive/kxHeader.h"
#include "base/StringList.h"
#include "platform/Modules.h"

namespace kx {

class TStream;
class TProgressControl;

class TKXExtractor : public TExtractionHost {
 public:
  // The header class is chosen by the variant that is built (CreateHeader of the setup
  // variants gives a TKXHeaderSL); C++ cannot call a subclass's virtual during construction,
  // so the variant hands its header in.
  TKXExtractor();
  ~TKXExtractor() override;
  TKXExtractor(const TKXExtractor&) = delete;
  TKXExtractor& operator=(const TKXExtractor&) = delete;

  // Per-file operations of the extraction loop.
  bool PrepareFile(std::string& path, const TFileInfo& info) override;
  void ClearTargetFile(std::string& path) override;
  void FileDone(const std::string& path, const TFileInfo& info) override;
  std::string GetTargetPath(int index) override;

  // Runs the extraction loop inside the progress dialog.
  virtual void ExtractAll(TProgressControl& progress);
  // Chooses the module that holds the archive: the own module for an empty parameter,
  // otherwise the module the parameter names, loaded as a data file.
  virtual bool InitSource(const std::string& parameter);
  virtual bool ReadArchive(TStream& stream);
  virtual bool ConfirmStart();
  virtual bool ReadHeader();
  virtual bool GetPassword();
  virtual bool GetTargetFolder();
  virtual bool ExtractFiles();
  // The setup run; the base has none of its own.
  virtual bool Execute();

  // Line index of the message table; raises "List index out of bounds (%d)".
  const std::string& Message(int index) const { return Messages.Get(index); }
  // The check of the password dialog (the archive's one password check); a match becomes the
  // password, a mismatch beeps.
  bool CheckPassword(const std::string& candidate);

  TKXHeader& Header() const { return *header_; }
  const os::Module& SourceModule() const;
  const std::string& CommandLineParameter() const { return parameter_; }

  std::string Password;
  TStringList Messages;
  std::string TargetFolder;

  // TExtractionHost; Archive raises until ReadArchive has read the archive.
  const TArchiveReader& Archive() const override;
  const std::string& ArchivePassword() const override { return Password; }
  void ExtractionStopped(const std::string& reason) override { Stop(reason); }

  // Why the run ended early, in words for whoever runs the setup ("the user declined the
  // licence"). The first reason given stands: what fails after it is its consequence. Empty
  // while nothing has ended the run.
  const std::string& EndReason() const { return endReason_; }
  // Gives reason (unless one was given) and returns false: how a step ends the run.
  bool Stop(const std::string& reason);

 protected:
  explicit TKXExtractor(std::unique_ptr<TKXHeader> header);
  // Why a run ends at the welcome question.
  static constexpr const char* kWelcomeDeclined = "the user declined the welcome question";

 private:
  TStream* stream_ = nullptr;  // borrowed from the entry point
  std::unique_ptr<TArchiveReader> archive_;
  std::string parameter_;
  std::unique_ptr<TKXHeader> header_;
  std::optional<os::Module> loadedModule_;  // set when InitSource loaded a module
  std::string endReason_;
};

}  // namespace kx
