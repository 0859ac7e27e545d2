// Relocation of a ".gm" module image in place.
//
// The image is outside input, so relocation runs in three passes. The checking pass walks the
// layout exactly as the relocation will (header, panning table, order list, instruments with
// their optional parts, patterns, sample data) and proves every count, size, offset, loop point
// and packed row inside the buffer, without writing anything. The registration pass hands the
// samples to the store (undoing every registration if one fails), and only then the writing pass
// sets the pointer fields, decodes the sample data and stores the handles. A refused image is
// left exactly as it was.
//
// Pointer fields receive byte offsets from the image start; the instrument and pattern pointer
// arrays are side arrays of offsets in the ModuleImage record.
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "music/music.h"

static_assert(std::endian::native == std::endian::little,
              "the module image is read in place and is little-endian");

namespace {

constexpr uint32_t kHeaderSize = sizeof(GmHeader);
constexpr uint32_t kInstrumentSize = sizeof(GmInstrument);
constexpr uint32_t kSampleSize = sizeof(GmSample);
constexpr uint32_t kEnvelopeSize = sizeof(GmEnvelope);
constexpr uint32_t kMaxRows = 1024;

// Writes the reason of a refusal into *why (when given) and returns the code.
int refuse(std::string* why, int code, const char* format, ...) {
  if (why != nullptr) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    *why = text;
  }
  return code;
}

// Cursor over the buffer in 64-bit arithmetic, so that no sum of untrusted fields can wrap.
struct Walk {
  size_t size;
  uint64_t at;
  bool take(uint64_t bytes) {
    if (bytes > size || at > size - bytes) return false;
    at += bytes;
    return true;
  }
};

bool envelopeValid(const GmEnvelope* e) {
  const int n = e->pointCount;
  if (n < 1 || n > 12) return false;
  if (e->sustainPoint < -1 || e->sustainPoint >= n) return false;
  if (e->loopEnd != -1) {
    if (e->loopEnd < 0 || e->loopEnd >= n) return false;
    if (e->loopStart < 0 || e->loopStart > e->loopEnd) return false;
  }
  for (int i = 1; i < n; ++i)
    if (e->points[i].position < e->points[i - 1].position) return false;
  return e->points[0].position >= 0;
}

bool loopValid(uint32_t start, uint32_t end, uint8_t type, uint32_t length) {
  return type == 0 || (start < end && end <= length);
}

// Packed rows of one pattern: every entry lies inside the pattern and every command is 0..33.
// Returns 0 or an error code; *what names the fault.
int checkRows(const uint8_t* p, uint32_t bytes, uint32_t rowCount, const char** what) {
  uint32_t i = 0;
  for (uint32_t row = 0; row < rowCount && i < bytes; ++row) {
    for (;;) {
      if (i >= bytes) break;  // the last row may end with the pattern
      const uint8_t flag = p[i++];
      if (flag == 0) break;
      const uint32_t need = ((flag & kGmFlagNote) ? 2 : 0) + ((flag & kGmFlagVolume) ? 1 : 0) +
                            ((flag & kGmFlagCommand) ? 2 : 0);
      if (need > bytes - i) {
        *what = "row entry runs past the pattern's end";
        return kSoundInvalidPatternData;
      }
      if (flag & kGmFlagCommand) {
        const uint8_t command = p[i + need - 2];
        if (command >= kGmCommandCount) {
          *what = "command byte above 33";
          return kSoundInvalidPatternData;
        }
      }
      i += need;
    }
  }
  return 0;
}

struct SampleRef {
  uint32_t recordOffset;  // GmSample
  uint32_t dataOffset;    // decoded data, 0 when the sample has none
  bool registers;
};

// Where everything of an image lies, as the checking pass found it.
struct Layout {
  uint32_t panningOffset = 0;
  uint32_t orderOffset = 0;
  std::vector<uint32_t> instruments;  // offset of each GmInstrument
  std::vector<uint32_t> patterns;     // offset of each GmPatternHeader
  std::vector<SampleRef> samples;     // every sample record of every instrument, in order
};

