#pragma once
// Pointer clicks through the X server's test extension: the page gets them as it gets a
// pointer device's, press and release events and all. Kept apart from the program's
// headers, whose names (Status, None) Xlib's macros would replace.
typedef struct _GtkWidget GtkWidget;

// A press and release of the first pointer button at a point of the widget, in its pixels.
void click_at(GtkWidget* widget, int x, int y);
