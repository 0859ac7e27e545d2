#include "gmconv_lib.h"

#include <algorithm>

#include "convert_common.h"

namespace gmconv {
namespace {

// Instrument numbers past the count and order entries past the pattern count were written by
// the readers as the count itself; here one empty instrument and one empty 64-row pattern are
// added for them when they occur.
void addPlaceholders(Model& m) {
  const size_t instruments = m.instruments.size();
  bool instrumentNeeded = false;
  for (const Pattern& p : m.patterns)
    for (const Cell& c : p.cells)
      instrumentNeeded |= c.instrument != kGmInstrumentNone && c.instrument >= instruments;
  if (instrumentNeeded) m.instruments.push_back(emptyInstrument());

  const size_t patterns = m.patterns.size();
  bool patternNeeded = false;
  for (uint16_t o : m.orders)
    patternNeeded |= o != kGmOrderSkip && o != kGmOrderEnd && o >= patterns;
  if (patternNeeded) m.patterns.emplace_back(64, m.channelCount);
}

// Every order entry must name a pattern, a skip or the end, and a song needs at least one
// playable entry.
void checkSong(const Model& m) {
  bool playable = false;
  for (uint16_t o : m.orders) {
    if (o == kGmOrderEnd) break;
    playable |= o != kGmOrderSkip;
  }
  if (!playable) throw Refusal("the order list has no pattern to play");
}

}  // namespace
}  // namespace gmconv

bool gmconvIsTrackerModule(const uint8_t* data, size_t size) {
  gmconv::Bytes in(data, size);
  return gmconv::xmDetect(in) || gmconv::s3mDetect(in) || gmconv::modDetect(in);
}

std::vector<uint8_t> gmconvConvert(const uint8_t* data, size_t size, std::string* warnings,
                                   std::string* error) {
  using namespace gmconv;
  if (warnings) warnings->clear();
  if (error) error->clear();
  try {
    Bytes in(data, size);
    Drops drops;
    std::vector<std::string> notes;
    Model m;
    if (xmDetect(in)) m = xmRead(in, drops, notes);
    else if (s3mDetect(in)) m = s3mRead(in, drops, notes);
    else if (modDetect(in)) m = modRead(in, drops, notes);
    else throw Refusal("not a MOD, S3M or XM module");
    addPlaceholders(m);
    checkSong(m);
    if (warnings) {
      std::string line = drops.empty() ? "" : drops.line();
      for (const std::string& n : notes) line += (line.empty() ? "" : "; ") + n;
      *warnings = line;
    }
    return gmWrite(m);
  } catch (const Refusal& r) {
    if (error) *error = r.what();
  } catch (const std::bad_alloc&) {
    if (error) *error = "out of memory";
  }
  return {};
}
