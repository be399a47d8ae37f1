#pragma once
// The built-in icons (icons/): PNGs decoded with GdkPixbuf, and the tray's symbolic image
// as a themed icon.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tray/appearance.hpp"

typedef struct _GdkPixbuf GdkPixbuf;

// A file built into the program (generated from icons/).
std::span<const unsigned char> built_in_icon(std::string_view name);

// A new reference to the decoded image; a built-in file that is not a PNG is a broken
// build and ends the program.
GdkPixbuf* decode_built_in_png(std::string_view name);

// A new reference to a tray image: the built-in file decoded, its glyph repainted with an
// edge when colours are given.
GdkPixbuf* tray_image(std::string_view name, const std::optional<GlyphColours>& colours);

// The themed icon of the normal state, which tray hosts draw in their panel's own colour.
inline constexpr const char* tray_symbolic_icon = "fr.tramwik.quorvel-tray-symbolic";

// Writes the symbolic image into an icon theme folder of our own under the user's runtime
// folder, so hosts find it when the program is not installed, and returns that folder;
// empty when it cannot be written.
std::string write_tray_icon_theme();