// The checking pass: walks the layout exactly as the relocation will and proves every count,
// size, offset, loop point and packed row inside the buffer. Writes nothing into the image.
int checkLayout(const uint8_t* data, size_t size, Layout* layout, std::string* why) {
  const GmHeader* h = reinterpret_cast<const GmHeader*>(data);
  if (h->playMode < kGmProtracker || h->playMode > kGmFastTracker)
    return refuse(why, kSoundInvalidModule, "play mode %u is not 1, 2 or 3", h->playMode);
  if (h->channelCount < 1 || h->channelCount > kMixerChannels)
    return refuse(why, kSoundInvalidModule, "channel count %u is not 1..32", h->channelCount);
  if (h->initialSpeed == 0 || h->initialTempo == 0)
    return refuse(why, kSoundInvalidModule, "initial speed or tempo is 0");
  if (h->songLength == 0) return refuse(why, kSoundInvalidModule, "empty order list");

  Walk w{size, kHeaderSize};
  layout->panningOffset = kHeaderSize;
  if (!w.take(4ull * h->channelCount))
    return refuse(why, kSoundInvalidModule, "panning table runs past the image's end");
  layout->orderOffset = static_cast<uint32_t>(w.at);
  if (!w.take(2ull * h->songLength))
    return refuse(why, kSoundInvalidModule, "order list of %u entries runs past the image's end",
                  h->songLength);
  bool anyPattern = false;
  for (uint32_t k = 0; k < h->songLength; ++k) {
    uint16_t entry;
    std::memcpy(&entry, data + layout->orderOffset + 2 * k, 2);
    if (entry == kGmOrderSkip || entry == kGmOrderEnd) continue;
    if (entry >= h->patternCount)
      return refuse(why, kSoundInvalidModule, "order %u names pattern %u of %u", k, entry,
                    h->patternCount);
    anyPattern = true;
  }
  if (!anyPattern) return refuse(why, kSoundInvalidModule, "order list plays no pattern");
  // Every instrument takes at least its header, every pattern at least its 8 bytes: counts that
  // cannot fit are refused before anything is allocated for them.
  if (uint64_t(h->instrumentCount) * kInstrumentSize > size ||
      uint64_t(h->patternCount) * sizeof(GmPatternHeader) > size)
    return refuse(why, kSoundInvalidModule, "instrument or pattern count beyond the image");

  std::vector<uint32_t>& instruments = layout->instruments;
  std::vector<uint32_t>& patterns = layout->patterns;
  try {
    instruments.resize(h->instrumentCount);
    patterns.resize(h->patternCount);
  } catch (const std::bad_alloc&) {
    return refuse(why, kSoundOutOfMemory, "out of memory");
  }

  uint64_t sampleTotal = 0;
  for (uint32_t i = 0; i < h->instrumentCount; ++i) {
    instruments[i] = static_cast<uint32_t>(w.at);
    if (!w.take(kInstrumentSize))
      return refuse(why, kSoundInvalidModule, "instrument %u runs past the image's end", i);
    const GmInstrument* in = reinterpret_cast<const GmInstrument*>(data + instruments[i]);
    if (!w.take(uint64_t(in->sampleCount) * kSampleSize))
      return refuse(why, kSoundInvalidModule, "samples of instrument %u run past the image's end",
                    i);
    sampleTotal += in->sampleCount;
    if (in->keyMapPtr != 0 && !w.take(kGmKeyMapSize))
      return refuse(why, kSoundInvalidModule, "key map of instrument %u runs past the image's end",
                    i);
    const uint32_t fields[2] = {in->volumeEnvelopePtr, in->panningEnvelopePtr};
    for (uint32_t f : fields) {
      if (f == 0) continue;
      const uint64_t at = w.at;
      if (!w.take(kEnvelopeSize))
        return refuse(why, kSoundInvalidModule,
                      "envelope of instrument %u runs past the image's end", i);
      if (!envelopeValid(reinterpret_cast<const GmEnvelope*>(data + at)))
        return refuse(why, kSoundInvalidInstrument, "envelope of instrument %u is malformed", i);
    }
  }
  for (uint32_t p = 0; p < h->patternCount; ++p) {
    patterns[p] = static_cast<uint32_t>(w.at);
    if (size - w.at < sizeof(GmPatternHeader))
      return refuse(why, kSoundInvalidModule, "pattern %u runs past the image's end", p);
    const GmPatternHeader* ph = reinterpret_cast<const GmPatternHeader*>(data + w.at);
    if (ph->size < sizeof(GmPatternHeader))
      return refuse(why, kSoundInvalidPatternData, "pattern %u has size %u", p, ph->size);
    if (ph->rowCount < 1 || ph->rowCount > kMaxRows)
      return refuse(why, kSoundInvalidPatternData, "pattern %u has %u rows", p, ph->rowCount);
    if (!w.take(ph->size))
      return refuse(why, kSoundInvalidPatternData,
                    "pattern %u of %u bytes runs past the image's end", p, ph->size);
    const char* what = "";
    const int code = checkRows(reinterpret_cast<const uint8_t*>(ph + 1),
                               ph->size - static_cast<uint32_t>(sizeof(GmPatternHeader)),
                               ph->rowCount, &what);
    if (code != 0) return refuse(why, code, "pattern %u: %s", p, what);
  }
  std::vector<SampleRef>& samples = layout->samples;
  try {
    samples.reserve(sampleTotal);
  } catch (const std::exception&) {
    return refuse(why, kSoundOutOfMemory, "out of memory");
  }
  for (uint32_t i = 0; i < h->instrumentCount; ++i) {
    const GmInstrument* in = reinterpret_cast<const GmInstrument*>(data + instruments[i]);
    for (uint32_t s = 0; s < in->sampleCount; ++s) {
      const uint32_t rec = instruments[i] + kInstrumentSize + s * kSampleSize;
      const GmSample* sm = reinterpret_cast<const GmSample*>(data + rec);
      SampleRef ref{rec, 0, in->registerSamples != 0};
      if (sm->length > 0) {
        if (sm->type > 1)
          return refuse(why, kSoundInvalidInstrument, "sample %u of instrument %u has type %u",
                        s, i, sm->type);
        if (sm->type == 1) {
          ref.dataOffset = static_cast<uint32_t>(w.at);
          if (!w.take(sm->length))
            return refuse(why, kSoundInvalidModule,
                          "data of sample %u of instrument %u runs past the image's end", s, i);
          if (!loopValid(sm->loop1Start, sm->loop1End, sm->loop1Type, sm->length) ||
              !loopValid(sm->loop2Start, sm->loop2End, sm->loop2Type, sm->length))
            return refuse(why, kSoundInvalidInstrument,
                          "loop of sample %u of instrument %u lies outside its %u bytes", s, i,
                          sm->length);
        }
      }
      samples.push_back(ref);
    }
  }
  return kSoundOk;
}

