#pragma once
// The GTK theme's light or dark choice, read from the same settings WebKit reads to answer
// the page's prefers-color-scheme. Main thread.
bool gtk_theme_is_dark();
