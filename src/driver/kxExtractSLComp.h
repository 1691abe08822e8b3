// TKXExtractorSLComp: the setup with its component stage. After the archive's files are
// extracted it hands the archive's component manifest to the component setup manager, which
// makes sure that the shared components the product needs are installed.
#pragma once

#include <memory>

#include "driver/kxExtractSL.h"

namespace kx {

class TCompSetupManager;

class TKXExtractorSLComp : public TKXExtractorSL {
 public:
  // manager: the component setup manager to use (not owned); the program's one by default.
  explicit TKXExtractorSLComp(TCompSetupManager* manager = nullptr);

  // True when the archive lists no component or every needed one is in place. A failure of the
  // component setup (an unreadable manifest value, a download page that cannot be written) is
  // shown in an error box and counts as an aborted setup, so that its temporary files are still
  // deleted.
  bool SetupComponents() override;

 private:
  TCompSetupManager& manager_;
};

}  // namespace kx
