/*
 * Builds the POSIX platform from the arguments as JoinArguments combines them, then runs it; main
 * returns 0 once Run comes back.
 */
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  using orvane::platform::posix::PosixPlatform;
  PosixPlatform platform(orvane::platform::posix::JoinArguments(argc, argv));
  platform.Run();
}
