// Shows one of orvane's message boxes on a desktop, so that orvane itself
// never loads a GUI library:
//
//   orvane-dialog CAPTION TEXT
//
// A modal box with the text, one OK button and no icon. Return, Escape, OK
// and closing the window all dismiss it. Exits 0 once dismissed, 2 when no
// display can be opened.
#include <gtk/gtk.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (!gtk_init_check(nullptr, nullptr)) return 2;

  // Primary text alone is shown in the normal weight, as a plain message box.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                             GTK_BUTTONS_OK, "%s", argv[2]);
  gtk_window_set_title(GTK_WINDOW(dialog), argv[1]);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return 0;
}
