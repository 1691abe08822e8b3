// Helpers of the PE tests: fixture files, byte views, resource listings that print readably, and
// the listing that the independent wrestool tool gives of a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/pe/PeImage.h"

namespace kx::test {

inline std::string PeFixturePath(const std::string& name) {
  return std::string(KX_TEST_DATA_DIR) + "/pe/" + name;
}

std::string ReadPeFixture(const std::string& name);

inline std::span<const uint8_t> Bytes(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// One resource as "type/name/language:size", names quoted, e.g. "10/'KX_TEST'/1033:6".
std::string DescribeResource(const pe::ResName& type, const pe::ResName& name, uint16_t language,
                             size_t size);
std::vector<std::string> Listing(const pe::PeImage& image);

// The same description of every resource that `wrestool -l` prints for the file; nothing when
// wrestool is not installed.
std::optional<std::vector<std::string>> WrestoolListing(const std::string& hostPath);

// The raw bytes of one resource as `wrestool -x --raw` extracts them; nothing when wrestool is
// not installed.
std::optional<std::string> WrestoolExtract(const std::string& hostPath, const std::string& type,
                                           const std::string& name,
                                           const std::string& language = "");

// Listing(image) as wrestool shows it: for a resource with a text name under a text type,
// wrestool prints the type's name in place of the resource's.
std::vector<std::string> ListingAsWrestoolShowsIt(const pe::PeImage& image);

}  // namespace kx::test
