// The logger that records nothing.
#include "compsetup/LogUtils.h"

namespace kx {

void TLogger::Log(const std::string& /*line*/) {}

TLogger& Logger() {
  static TLogger logger;
  return logger;
}

}  // namespace kx
