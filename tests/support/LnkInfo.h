// Reading a link file back with lnkinfo (Debian liblnk-utils), a reader independent of ours.
#pragma once

#include <map>
#include <string>

namespace kx::test {

// True when lnkinfo can be run.
bool HaveLnkInfo();

// The "key : value" lines lnkinfo prints for a host file, keys without their tabs; the key
// "exit" is "failed" when lnkinfo rejected the file.
std::map<std::string, std::string> RunLnkInfo(const std::string& hostPath);

}  // namespace kx::test
