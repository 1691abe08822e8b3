// Unpacking a packed RCDATA resource (the dialog library, the client plug-in) into a file.
#include "base/KxError.h"
#include "streams/TempFile.h"
#include "base/Text.h"
#include "platform/Files.h"
#include "streams/Unpack.h"

namespace kx {

bool ExtractResourceToFile(const os::Module& module, const std::string& resourceName,
                           const std::string& fileName, const TBodyFormat& body,
                           const std::string& password) {
  const auto bytes = module.FindResource(resourceName, os::ResType::RcData);
  if (!bytes) throw Exception(Format("Resource %s not found", resourceName.c_str()));
  TReadOnlyMemoryStream source(*bytes);
  TUnfinishedFile destination(fileName);  // no half-written module under its final name
  const bool result = UnpackStream(source, destination.Stream(), password, body);
  destination.Keep();
  return result;
}

}  // namespace kx
