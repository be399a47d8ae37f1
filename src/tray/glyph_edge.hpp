#pragma once
// The normal tray glyph edged in the opposite tone, so that it stands out on any panel:
// a panel of the glyph's own tone still sees the edge, any other sees the glyph.
#include <vector>

#include "tray/appearance.hpp"

// Pixels row by row, four bytes each (red, green, blue, alpha), alpha not premultiplied.
struct RgbaImage {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

// The glyph's shape (its alpha; its own colour is ignored) painted in the fill colour over
// an edge that reaches `radius` pixels beyond it in the edge colour.
RgbaImage edged_glyph(const RgbaImage& glyph, GlyphColours colours, double radius);

// The edge of a tray image of this width: a twelfth of it, close to two pixels once a panel
// scales the image down to its usual 22, so that one of them stays solid.
double glyph_edge_radius(int image_width);
