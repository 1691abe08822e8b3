// The program's entry point.
#include "driver/qvSetup.h"

#include "archive/SetupResources.h"
#include "base/Stream.h"
#include "driver/kxExtract.h"

namespace kx {

namespace {

// The steps of a run; true when every one went through.
bool RunSteps(TKXExtractor& extractor, const std::string& parameter,
              const std::string& moduleName) {
  if (!extractor.InitSource(parameter)) return false;
  const auto resource =
      extractor.SourceModule().FindResource(std::string(kArchiveResource), os::ResType::RcData);
  if (!resource) return extractor.Stop(NoArchiveMessage(moduleName));
  // Declared after the extractor, so the stream is freed first.
  TReadOnlyMemoryStream archive(*resource);
  return extractor.ReadArchive(archive) && extractor.ConfirmStart() && extractor.Execute();
}

}  // namespace

TRunOutcome RunSetup(const std::string& parameter,
                     const std::function<std::unique_ptr<TKXExtractor>()>& createExtractor,
                     const std::string& moduleName) {
  TRunOutcome outcome{RunCode::Aborted, ""};
  try {
    std::unique_ptr<TKXExtractor> extractor = createExtractor();
    try {
      if (RunSteps(*extractor, parameter, moduleName)) outcome.code = RunCode::Completed;
      outcome.reason = extractor->EndReason();
    } catch (const std::exception& e) {
      // A plug-in's veto (the silent abort) or any other error: the run ends here. A reason a
      // step gave before raising says more than the error's own text.
      outcome.reason = extractor->EndReason().empty() ? e.what() : extractor->EndReason();
    }
  } catch (const std::exception& e) {
    outcome.reason = e.what();
  } catch (...) {
  }
  if (outcome.code == RunCode::Completed) {
    outcome.reason.clear();
  } else if (outcome.reason.empty()) {
    outcome.reason = "the setup ended early";
  }
  return outcome;
}

}  // namespace kx
