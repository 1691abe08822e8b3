// The program's entry point.
#include "driver/qvSetup.h"

#include "base/KxError.h"
#include "base/Stream.h"
#include "driver/kxExtract.h"

namespace kx {

int RunSetup(const std::string& parameter,
             const std::function<std::unique_ptr<TKXExtractor>()>& createExtractor,
             const std::function<void(const std::exception&)>& onSwallowed) {
  try {
    std::unique_ptr<TKXExtractor> extractor = createExtractor();
    if (!extractor->InitSource(parameter)) return 0;
    const auto resource =
        extractor->SourceModule().FindResource(std::string("KX_STORAGE"), os::ResType::RcData);
    if (!resource) throw Exception("Resource KX_STORAGE not found");
    // Declared after the extractor, so the stream is freed first.
    TReadOnlyMemoryStream archive(*resource);
    if (extractor->ReadArchive(archive) && extractor->ConfirmStart()) extractor->Execute();
  } catch (const EAbort&) {
    // A plug-in's veto or another silent end.
  } catch (const std::exception& e) {
    if (onSwallowed) onSwallowed(e);
  } catch (...) {
  }
  return 0;
}

}  // namespace kx
