// orvane on POSIX systems: the one place that builds both sides, the
// launcher's main window and the platform it runs on.
#include <unistd.h>

#include <string_view>
#include <vector>

#include "launcher/frmMain.h"
#include "launcher/options.h"
#include "launcher/words.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  using namespace orvane::platform::posix;
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  auto [options, taken] = orvane::ParseOptions(arguments);
  // The modes that start nothing live in a program of their own, so that a
  // run maps none of their code.
  if (options.AnsweredApart()) {
    const auto error = HandOver("orvane-modes", argv);
    WriteAll(STDERR_FILENO, orvane::words::PartMissing("orvane-modes", error));
    return static_cast<int>(orvane::ExitStatus::part_missing);
  }
  PosixPlatform platform(JoinArguments(std::span(arguments).subspan(taken)));
  orvane::frmMain form(platform.roles(), std::move(options));
  platform.run.Run(form);
}
