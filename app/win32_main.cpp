// orvane.exe: the one place that builds both sides, the launcher's main
// window and the Windows platform it runs on.
#include "launcher/frmMain.h"
#include "launcher/frmModes.h"
#include "launcher/options.h"
#include "launcher/version.h"
#include "platform/win32/win32_platform.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace orvane::platform::win32;
  // Options lead the command line; the rest is the argument string as written.
  const auto rest = ToUtf8(ArgumentsAfterProgramName(::GetCommandLineW()));
  auto [options, taken] = orvane::ParseOptions(Tokens(rest));
  Win32Platform platform(WithoutQuotes(std::string(AfterWords(rest, taken))));
  // A run that keeps a record measures each program from a job of its own.
  platform.MeasureEachProgram(!options.AnsweredApart() && !options.no_record && options.measure.count() > 0);
  if (options.AnsweredApart()) {
    orvane::frmModes form(platform.roles(), platform.mode_roles(), std::move(options));
    platform.run.Run(instance, form, orvane::kCaption, false);
  }
  orvane::frmMain form(platform.roles(), std::move(options));
  platform.run.Run(instance, form, orvane::kCaption);
}