// The registration pass, all or nothing: the samples of every instrument that registers go to
// the sample store (the data where it will be decoded); one failure removes the ones before it.
int registerSamples(const uint8_t* data, const Layout& layout, std::vector<uint32_t>* handles,
                    std::string* why) {
  handles->assign(layout.samples.size(), 0);
  for (size_t k = 0; k < layout.samples.size(); ++k) {
    const SampleRef& ref = layout.samples[k];
    if (!ref.registers) continue;
    const GmSample* sm = reinterpret_cast<const GmSample*>(data + ref.recordOffset);
    SampleInfo info;
    info.data = ref.dataOffset ? data + ref.dataOffset : nullptr;
    info.position = sm->type != 0 ? 1 : 0;
    info.type = sm->type;
    info.length = sm->length;
    info.loopMode = sm->loopMode;
    info.loop1Start = sm->loop1Start;
    info.loop1End = sm->loop1End;
    info.loop1Type = sm->loop1Type;
    info.loop2Start = sm->loop2Start;
    info.loop2End = sm->loop2End;
    info.loop2Type = sm->loop2Type;
    const int code = deviceAddSample(info, 0, &(*handles)[k]);
    if (code != 0) {
      for (size_t j = 0; j < k; ++j)
        if ((*handles)[j] != 0) deviceRemoveSample((*handles)[j]);
      return refuse(why, code, "%s", soundErrorMessage(code));
    }
  }
  return kSoundOk;
}

// The writing pass, in the order of the layout: pointer fields as offsets, sample data decoded
// in place, the handles stored.
void writeImage(uint8_t* data, const Layout& layout, const std::vector<uint32_t>& handles) {
  GmHeader* h = reinterpret_cast<GmHeader*>(data);
  h->panningPtr = layout.panningOffset;
  h->orderPtr = layout.orderOffset;
  h->instrumentsPtr = 0;  // the arrays live in the ModuleImage record
  h->patternsPtr = 0;
  for (uint32_t i = 0; i < h->instrumentCount; ++i) {
    GmInstrument* in = reinterpret_cast<GmInstrument*>(data + layout.instruments[i]);
    uint32_t cursor = layout.instruments[i] + kInstrumentSize + in->sampleCount * kSampleSize;
    if (in->keyMapPtr != 0) {
      in->keyMapPtr = cursor;
      cursor += kGmKeyMapSize;
    }
    if (in->volumeEnvelopePtr != 0) {
      in->volumeEnvelopePtr = cursor;
      cursor += kEnvelopeSize;
    }
    if (in->panningEnvelopePtr != 0) in->panningEnvelopePtr = cursor;
  }
  for (size_t k = 0; k < layout.samples.size(); ++k) {
    const SampleRef& ref = layout.samples[k];
    GmSample* sm = reinterpret_cast<GmSample*>(data + ref.recordOffset);
    if (ref.dataOffset != 0) {
      sm->dataPtr = ref.dataOffset;
      // Stored bytes are differences: a running 8-bit sum starting at 0 restores the values.
      uint8_t* d = data + ref.dataOffset;
      uint8_t sum = 0;
      for (uint32_t j = 0; j < sm->length; ++j) {
        sum = static_cast<uint8_t>(sum + d[j]);
        d[j] = sum;
      }
    }
    sm->handle = handles[k];
  }
}

}  // namespace

