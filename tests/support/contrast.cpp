/*
 * Turns colours into relative luminance, channel by channel, and luminances into contrast ratios,
 * which glyph_contrast combines for an edged glyph on a panel.
 */
#include "contrast.hpp"

#include <algorithm>
#include <cmath>

namespace {

double relative_luminance(Colour colour) {
  const auto linear = [](unsigned char channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

}  // namespace

double contrast_ratio(Colour a, Colour b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  // Black and white give (1 + 0.05) / (0 + 0.05) = 21; equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double glyph_contrast(GlyphColours glyph, Colour panel) {
  return std::max(contrast_ratio(glyph.edge, panel),
                  std::min(contrast_ratio(glyph.fill, glyph.edge), contrast_ratio(glyph.fill, panel)));
}
