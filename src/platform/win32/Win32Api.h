// The Windows headers as the win32 platform files see them: lean, without min/max, and with the
// A/W name macros removed that would otherwise rename this layer's own functions
// (kx::os::DeleteFile must not turn into DeleteFileA). The layer calls the "A" functions by name.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on

#undef CreateDirectory
#undef DeleteFile
#undef FindResource
#undef GetCurrentDirectory
#undef GetFileAttributes
#undef GetFullPathName
#undef GetModuleFileName
#undef GetCommandLine
#undef GetShortPathName
#undef GetSystemDirectory
#undef GetTempPath
#undef GetWindowsDirectory
#undef MoveFile
#undef MoveFileEx
#undef MessageBox
#undef RegDeleteKey
#undef RemoveDirectory
#undef SetFileAttributes
#undef ShellExecute
#undef GetPrivateProfileString
#undef WritePrivateProfileString
