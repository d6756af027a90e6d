// orvane-modes: orvane's modes that start nothing (--check, --report,
// --adopt, --restore), which orvane hands over to with its own arguments.
#include <string_view>
#include <vector>

#include "launcher/frmModes.h"
#include "launcher/options.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  using namespace orvane::platform::posix;
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  auto [options, taken] = orvane::ParseOptions(arguments);
  PosixPlatform platform(JoinArguments(std::span(arguments).subspan(taken)));
  PosixModes modes(platform);
  orvane::frmModes form(platform.roles(), modes.roles(), std::move(options));
  platform.run.Run(form);
}
