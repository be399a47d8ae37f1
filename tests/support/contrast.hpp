#pragma once
// How well colours read against each other, for the tests of the tray glyph.
#include "tray/appearance.hpp"

// The contrast of two opaque colours by their relative luminance, from 1 (the same) to 21
// (black and white); 3 is the least at which a shape reads against its ground.
double contrast_ratio(Colour a, Colour b);

// How well an edged glyph reads on a panel: the contrast of its edge with the panel, or,
// where the edge melts into the panel, of the glyph with its edge and the panel alike.
double glyph_contrast(GlyphColours glyph, Colour panel);