int moduleRelocate(ModuleImage* m, uint8_t* data, size_t size, std::string* why) {
  if (m == nullptr) return refuse(why, kSoundInvalidArguments, "no module record");
  *m = ModuleImage{};
  if (size < kHeaderSize) return refuse(why, kSoundInvalidModule, "image shorter than its header");
  if (data == nullptr) return refuse(why, kSoundInvalidArguments, "no image");

  Layout layout;
  int code = checkLayout(data, size, &layout, why);
  if (code != kSoundOk) return code;
  std::vector<uint32_t> handles;
  code = registerSamples(data, layout, &handles, why);
  if (code != kSoundOk) return code;

  uint32_t* instrumentArray = new (std::nothrow) uint32_t[layout.instruments.size() + 1];
  uint32_t* patternArray = new (std::nothrow) uint32_t[layout.patterns.size() + 1];
  if (instrumentArray == nullptr || patternArray == nullptr) {
    delete[] instrumentArray;
    delete[] patternArray;
    for (uint32_t hd : handles)
      if (hd != 0) deviceRemoveSample(hd);
    return refuse(why, kSoundOutOfMemory, "out of memory");
  }
  std::copy(layout.instruments.begin(), layout.instruments.end(), instrumentArray);
  std::copy(layout.patterns.begin(), layout.patterns.end(), patternArray);

  writeImage(data, layout, handles);
  m->base = data;
  m->size = size;
  m->instrumentOffsets = instrumentArray;
  m->patternOffsets = patternArray;
  return kSoundOk;
}

int moduleRelease(ModuleImage* m) {
  if (m == nullptr || m->base == nullptr) return kSoundOk;
  int first = kSoundOk;
  delete[] m->patternOffsets;
  m->patternOffsets = nullptr;
  const GmHeader* h = module_header(m);
  for (uint32_t i = 0; i < h->instrumentCount; ++i) {
    GmInstrument* in = reinterpret_cast<GmInstrument*>(m->base + m->instrumentOffsets[i]);
    GmSample* sm = reinterpret_cast<GmSample*>(in + 1);
    for (uint32_t s = 0; s < in->sampleCount; ++s) {
      if (sm[s].handle == 0) continue;
      const int code = deviceRemoveSample(sm[s].handle);
      if (code != 0 && first == kSoundOk) first = code;
      sm[s].handle = 0;
    }
  }
  delete[] m->instrumentOffsets;
  m->instrumentOffsets = nullptr;
  m->base = nullptr;
  m->size = 0;
  return first;
}

const GmHeader* module_header(const ModuleImage* m) {
  return reinterpret_cast<const GmHeader*>(m->base);
}

int32_t module_channel_panning(const ModuleImage* m, int channel) {
  int32_t v;
  std::memcpy(&v, m->base + module_header(m)->panningPtr + 4 * channel, 4);
  return v;
}

uint16_t module_order(const ModuleImage* m, int position) {
  uint16_t v;
  std::memcpy(&v, m->base + module_header(m)->orderPtr + 2 * position, 2);
  return v;
}

const GmInstrument* module_instrument(const ModuleImage* m, int index) {
  return reinterpret_cast<const GmInstrument*>(m->base + m->instrumentOffsets[index]);
}

const GmSample* module_sample(const ModuleImage* m, int instrument, int sample) {
  return reinterpret_cast<const GmSample*>(module_instrument(m, instrument) + 1) + sample;
}

const uint8_t* module_key_map(const ModuleImage* m, int instrument) {
  const uint32_t at = module_instrument(m, instrument)->keyMapPtr;
  return at ? m->base + at : nullptr;
}

const GmEnvelope* module_volume_envelope(const ModuleImage* m, int instrument) {
  const uint32_t at = module_instrument(m, instrument)->volumeEnvelopePtr;
  return at ? reinterpret_cast<const GmEnvelope*>(m->base + at) : nullptr;
}

const GmEnvelope* module_panning_envelope(const ModuleImage* m, int instrument) {
  const uint32_t at = module_instrument(m, instrument)->panningEnvelopePtr;
  return at ? reinterpret_cast<const GmEnvelope*>(m->base + at) : nullptr;
}

const GmPatternHeader* module_pattern(const ModuleImage* m, int index) {
  return reinterpret_cast<const GmPatternHeader*>(m->base + m->patternOffsets[index]);
}

const uint8_t* module_sample_data(const ModuleImage* m, const GmSample* sample) {
  if (sample->type != 1 || sample->length == 0 || sample->dataPtr == 0) return nullptr;
  return m->base + sample->dataPtr;
}
