// A program's scope is named after what the desktop knows it by, escaped
// as systemd escapes unit names (what `systemd-escape` prints).
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/scopes.h"

namespace orvane::platform::posix {
namespace {

TEST(Scopes, NamePartsAreEscapedAsSystemdEscapesThem) {
  const struct {
    std::string id;
    std::size_t most;
    std::string escaped;
  } cases[] = {
      {"firefox", 200, "firefox"},
      {"nm-applet", 200, "nm\\x2dapplet"},  // '-' separates the name's parts
      {"org.gnome.Terminal", 200, "org.gnome.Terminal"},
      {".hidden", 200, "\\x2ehidden"},
      {"my tool", 200, "my\\x20tool"},
      {"caf\xc3\xa9", 200, "caf\\xc3\\xa9"},
      {"a/b", 200, "a-b"},
      {"x:y_z", 200, "x:y_z"},
      // Cut to fit, never inside an escape.
      {"abc-def", 5, "abc"},
      {"abc-def", 7, "abc\\x2d"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeUnitNamePart(c.id, c.most), c.escaped) << c.id;
}

}  // namespace
}  // namespace orvane::platform::posix
