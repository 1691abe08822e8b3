// What the console and scripted interfaces share for the component dialogs: the texts of the
// choice dialog and a component download dialog that keeps the state its owner gives it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dialogs/Ui.h"

namespace kx {

// The caption of both component dialogs.
extern const char* const kInternetSetupCaption;  // "Internet Setup"
// The three options of the choice dialog, in order (choices 1, 2 and 3).
extern const char* const kChoiceOptions[3];

// The component download dialog as a set of controls: texts, visibility, enabled states, the bar,
// the rows and the end. The interfaces derive from it and draw what changes.
class TListViewModel : public TListViewWindow {
 public:
  void SetControlText(int id, const std::string& text) override;
  void ShowControl(int id, bool visible) override;
  void EnableControl(int id, bool enabled) override;
  void SetProgressPosition(int position) override;
  void SetRows(const std::vector<ListViewRow>& rows) override;
  void PlayAnimation() override;
  void BytesReceived(int64_t total) override;
  void EndDialog(int result) override;

  const std::string& Text(int id) const;
  // Controls start visible except the progress view's (104, 105, 106), and enabled.
  bool Visible(int id) const;
  bool Enabled(int id) const;
  int Position() const { return position_; }
  const std::vector<ListViewRow>& Rows() const { return rows_; }
  bool Animated() const { return animated_; }
  int64_t Bytes() const { return bytes_; }
  bool Ended() const { return result_.has_value(); }
  int Result() const { return result_.value_or(Id::Cancel); }
  // True once the progress view shows (the bar was made visible).
  bool InProgressView() const { return Visible(LvCtl::Progress); }

  // Each row as "caption  sub1  sub2", for showing and recording.
  static std::string RowText(const ListViewRow& row);

 private:
  std::map<int, std::string> texts_;
  std::set<int> hidden_{LvCtl::Progress, LvCtl::Status1, LvCtl::Status2};
  std::set<int> disabled_;
  int position_ = 0;
  std::vector<ListViewRow> rows_;
  bool animated_ = false;
  int64_t bytes_ = 0;
  std::optional<int> result_;
};

}  // namespace kx
