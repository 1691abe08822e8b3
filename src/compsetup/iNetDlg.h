// The component download dialog (INET_SETUP_DLG): its description TLVDialogInfoQV (columns,
// items, texts, callbacks, view state), ListViewDlgExecute that shows it through the user
// interface, and the operations on the open dialog that the manager and the download use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compsetup/DlgHelper.h"
#include "dialogs/Ui.h"
#include "platform/Windows.h"

namespace kx {

struct TLVColumnQV {
  std::string Caption;
  int Width = 0;
};

class TLVColumnsQV {
 public:
  void AddColumn(const std::string& caption, int width) { columns_.push_back({caption, width}); }
  const std::vector<TLVColumnQV>& Items() const { return columns_; }

 private:
  std::vector<TLVColumnQV> columns_;
};

struct TLVItemQV {
  std::string Caption;
  std::vector<std::string> SubItems;         // one text per further column
  const std::string* Description = nullptr;  // owned by whoever set it; never displayed
  int ImageIndex = 0;
};

class TLVItemsQV {
 public:
  // Appends a new empty item; the reference stays valid until Clear.
  TLVItemQV& AddItem() { return *items_.emplace_back(std::make_unique<TLVItemQV>()); }
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  const TLVItemQV& operator[](int index) const { return *items_.at(static_cast<size_t>(index)); }

 private:
  std::vector<std::unique_ptr<TLVItemQV>> items_;
};

// View states of the dialog; they only move forward.
namespace ViewState {
constexpr uint8_t Intro = 0;
constexpr uint8_t Preparing = 1;
constexpr uint8_t Progress = 2;
constexpr uint8_t Terminating = 3;
}  // namespace ViewState

class TLVDialogInfoQV {
 public:
  using Callback = std::function<void(TLVDialogInfoQV&)>;

  Callback OnOK, OnCancel, OnDone;
  // The icons of the small image list, by resource name; image i is ImageList[i].
  std::vector<std::string> ImageList;
  // The open dialog; null before it opens and after it has closed.
  TListViewWindow* Dialog = nullptr;
  os::WindowHandle Owner = nullptr;
  TLVColumnsQV Columns;
  TLVItemsQV Items;
  std::string StatusText;
  std::string MessageText;
  std::string OKCaption;
  std::string CancelCaption;
  uint8_t ViewState = ViewState::Intro;
  // Carries the download thread's changes to the dialog's thread (the thread that creates the
  // description, which shows the dialog); closed when the dialog closes.
  std::shared_ptr<TDialogQueue> Queue = std::make_shared<TDialogQueue>();

  void AddIcon(const std::string& iconName) { ImageList.push_back(iconName); }
};

// Shows the dialog until a callback ends it; returns the result given to EndDialog.
int ListViewDlgExecute(TLVDialogInfoQV& info);

// --- operations on the open dialog, on its thread

// The bar at position, the first status line, and the second unless the view is terminating.
void SetProgress(TListViewWindow& dialog, const TLVDialogInfoQV& info, const std::string& first,
                 const std::string& second, int position);
void SetMessageText(TListViewWindow& dialog, const std::string& text);
// The second status line and then the message show text.
void SetTerminatingText(TListViewWindow& dialog, const std::string& text);
// Refills the list from Items and sets the status bar to StatusText.
void RefreshItems(TListViewWindow& dialog, const TLVDialogInfoQV& info);
// From the intro view to the progress view: icon and message hidden, bar and status lines shown,
// the animation playing.
void ShowProgressView(TListViewWindow& dialog);

}  // namespace kx
