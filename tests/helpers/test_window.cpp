// A native window for the desktop tests and benchmarks, drawn with GTK: what
// a Wayland desktop shows as any program's window.
//
//   orvane_test_window LOG APP_ID DELAY_MS [fork]
//
// Appends "start MONOTONIC_NS PID" to LOG at its start. After DELAY_MS it
// appends "showing MONOTONIC_NS PID" and maps a top-level window whose app
// id is APP_ID (from a child forked then, with "fork"), and appends "frame
// MONOTONIC_NS PID" once the window's first frame has gone to the desktop. Stays 60 s, or until it is ended.
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string log_path;

void Log(const char* event) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::ofstream(log_path, std::ios::app) << event << ' ' << (now.tv_sec * 1000000000LL + now.tv_nsec) << ' '
                                         << getpid() << std::endl;
}

void AfterPaint(GdkFrameClock* clock, gpointer window) {
  Log("frame");
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(AfterPaint), window);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  log_path = argv[1];
  Log("start");
  g_usleep(static_cast<gulong>(std::strtoul(argv[3], nullptr, 10)) * 1000);
  if (argc > 4 && std::strcmp(argv[4], "fork") == 0) {
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child > 0) {
      // The window is the child's alone.
      sleep(60);
      return 0;
    }
  }
  // On Wayland, GTK names the window's app id after the program's name.
  g_set_prgname(argv[2]);
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[2]);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  Log("showing");
  gtk_widget_show(window);
  g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(AfterPaint), window);
  g_timeout_add_seconds(60, [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  return 0;
}
