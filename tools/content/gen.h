// The generators of the individual pictures and strips (private to the content library).
#pragma once

#include <string>
#include <vector>

#include "palette.h"

namespace ct {

// zlib level of the PNG sources and the contact sheet: fixed, so that the same pixels give the
// same file bytes.
constexpr int kContentPngLevel = 9;

// Title logo (wide banner) and the background it is laid over.
IndexedImage make_logo();
IndexedImage make_logo_background();

// The thirteen parade pictures, in the show's order, all with one palette.
std::vector<IndexedImage> make_parade();
const std::vector<std::string>& parade_names();  // "boots", "ankka", ...

// Backgrounds: 2 and 3 for the parade, 4 for the cage and the text wall, 5 for the figure with
// text.
IndexedImage make_background(int which);

// Equirectangular panoramas, 512 x 256: a sky, a cosmos, a landscape.
IndexedImage make_panorama_sky();
IndexedImage make_panorama_cosmos();
IndexedImage make_panorama_land();

// Palette pictures; `name` is "cagepal", "cagepal2" ... "cagepal6".
IndexedImage make_level_palette(const std::string& name);

// Text screens 0..6 (txt1 .. txt7) and the credits.
IndexedImage make_text_screen(int k);
IndexedImage make_credits();
// The messages of the text screens, one or two lines each.
const std::vector<std::vector<std::string>>& text_screen_lines();

// Animation strips: frames of 192 x 128 levels stacked downwards.
GreyImage make_strip_dancer();  // 72 frames
GreyImage make_strip_cage();    // 120 frames
GreyImage make_strip_walker();  // 33 frames

}  // namespace ct
