// The confirmation and error message boxes, and waiting while the user interface stays alive.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Windows.h"

namespace kx {

extern const char* const kConfirmCaption;  // "Confirmation"
extern const char* const kErrorCaption;    // "Error"

// Yes/No question captioned "Confirmation"; true for Yes. Line breaks are expanded.
bool ConfirmBox(const std::string& text);
// Error message captioned "Error", after a beep. Line breaks are expanded.
void ErrorBox(const std::string& text);
void CentreWindow(os::WindowHandle reference, os::WindowHandle window);
void ProcessOneMessage();
// Waits milliseconds in slices of 50 ms, calling callback after each slice.
void WaitWithCallback(int32_t milliseconds, const std::function<void()>& callback = {});

}  // namespace kx
