#include "pointer_xtest.hpp"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

void click_at(GtkWidget* widget, int x, int y) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int in_top_x = 0;
  int in_top_y = 0;
  gtk_widget_translate_coordinates(widget, top, x, y, &in_top_x, &in_top_y);
  int left = 0;
  int upper = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &left, &upper);
  Display* display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(widget));
  XTestFakeMotionEvent(display, -1, left + in_top_x, upper + in_top_y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  // Held as briefly as a quick click: the server sends the release 20 ms after the press.
  XTestFakeButtonEvent(display, 1, False, 20);
  XFlush(display);
}
