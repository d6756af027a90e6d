// Owns NAME on the session bus and never answers a call to it: a service
// manager that is there and stuck.
//
//   orvane_silent_owner NAME
//
// Prints "ready" once it owns the name, then reads nothing until it is
// ended, so that every call waits in its socket.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0 || sd_bus_request_name(bus, argv[1], 0) < 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) ::pause();
}
