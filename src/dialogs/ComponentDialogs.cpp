// The state of the component download dialog shared by the console and scripted interfaces.
#include "dialogs/ComponentDialogs.h"

namespace kx {

const char* const kInternetSetupCaption = "Internet Setup";
const char* const kChoiceOptions[3] = {
    "&Download automatically from the Internet",
    "Download &manually, show me how...",
    "&Use local files that I have downloaded",
};

void TListViewModel::SetControlText(int id, const std::string& text) {
  texts_[id] = text;
}

void TListViewModel::ShowControl(int id, bool visible) {
  if (visible) {
    hidden_.erase(id);
  } else {
    hidden_.insert(id);
  }
}

void TListViewModel::EnableControl(int id, bool enabled) {
  if (enabled) {
    disabled_.erase(id);
  } else {
    disabled_.insert(id);
  }
}

void TListViewModel::SetProgressPosition(int position) {
  position_ = position;
}

void TListViewModel::SetRows(const std::vector<ListViewRow>& rows) {
  rows_ = rows;
}

void TListViewModel::PlayAnimation() {
  animated_ = true;
}

void TListViewModel::BytesReceived(int64_t total) {
  bytes_ = total;
}

void TListViewModel::EndDialog(int result) {
  if (!result_) result_ = result;
}

const std::string& TListViewModel::Text(int id) const {
  static const std::string empty;
  const auto it = texts_.find(id);
  return it == texts_.end() ? empty : it->second;
}

bool TListViewModel::Visible(int id) const {
  return hidden_.count(id) == 0;
}

bool TListViewModel::Enabled(int id) const {
  return disabled_.count(id) == 0;
}

std::string TListViewModel::RowText(const ListViewRow& row) {
  std::string text = row.caption;
  for (const std::string& sub : row.subItems)
    text += "  " + sub;
  return text;
}

}  // namespace kx
