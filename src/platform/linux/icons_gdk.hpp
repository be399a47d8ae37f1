#pragma once
// The built-in PNGs (icons/), decoded with GdkPixbuf.
#include <span>
#include <string_view>

#include "platform/desktop.hpp"

typedef struct _GdkPixbuf GdkPixbuf;

// A file built into the program (generated from icons/).
std::span<const unsigned char> built_in_icon(std::string_view name);

// A new reference to the decoded image; a built-in file that is not a PNG is a broken
// build and ends the program.
GdkPixbuf* decode_built_in_png(std::string_view name);

// The file names of a tray image, smallest first.
std::span<const std::string_view> tray_image_files(TrayIcon icon);
