// orvane on POSIX systems: the one place that builds both sides, the
// launcher's main window and the platform it runs on.
#include <string_view>
#include <vector>

#include "launcher/frmMain.h"
#include "launcher/options.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  auto [options, taken] = orvane::ParseOptions(arguments);
  orvane::platform::posix::PosixPlatform platform(
      orvane::platform::posix::JoinArguments(std::span(arguments).subspan(taken)));
  orvane::frmMain form(platform.roles(), std::move(options));
  platform.run.Run(form);
}
