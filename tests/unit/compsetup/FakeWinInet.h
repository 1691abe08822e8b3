// A built-in "wininet.dll" for the download tests: it serves bodies that the test gives it by
// URL, can fail at each step, and counts the handles it hands out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kx::test::fakeinet {

struct Resource {
  std::string body;
  // Reading fails once this many bytes were delivered (a broken connection).
  size_t failAfter = static_cast<size_t>(-1);
};

// Makes Module::Load("wininet.dll") give the fake (call after os::Initialize, which registers
// the real one) and forgets every resource, request and failure.
void Install();

void Serve(const std::string& url, Resource resource);
// InternetOpenA fails from now on.
void FailInternetOpen();

// The URLs asked for, in order.
std::vector<std::string> Requests();
// Handles handed out and not closed yet.
int OpenHandles();
// Status reports delivered to an installed status callback.
int StatusReports();

}  // namespace kx::test::fakeinet
