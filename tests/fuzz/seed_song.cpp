// The show's song, cut down to a seed for the converter and module harnesses (kept apart from
// make_seeds.cpp: the music generator and the converter tests' builders both name an XmCell).
#include "seed_song.h"

#include "musicgen.h"

// The show's song cut down: the first pattern and the first one with light cues, each sample
// cut to 256 bytes (its loop kept inside).
std::vector<uint8_t> seedSongExcerpt(std::string* why) {
  XmModule song;
  if (!musicgen_compose(&song, why)) {
    *why = "musicgen: " + *why;
    return {};
  }
  int cued = -1;
  for (size_t p = 0; p < song.patterns.size() && cued < 0; ++p)
    for (const XmCell& c : song.patterns[p].cells)
      if (c.effect == kXmEffectSync) cued = int(p);
  XmModule cut = song;
  cut.patterns = {song.patterns[size_t(song.orders[0])]};
  if (cued >= 0) cut.patterns.push_back(song.patterns[size_t(cued)]);
  for (XmPattern& p : cut.patterns) {
    p.rows = 16;  // the first 16 rows
    p.cells.resize(size_t(16) * p.channels);
  }
  cut.orders = cued >= 0 ? std::vector<uint8_t>{0, 1} : std::vector<uint8_t>{0};
  cut.restart = 0;
  for (XmInstrument& in : cut.instruments) {
    for (XmSample& s : in.samples) {
      if (s.data.size() > 256) s.data.resize(256);
      if (s.loopStart >= s.data.size()) s.loop = false;
      if (!s.loop) s.loopStart = s.loopLength = 0;
      if (s.loopStart + s.loopLength > s.data.size())
        s.loopLength = uint32_t(s.data.size()) - s.loopStart;
    }
  }
  std::vector<uint8_t> xm;
  if (!musicgen_encode(cut, &xm, why)) {
    *why = "musicgen_encode: " + *why;
    return {};
  }
  return xm;
}

