// The player's own row timeline of a module image, in process: what `gmplay --once --timeline`
// prints, without starting a program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reference_player.h"

// Relocates a copy of the image and plays it silently at `rate` for `frames` output frames, the
// song looping as often as it takes (or, with stopAtEnd, until it would loop), noting where each
// row starts (tempo: the tempo in force at that row). Empty with *error set when the image or the
// player refuses.
std::vector<TimelineRow> playerTimeline(const std::vector<uint8_t>& image, int rate,
                                        uint64_t frames, bool stopAtEnd, std::string* error);
