// Shows one of orvane's message boxes on a desktop, so that orvane itself
// never loads a GUI library:
//
//   orvane-dialog CAPTION TEXT [PARENT_PID [DETAIL]]
//
// A modal box with the text, and the detail below it when there is one (as
// the dialog's secondary text), one OK button and no icon. Return, Escape, OK
// and closing the window all dismiss it. Exits 0 once dismissed, 2 when no
// display can be opened.
//
// When descriptor 3 is open, one byte is written to it once the dialog is on
// screen, and it is closed: orvane gives up on a display that never answers.
// With PARENT_PID, the helper ends when that process (orvane) does.
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/box_text.h"

#include <gtk/gtk.h>

namespace {

constexpr int kShownFd = 3;
// The widest a line of the box gets, in characters: a long path wraps, so
// that the box, its text and its button stay on the screen.
constexpr int kWidestLine = 72;

// Whether descriptor 3 is orvane's pipe: decided before GTK opens anything,
// as its display connection might take number 3 when orvane gave none.
bool told_when_shown = false;

gboolean ReportShown(GtkWidget*, GdkEvent*, gpointer) {
  if (told_when_shown) {
    told_when_shown = false;
    const char shown = 1;
    if (write(kShownFd, &shown, 1) != 1) {
      // orvane has stopped listening; the dialog stays for the user.
    }
    close(kShownFd);
  }
  return FALSE;
}

// Lets the box's texts wrap, within words where need be.
void WrapLabels(GtkWidget* widget, gpointer) {
  if (GTK_IS_LABEL(widget)) {
    gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(widget), kWidestLine);
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_foreach(GTK_CONTAINER(widget), WrapLabels, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) return 2;
  struct stat passed {};
  told_when_shown = fstat(kShownFd, &passed) == 0 && S_ISFIFO(passed.st_mode);
#if defined(__linux__)
  if (argc >= 4) {
    // Set before looking, so that orvane cannot end unnoticed in between.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != static_cast<pid_t>(std::atol(argv[3]))) return 2;
  }
#endif
  if (!gtk_init_check(nullptr, nullptr)) return 2;

  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                             GTK_BUTTONS_OK, "%s", argv[2]);
  if (argc == 5 && argv[4][0] != '\0') {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", orvane::platform::BoxDetail(argv[4]).c_str());
  }
  WrapLabels(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)), nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), argv[1]);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "map-event", G_CALLBACK(ReportShown), nullptr);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return 0;
}
