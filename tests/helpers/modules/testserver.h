// Entry points of a self-registering test server, included by the testserver_*.cpp modules after
// they define KX_TEST_SERVER_NAME. Each call appends "<name> register" or "<name> unregister" to
// the file named by KX_TESTSERVER_LOG and returns the number in KX_TESTSERVER_RESULT_<NAME>, else
// in KX_TESTSERVER_RESULT, else 0 (numbers in C syntax: 0x80004005 works).
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int32_t RecordServerCall(const char* call) {
  if (const char* log = std::getenv("KX_TESTSERVER_LOG")) {
    if (std::FILE* file = std::fopen(log, "a")) {
      std::fprintf(file, "%s %s\n", KX_TEST_SERVER_NAME, call);
      std::fclose(file);
    }
  }
  std::string own = "KX_TESTSERVER_RESULT_";
  for (const char* c = KX_TEST_SERVER_NAME; *c != '\0'; ++c)
    own.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*c))));
  const char* result = std::getenv(own.c_str());
  if (result == nullptr) result = std::getenv("KX_TESTSERVER_RESULT");
  if (result == nullptr) return 0;
  return static_cast<int32_t>(std::strtoll(result, nullptr, 0));
}

}  // namespace

#ifndef KX_TEST_SERVER_NO_UNREGISTER
extern "C" int32_t DllUnregisterServer() {
  return RecordServerCall("unregister");
}
#endif

extern "C" int32_t DllRegisterServer() {
  return RecordServerCall("register");
}
