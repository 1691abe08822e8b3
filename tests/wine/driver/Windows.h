// What the test driver reads from and does to the windows of another process: the setup's
// dialogs, message boxes and the shell's folder browser.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kxdriver {

// How long one message to the setup may take before the driver gives up on it.
constexpr UINT kSendLimitMs = 60000;

// The visible dialog windows (class #32770) of the process, top-level, in Z order.
std::vector<HWND> DialogsOf(DWORD processId);
// The window's text, read with WM_GETTEXT (which the system carries across processes).
std::string TextOf(HWND window);
std::string ClassOf(HWND window);
// The dialog's child control with that id, or nullptr.
HWND Control(HWND dialog, int id);
// The text of the child control with that id; empty when there is none.
std::string ControlText(HWND dialog, int id);
// The visible push buttons of the dialog, left to right.
std::vector<HWND> Buttons(HWND dialog);
// The first visible static control with text that is not an icon (a message box's text).
std::string StaticText(HWND dialog);
// True when the dialog has a child of that window class.
bool HasChildOfClass(HWND dialog, const char* className);

// Presses button id as a click would: WM_COMMAND with BN_CLICKED, sent so that the dialog has
// handled it when this returns. False when the dialog did not answer within kSendLimitMs.
bool Press(HWND dialog, int id);
// Replaces the text of the control (EN_CHANGE follows, as after typing).
bool Type(HWND dialog, int id, const std::string& text);
// The position of the progress bar control id; -1 when it cannot be read.
int BarPosition(HWND dialog, int id);
// Selects the folder in the shell's folder browser: the path is copied into the setup's memory
// and handed over with BFFM_SETSELECTIONA. False when it could not be handed over.
bool SelectFolder(HANDLE process, HWND browser, const std::string& path);

// The word of a button id in a box answer ("ok", "yes", ...); empty for other ids.
const char* ButtonWord(int id);

}  // namespace kxdriver
