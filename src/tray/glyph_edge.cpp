#include "tray/glyph_edge.hpp"

#include <algorithm>
#include <cmath>

namespace {

double alpha_at(const RgbaImage& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
  return image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3] / 255.0;
}

// How much of the edge covers a pixel: the most of any glyph pixel within reach, each
// weighed by the share of this pixel that a disc of the radius around it covers.
double edge_alpha(const RgbaImage& glyph, int x, int y, double radius) {
  const int reach = static_cast<int>(std::ceil(radius + 0.5));
  double most = 0;
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      const double covered = std::clamp(radius + 0.5 - std::hypot(dx, dy), 0.0, 1.0);
      most = std::max(most, alpha_at(glyph, x + dx, y + dy) * covered);
    }
  return most;
}

unsigned char to_byte(double value) { return static_cast<unsigned char>(std::lround(std::clamp(value, 0.0, 255.0))); }

// The fill at `fill_cover` laid over the edge at `edge_cover`, in straight alpha.
void paint(unsigned char* pixel, GlyphColours colours, double fill_cover, double edge_cover) {
  const double under = edge_cover * (1 - fill_cover);
  const double alpha = fill_cover + under;
  if (alpha <= 0) return;
  const auto mix = [&](unsigned char fill, unsigned char edge) { return (fill * fill_cover + edge * under) / alpha; };
  pixel[0] = to_byte(mix(colours.fill.red, colours.edge.red));
  pixel[1] = to_byte(mix(colours.fill.green, colours.edge.green));
  pixel[2] = to_byte(mix(colours.fill.blue, colours.edge.blue));
  pixel[3] = to_byte(alpha * 255);
}

}  // namespace

RgbaImage edged_glyph(const RgbaImage& glyph, GlyphColours colours, double radius) {
  RgbaImage out{glyph.width, glyph.height, std::vector<unsigned char>(glyph.pixels.size(), 0)};
  for (int y = 0; y < glyph.height; ++y)
    for (int x = 0; x < glyph.width; ++x)
      paint(&out.pixels[(static_cast<std::size_t>(y) * glyph.width + x) * 4], colours, alpha_at(glyph, x, y),
            edge_alpha(glyph, x, y, radius));
  return out;
}

double glyph_edge_radius(int image_width) { return image_width / 12.0; }
