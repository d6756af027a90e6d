#include "platform/box_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::platform {
namespace {

TEST(BoxDetail, LeavesOutTheMiddleOfALongDetailAtCharacters) {
  EXPECT_EQ(BoxDetail("orvane: list file '/home/ann/l': not found."), "orvane: list file '/home/ann/l': not found.");
  const std::string path(kBoxDetailCharacters, 'a');
  EXPECT_EQ(BoxDetail(path), path);
  // Two-byte characters throughout: a cut inside one would show as garbage.
  std::string wide;
  for (std::size_t i = 0; i < 3000; ++i) wide += i % 2 == 0 ? "\xC3\xA9" : "x";
  const auto shown = BoxDetail(wide);
  EXPECT_NE(shown.find(" \u2026 "), std::string::npos);
  EXPECT_LT(shown.size(), kBoxDetailCharacters * 2);
  EXPECT_TRUE(shown.starts_with("\xC3\xA9x\xC3\xA9"));
  EXPECT_TRUE(shown.ends_with("x"));
  // Every byte of a two-byte character kept with its partner.
  for (std::size_t at = 0; at + 1 < shown.size(); ++at) {
    if (static_cast<unsigned char>(shown[at]) == 0xC3) {
      EXPECT_EQ(static_cast<unsigned char>(shown[at + 1]), 0xA9);
    }
  }
}

}  // namespace
}  // namespace orvane::platform
