// A small XM made from the show's own song by its music generator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The first pattern and the first one with light cues, 16 rows each, every sample cut to 256
// bytes. Empty, with a reason in *why, when the generator fails.
std::vector<uint8_t> seedSongExcerpt(std::string* why);
