// Reference renderings of tracker modules by libopenmpt (and libxmp, to calibrate the comparison
// measures): the row timeline and a mono rendering at a given rate. Test side only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TimelineRow {
  int64_t sample = 0;  // output sample frame at which the row starts
  int order = 0;
  int row = 0;
  int tempo = 125;     // tempo in force when the row started (one tick = rate * 5 / (2 * tempo))
};

// Plays the module once from order 0 (stopping where the song would loop) with linear
// interpolation and notes where each row starts. Empty with *error set on failure.
std::vector<TimelineRow> openmptTimeline(const std::vector<uint8_t>& module, int rate,
                                         std::string* error);

// The same for exactly `frames` output frames, the song looping as often as it takes.
std::vector<TimelineRow> openmptTimelineLooping(const std::vector<uint8_t>& module, int rate,
                                                int64_t frames, std::string* error);

// libxmp's row timeline for exactly `frames` output frames, the song looping as often as it
// takes (a second opinion where libopenmpt departs from the format's trackers).
std::vector<TimelineRow> xmpTimelineLooping(const std::vector<uint8_t>& module, int rate,
                                            int64_t frames, std::string* error);

// Renders the same single playthrough as mono float samples, linear interpolation.
std::vector<float> openmptRenderMono(const std::vector<uint8_t>& module, int rate,
                                     std::string* error);

// libxmp's rendering of the module, mono float, linear interpolation, one playthrough.
std::vector<float> xmpRenderMono(const std::vector<uint8_t>& module, int rate, std::string* error);

// Compares a timeline with libopenmpt's: the same order and row sequence, each row starting
// within one tick (at the reference's tempo) of the reference. Returns "" when they agree, else
// the first difference in words.
std::string timelineDifference(const std::vector<TimelineRow>& got,
                               const std::vector<TimelineRow>& ref, int rate);

// Parses "sample order row" lines; returns false on a malformed line.
bool parseTimeline(const std::string& text, std::vector<TimelineRow>& rows);
