// TLogger: the component setup's logger. It receives trace lines and records nothing: there is
// no log file, no format and no levels.
#pragma once

#include <string>

#include "base/StringList.h"

namespace kx {

class TLogger {
 public:
  // Takes one trace line and drops it.
  void Log(const std::string& line);

 private:
  TStringList lines_;  // never filled
};

// The one logger of the program.
TLogger& Logger();

}  // namespace kx
