// The entry points of the Windows Internet library (wininet.dll) as the component download
// loads them by name at run time, with their calling convention. On Windows they come from the
// system's library; on Linux the program carries a built-in "wininet.dll" over libcurl.
#pragma once

#include <cstdint>

#if defined(_WIN32) && defined(__i386__)
#define KX_WINAPI __attribute__((stdcall))
#else
#define KX_WINAPI
#endif

namespace kx::inet {

using HINTERNET = void*;
using DWORD = uint32_t;
using DWORD_PTR = uintptr_t;
using BOOL = int32_t;
using INTERNET_PORT = uint16_t;

constexpr DWORD kOpenTypePreconfig = 0;  // INTERNET_OPEN_TYPE_PRECONFIG

// Status codes the status callback receives (a subset of INTERNET_STATUS_*).
constexpr DWORD kStatusResolvingName = 10;
constexpr DWORD kStatusNameResolved = 11;
constexpr DWORD kStatusConnectingToServer = 20;
constexpr DWORD kStatusConnectedToServer = 21;
constexpr DWORD kStatusSendingRequest = 30;
constexpr DWORD kStatusRequestSent = 31;
constexpr DWORD kStatusReceivingResponse = 40;
constexpr DWORD kStatusResponseReceived = 41;
constexpr DWORD kStatusHandleClosing = 70;

using InternetStatusCallback = void(KX_WINAPI*)(HINTERNET handle, DWORD_PTR context, DWORD status,
                                                void* statusInformation,
                                                DWORD statusInformationLength);

using InternetOpenUrlAFn = HINTERNET(KX_WINAPI*)(HINTERNET internet, const char* url,
                                                 const char* headers, DWORD headersLength,
                                                 DWORD flags, DWORD_PTR context);
using InternetSetStatusCallbackFn =
    InternetStatusCallback(KX_WINAPI*)(HINTERNET internet, InternetStatusCallback callback);
using InternetReadFileFn = BOOL(KX_WINAPI*)(HINTERNET file, void* buffer, DWORD bytesToRead,
                                            DWORD* bytesRead);
using InternetCloseHandleFn = BOOL(KX_WINAPI*)(HINTERNET internet);
using InternetOpenAFn = HINTERNET(KX_WINAPI*)(const char* agent, DWORD accessType,
                                              const char* proxy, const char* proxyBypass,
                                              DWORD flags);
using HttpOpenRequestAFn = HINTERNET(KX_WINAPI*)(HINTERNET connect, const char* verb,
                                                 const char* objectName, const char* version,
                                                 const char* referrer, const char** acceptTypes,
                                                 DWORD flags, DWORD_PTR context);
using HttpSendRequestAFn = BOOL(KX_WINAPI*)(HINTERNET request, const char* headers,
                                            DWORD headersLength, void* optional,
                                            DWORD optionalLength);
using InternetConnectAFn = HINTERNET(KX_WINAPI*)(HINTERNET internet, const char* serverName,
                                                 INTERNET_PORT serverPort, const char* userName,
                                                 const char* password, DWORD service, DWORD flags,
                                                 DWORD_PTR context);
using InternetAutodialFn = BOOL(KX_WINAPI*)(DWORD flags, void* parentWindow);
using InternetAutodialHangupFn = BOOL(KX_WINAPI*)(DWORD reserved);
using InternetDialFn = DWORD(KX_WINAPI*)(void* parentWindow, char* connectoid, DWORD flags,
                                         DWORD_PTR* connection, DWORD reserved);

}  // namespace kx::inet
