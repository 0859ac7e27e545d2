// The module player: song position, rows, ticks and what each channel tells the mixer.
//
// A tick lasts rate x 5 / (2 x tempo) output frames, truncated (tempo 125 gives 50 ticks per
// second).
// Row starts and sync commands are stamped with the output frame at which their tick begins.
#include <algorithm>
#include <cstring>
#include <new>

#include "music/player_internal.h"

namespace {

const PlayerChannel kFreshChannel{};

int moduleScalePanning(const Player& p, int32_t value) {
  if (p.mode == kGmFastTracker) return std::clamp<int32_t>(value, 0, 255);
  return value == 164 ? 164 : std::clamp<int32_t>(value, 0, 128);
}

// Mixer panning 0..256 from the module's scale; surround plays as centre.
int mixerPanning(const Player& p, int value) {
  if (p.mode == kGmFastTracker) return value >= 255 ? 256 : value;
  if (value == 164) return 128;
  return value * 2;
}

// Resolves an order index: skips 0xFFFE entries; the song's end and 0xFFFF entries continue at
// the restart position. Returns the index of a pattern entry.
int resolveOrder(const Player& p, int k) {
  const int length = int(p.header->songLength);
  int restart = int(p.header->restartPosition);
  if (restart < 0 || restart >= length) restart = 0;
  for (int guard = 0; guard < 2 * length + 2; ++guard) {
    if (k < 0 || k >= length) {
      k = restart;
      continue;
    }
    const uint16_t entry = module_order(p.module, k);
    if (entry == kGmOrderEnd) {
      k = restart;
      continue;
    }
    if (entry == kGmOrderSkip) {
      ++k;
      continue;
    }
    return k;
  }
  // The restart position leads only to markers: fall back to the first pattern entry (the loader
  // guarantees there is one).
  for (k = 0; k < length; ++k) {
    const uint16_t entry = module_order(p.module, k);
    if (entry != kGmOrderEnd && entry != kGmOrderSkip) return k;
  }
  return 0;
}

// Moves the row cursor to a row of the current pattern by walking the packed rows.
void seekRow(Player& p, int row) {
  const GmPatternHeader* ph = module_pattern(p.module, p.pattern);
  const uint32_t start = p.module->patternOffsets[p.pattern] + uint32_t(sizeof(GmPatternHeader));
  p.patternEnd = p.module->patternOffsets[p.pattern] + ph->size;
  p.rowCount = int(ph->rowCount);
  uint32_t at = start;
  const uint8_t* d = p.module->base;
  for (int r = 0; r < row && at < p.patternEnd; ++r) {
    while (at < p.patternEnd) {
      const uint8_t flag = d[at++];
      if (flag == 0) break;
      at += ((flag & kGmFlagNote) ? 2 : 0) + ((flag & kGmFlagVolume) ? 1 : 0) +
            ((flag & kGmFlagCommand) ? 2 : 0);
    }
  }
  p.rowOffset = std::min(at, p.patternEnd);
  p.row = row;
}

// Marks a row of an order entry as played; true when it was played already.
bool markVisited(Player& p, int order, int row) {
  const uint64_t bit = p.visitedBase[order] + uint32_t(row);
  uint64_t& word = p.visited[bit >> 6];
  const uint64_t mask = uint64_t(1) << (bit & 63);
  const bool seen = (word & mask) != 0;
  word |= mask;
  return seen;
}

void clearVisited(Player& p, int order, int row) {
  const uint64_t bit = p.visitedBase[order] + uint32_t(row);
  p.visited[bit >> 6] &= ~(uint64_t(1) << (bit & 63));
}

void enterPosition(Player& p, int order, int row) {
  p.order = order;
  p.pattern = module_order(p.module, order);
  const int rows = int(module_pattern(p.module, p.pattern)->rowCount);
  if (row >= rows) row = 0;
  seekRow(p, row);
}

void emit(Player& p, PlayerEvent::Kind kind, int value) {
  const PlayerEvent e{kind, p.frame, p.order, p.pattern, p.row, value};
  if (kind == PlayerEvent::kRow) {
    if (p.rowCallback) p.rowCallback(p.rowUser, e);
  } else if (p.syncCallback) {
    p.syncCallback(p.syncUser, e);
  }
}

// Selects the sample an instrument plays for a note (key map in play mode 3, else sample 0).
const GmSample* instrumentSample(const Player& p, int instrument, int note) {
  if (instrument < 0) return nullptr;
  const GmInstrument* in = module_instrument(p.module, instrument);
  int index = 0;
  if (p.mode == kGmFastTracker) {
    const uint8_t* map = module_key_map(p.module, instrument);
    if (map != nullptr) index = (note >= 0 && note < kGmKeyMapSize) ? map[note] : map[0];
  }
  if (index >= int(in->sampleCount)) return nullptr;
  return module_sample(p.module, instrument, index);
}

void selectSample(PlayerChannel& c, const GmSample* s) {
  c.sample = s;
  c.info = (s != nullptr && s->handle != 0) ? deviceSample(s->handle) : nullptr;
}

// Sample volume and panning, applied by an instrument byte.
void applySampleDefaults(Player& p, PlayerChannel& c, const GmSample* s) {
  if (s == nullptr) return;
  // the record is packed: fields are read by value before they meet a reference parameter
  const int32_t volume = s->volume, panning = s->panning;
  c.volume = std::clamp<int32_t>(volume, 0, effects_max_volume(p));
  if (p.mode == kGmFastTracker) c.panning = std::clamp<int32_t>(panning, 0, 255);
}

void resetInstrumentState(PlayerChannel& c) {
  c.keyOn = true;
  c.fade = 65536;
  c.volumeEnvelopePos = 0;
  c.panningEnvelopePos = 0;
  c.autoVibratoPhase = 0;
  c.autoVibratoTicks = 0;
}

void releaseNote(Player& p, PlayerChannel& c, int channel) {
  switch (p.mode) {
    case kGmProtracker: mixer_channel_release(p.mixer, channel); break;
    case kGmScreamTracker: mixer_channel_stop(p.mixer, channel); break;
    default:
      c.keyOn = false;
      if (c.instrument < 0 || module_volume_envelope(p.module, c.instrument) == nullptr) c.volume = 0;
      break;
  }
}

// Envelope value at a position (ticks), interpolated between points; the value scale is the
// envelope's own (0..64), returned in 1/256 steps.
int envelopeValue(const GmEnvelope* e, int pos) {
  const int n = e->pointCount;
  if (pos <= e->points[0].position) return e->points[0].value * 256;
  for (int i = 0; i + 1 < n; ++i) {
    const int p0 = e->points[i].position, p1 = e->points[i + 1].position;
    if (pos < p1) {
      const int v0 = e->points[i].value, v1 = e->points[i + 1].value;
      if (p1 <= p0) return v1 * 256;
      return v0 * 256 + (v1 - v0) * 256 * (pos - p0) / (p1 - p0);
    }
  }
  return e->points[n - 1].value * 256;
}

// One tick on: holds on the sustain point while the key is down, jumps back at the loop end,
// stops at the last point.
void envelopeAdvance(const GmEnvelope* e, int& pos, bool keyOn) {
  if (keyOn && e->sustainPoint >= 0 && pos == e->points[e->sustainPoint].position) return;
  if (pos < e->points[e->pointCount - 1].position) ++pos;
  if (e->loopEnd >= 0 && pos >= e->points[e->loopEnd].position)
    pos = e->points[e->loopStart].position;
}

// Play mode 3: envelopes, fadeout and auto-vibrato for this tick. Returns the volume factor in
// 16.16 (1.0 = 65536) and adjusts outPeriod and outPanning.
int64_t instrumentTick(Player& p, PlayerChannel& c) {
  int64_t factor = 65536;
  c.outPanning = c.panning;
  if (c.instrument < 0) return factor;
  const GmInstrument* in = module_instrument(p.module, c.instrument);
  if (const GmEnvelope* e = module_volume_envelope(p.module, c.instrument)) {
    const int v = std::clamp(envelopeValue(e, c.volumeEnvelopePos), 0, 64 * 256);
    factor = factor * v / (64 * 256);
    envelopeAdvance(e, c.volumeEnvelopePos, c.keyOn);
  }
  if (!c.keyOn) {
    factor = factor * c.fade / 65536;
    c.fade = std::max<int64_t>(0, int64_t(c.fade) - in->fadeout);
  }
  if (const GmEnvelope* e = module_panning_envelope(p.module, c.instrument)) {
    const int v = std::clamp(envelopeValue(e, c.panningEnvelopePos), 0, 64 * 256);
    const int pan = c.panning;
    const int range = 128 - std::abs(pan - 128);
    c.outPanning = std::clamp(pan + (v - 32 * 256) * range / (32 * 256), 0, 255);
    envelopeAdvance(e, c.panningEnvelopePos, c.keyOn);
  }
  if (in->vibratoDepth != 0 && c.outPeriod > 0) {
    // The phase moves on before it is used; the depth (x 256) grows by depth x 256 / sweep a
    // tick up to its full value; the deviation is wave (-64..64) x depth >> 6, rounded down.
    const int full = in->vibratoDepth * 256;
    ++c.autoVibratoTicks;
    int depth = full;
    if (in->vibratoSweep != 0)
      depth = std::min(full, c.autoVibratoTicks * (full / in->vibratoSweep));
    c.autoVibratoPhase = (c.autoVibratoPhase + in->vibratoRate) & 255;
    const int wave = pitch_auto_vibrato(in->vibratoType, c.autoVibratoPhase);
    c.outPeriod += (wave * depth) >> 14;
  }
  return factor;
}

// What the channel sounds like this tick, told to the mixer.
void channelOutput(Player& p, PlayerChannel& c, int channel) {
  int64_t factor = 65536;
  if (p.mode == kGmFastTracker)
    factor = instrumentTick(p, c);
  else
    c.outPanning = c.panning;
  c.arpeggioHeld = c.command == kGmCmdArpeggio && c.outPeriod != c.period;
  const int period = c.outPeriod > 0 ? std::clamp(c.outPeriod, pitch_min_period(p), pitch_max_period(p)) : 0;
  c.rate = period > 0 ? pitch_period_rate(p, period) : 0;
  mixer_channel_set_rate(p.mixer, channel, c.rate);
  // level = volume / 64 x envelope and fade x master / 64, in 16.16
  const int64_t level = int64_t(std::clamp(c.volume, 0, 64)) * factor * p.masterVolume / (64 * 64);
  c.finalVolume = int(level * 64 / 65536);
  mixer_channel_set_level(p.mixer, channel, int32_t(level), mixerPanning(p, c.outPanning));
}

// Reads the current row's entries into the channels.
void readRow(Player& p) {
  for (int ch = 0; ch < p.channelCount; ++ch) {
    PlayerChannel& c = p.channels[ch];
    c.noteByte = c.instrumentByte = c.volumeByte = -1;
    c.command = 0;
    c.arg = 0;
    c.delayTick = -1;
  }
  const uint8_t* d = p.module->base;
  uint32_t at = p.rowOffset;
  while (at < p.patternEnd) {
    const uint8_t flag = d[at++];
    if (flag == 0) break;
    const int ch = flag & kGmFlagChannelMask;
    int note = -1, instrument = -1, volume = -1, command = -1, arg = 0;
    if (flag & kGmFlagNote) {
      note = d[at];
      instrument = d[at + 1];
      at += 2;
    }
    if (flag & kGmFlagVolume) volume = d[at++];
    if (flag & kGmFlagCommand) {
      command = d[at];
      arg = d[at + 1];
      at += 2;
    }
    if (ch >= p.channelCount) continue;  // entries for channels beyond the count are skipped
    PlayerChannel& c = p.channels[ch];
    c.noteByte = note == kGmNoteNone ? -1 : note;
    c.instrumentByte = instrument == kGmInstrumentNone ? -1 : instrument;
    c.volumeByte = volume;
    if (command >= 0) effects_resolve_argument(p, c, command, arg);
  }
  p.rowOffset = at;
}

void endRow(Player& p);

// The row's first tick: entries (unless a pattern-delay repeat), then the commands.
void firstTick(Player& p) {
  if (!p.repeatRow) {
    readRow(p);
    p.patternDelay = -1;
  }
  for (int ch = 0; ch < p.channelCount; ++ch) {
    PlayerChannel& c = p.channels[ch];
    // Play mode 2: a period slide right after an arpeggio goes on from the arpeggio's last pitch
    // (outPeriod still holds the previous tick's).
    if (p.mode == kGmScreamTracker && !p.repeatRow && (c.command == kGmCmdSlideUp || c.command == kGmCmdSlideDown) && c.arpeggioHeld)
      c.period = c.outPeriod;
    c.arpeggioHeld = false;
    c.outPeriod = c.period;
    if (!p.repeatRow) {
      if (c.command == kGmCmdNoteDelay && c.arg > 0) {
        // Note delay: the entry's note, instrument and volume wait for that tick (never, when
        // the row is shorter).
        c.delayTick = c.arg;
      } else {
        player_apply_entry(p, c, ch);
        effects_volume_column_first(p, c);
      }
    }
    effects_first_tick(p, c, ch);
  }
}

void laterTick(Player& p) {
  for (int ch = 0; ch < p.channelCount; ++ch) {
    PlayerChannel& c = p.channels[ch];
    c.outPeriod = c.period;
    effects_volume_column_later(p, c);
    effects_later_tick(p, c, ch);
  }
}

void refreshInfo(Player& p) {
  MusicInfo& i = p.info;
  i.position = p.order;
  i.pattern = p.pattern;
  i.row = p.row;
  i.tempo = p.tempo;
  i.speed = p.speed;
  i.syncInfo = p.syncInfo;
  i.channelCount = p.channelCount;
  for (int ch = 0; ch < p.channelCount; ++ch) {
    const PlayerChannel& c = p.channels[ch];
    MusicChannelInfo& o = i.channels[ch];
    o.instrument = c.instrument;
    o.note = c.lastNoteByte;
    o.volume = c.volume;
    o.panning = c.panning;
    o.period = c.period;
    o.command = c.command;
    o.argument = c.arg;
  }
}

// Frames of one tick at the current tempo: rate x 5 / (2 x tempo), truncated, as the trackers'
// own software mixers count it (tempo 125 at 44100 Hz: 882 frames, 50 ticks per second).
int tickFrames(const Player& p) {
  return int(uint64_t(p.outputRate) * 5 / (uint64_t(p.tempo) * 2));
}

// Starts the row the position points at (stop-at-end: unless it was played already).
bool startRow(Player& p) {
  if (markVisited(p, p.order, p.row) && p.stopAtEnd) {
    p.ended = true;
    return false;
  }
  emit(p, PlayerEvent::kRow, 0);
  return true;
}

void processTick(Player& p) {
  if (!p.started) {
    p.started = true;
    enterPosition(p, resolveOrder(p, 0), 0);
    p.rowPending = true;
  }
  if (p.rowPending) {
    p.rowPending = false;
    if (!startRow(p)) return;
  }
  if (p.tick == 0) {
    firstTick(p);
    if (!p.repeatRow) refreshInfo(p);
  } else {
    laterTick(p);
  }
  for (int ch = 0; ch < p.channelCount; ++ch) channelOutput(p, p.channels[ch], ch);
  p.framesLeft = tickFrames(p);
  if (++p.tick >= p.speed) endRow(p);
}

void endRow(Player& p) {
  p.tick = 0;
  if (p.patternDelay > 0 && !p.repeatRow) {
    p.delayRepeats = p.patternDelay;
    p.patternDelay = -1;
  }
  if (p.delayRepeats > 0) {
    --p.delayRepeats;
    p.repeatRow = true;
    return;
  }
  p.repeatRow = false;
  int order = p.order, row;
  if (p.jumpRequested || p.breakRequested) {
    order = p.jumpRequested ? p.jumpOrder : p.order + 1;
    row = p.breakRequested ? p.breakRow : 0;
    p.loopCarryRow = 0;
  } else if (p.loopRequested && p.mode == kGmFastTracker && p.loopRow >= p.rowCount) {
    // A loop start a channel marked in a longer pattern lies past this one's end: play mode 3
    // goes on with the next order's first row.
    ++order;
    row = 0;
    p.loopCarryRow = p.loopRow;
  } else if (p.loopRequested) {
    row = p.loopRow;
    // The rows of a pattern loop are played again on purpose.
    for (int r = row; r <= p.row && r < p.rowCount; ++r) clearVisited(p, p.order, r);
    if (p.mode == kGmFastTracker) p.loopCarryRow = p.loopRow;
    // Play mode 2's song-wide loop starts again where it jumped to, whatever moved the start
    // after the jump was asked for (a loop finished by a later repetition of the row, an SB0
    // further right).
    if (p.mode == kGmScreamTracker) p.songLoopRow = p.loopRow;
  } else {
    row = p.row + 1;
    if (row >= p.rowCount) {
      // In play mode 3 the pattern after a loop starts at the loop's start row (row 0 when the
      // pattern is shorter than that); a break or jump forgets it.
      ++order;
      row = p.loopCarryRow;
      p.loopCarryRow = 0;
    }
  }
  const bool turned = p.jumpRequested || p.breakRequested;
  p.jumpRequested = p.breakRequested = p.loopRequested = false;
  const int next = resolveOrder(p, order);
  if ((turned || next != p.order || order != p.order) && p.mode == kGmScreamTracker) {
    // A new order position (also the song wrapping round to the pattern it was in, and a jump
    // or break back into the order being played): the song-wide loop of play mode 2 starts
    // over from its first row. In the other modes each channel keeps its loop start until it
    // marks another.
    for (int ch = 0; ch < p.channelCount; ++ch) {
      p.channels[ch].loopRow = 0;
      p.channels[ch].loopCount = 0;
    }
    p.songLoopRow = 0;
    p.songLoopCount = 0;
  }
  enterPosition(p, next, row);
  p.rowPending = true;  // announced when its first tick begins
}

}  // namespace

void player_start_sample(Player& p, PlayerChannel& c, int channel, uint32_t offset) {
  mixer_channel_set_rate(p.mixer, channel, c.period > 0 ? pitch_period_rate(p, c.period) : 0);
  mixer_channel_start(p.mixer, channel, c.info, offset);
}

void player_sync(Player& p, int value) {
  p.syncInfo = value;
  p.info.syncInfo = value;
  emit(p, PlayerEvent::kSync, value);
}

void player_apply_entry(Player& p, PlayerChannel& c, int channel) {
  const int moduleInstruments = int(p.header->instrumentCount);
  // Tone portamento needs a pitch to move from: in play modes 1 and 2 a channel that has not
  // played a note yet starts the note instead (play mode 3 stays silent).
  const bool porta = effects_is_portamento(p, c) && !(p.mode != kGmFastTracker && c.period == 0);
  int note = -1;
  if (c.noteByte >= 0 && c.noteByte < kGmNoteRelease && (c.noteByte & 15) < 12)
    note = (c.noteByte >> 4) * 12 + (c.noteByte & 15);

  if (c.noteByte == kGmNoteRelease) {
    releaseNote(p, c, channel);
    // Play mode 3, a release with an instrument byte: the playing sample's volume and panning
    // apply (a note released without a volume envelope sounds again), but the note stays
    // released and keeps its instrument: its envelopes keep their positions and its fadeout
    // goes on, as the format's tracker plays a key-off that carries an instrument number.
    if (p.mode == kGmFastTracker && c.instrumentByte >= 0 && c.instrumentByte < moduleInstruments)
      applySampleDefaults(p, c, c.sample);
  } else if (c.instrumentByte >= 0) {
    if (c.instrumentByte >= moduleInstruments) {
      // An instrument the module does not have: the channel falls silent.
      c.instrument = -1;
      selectSample(c, nullptr);
      mixer_channel_stop(p.mixer, channel);
    } else {
      c.instrument = c.instrumentByte;
      const int forNote = note >= 0 ? note : c.note;
      const GmSample* s = instrumentSample(p, c.instrument, forNote);
      if (p.mode == kGmFastTracker) {
        // The playing sound keeps its sample; a new note below picks the key map's sample.
        if (c.sample == nullptr) selectSample(c, s);
        resetInstrumentState(c);
      } else {
        selectSample(c, s);
        if (note < 0 || porta) mixer_channel_set_sample(p.mixer, channel, c.info);
      }
      applySampleDefaults(p, c, s);
    }
  }

  if (note >= 0 && c.noteByte != kGmNoteRelease) {
    if (p.mode == kGmFastTracker && c.instrument >= 0 && !porta)
      selectSample(c, instrumentSample(p, c.instrument, note));
    const int period = pitch_note_period(p, c, note);
    c.lastNoteByte = c.noteByte;
    if (porta) {
      if (period > 0) c.portaTarget = std::clamp(period, pitch_min_period(p), pitch_max_period(p));
    } else {
      c.note = note;
      if (c.sample == nullptr || period <= 0) {
        mixer_channel_stop(p.mixer, channel);
      } else {
        c.period = std::clamp(period, pitch_min_period(p), pitch_max_period(p));
        c.outPeriod = c.period;
        c.portaTarget = 0;
        c.vibratoPos = 0;
        c.retrigCounter = 0;
        uint32_t offset = 0;
        if (c.command == kGmCmdSampleOffset) {
          if (c.arg != 0) c.offsetMemory = c.arg;
          offset = uint32_t(c.offsetMemory) * 256;
          if (c.info != nullptr && offset >= c.info->length) {
            // Past the end: a looped sample goes on in its loop, else nothing sounds (play mode 3
            // always falls silent).
            offset = (p.mode != kGmFastTracker && c.info->loop1Type != 0) ? c.info->loop1Start : c.info->length;
          }
        }
        player_start_sample(p, c, channel, offset);
      }
    }
  }

  if (c.volumeByte >= 0 && c.volumeByte <= 64) c.volume = std::min(c.volumeByte, effects_max_volume(p));
}

Player* player_create(const ModuleImage* module, Mixer* mixer, std::string* why) {
  if (module == nullptr || module->base == nullptr || mixer == nullptr) {
    if (why) *why = "no module or no mixer";
    return nullptr;
  }
  Player* p = new (std::nothrow) Player;
  if (p == nullptr) {
    if (why) *why = "out of memory";
    return nullptr;
  }
  p->module = module;
  p->header = module_header(module);
  p->mixer = mixer;
  p->mode = int(p->header->playMode);
  p->flags = p->header->flags;
  p->channelCount = p->header->channelCount;
  p->outputRate = mixer_rate(mixer);
  p->speed = p->header->initialSpeed;
  p->tempo = p->header->initialTempo;
  p->masterVolume = std::min(int(p->header->masterVolume), 64);
  for (int ch = 0; ch < p->channelCount; ++ch) {
    p->channels[ch] = kFreshChannel;
    p->channels[ch].panning = moduleScalePanning(*p, module_channel_panning(module, ch));
  }
  // One bit per row of every order entry, counted wide: a long list of long patterns passes 32
  // bits. A song beyond kMaxSongRows rows is refused rather than given gigabytes of flags.
  const char* refusal = nullptr;
  try {
    const uint32_t length = p->header->songLength;
    p->visitedBase.resize(length);
    uint64_t total = 0;
    for (uint32_t k = 0; k < length; ++k) {
      p->visitedBase[k] = total;
      const uint16_t entry = module_order(module, k);
      if (entry != kGmOrderEnd && entry != kGmOrderSkip)
        total += module_pattern(module, entry)->rowCount;
    }
    if (total > kMaxSongRows)
      refusal = "song too long";
    else
      p->visited.assign((total + 63) / 64, 0);
  } catch (const std::bad_alloc&) {
    refusal = "out of memory";
  }
  if (refusal != nullptr) {
    delete p;
    if (why) *why = refusal;
    return nullptr;
  }
  p->info.syncInfo = -1;
  p->info.channelCount = p->channelCount;
  p->info.speed = p->speed;
  p->info.tempo = p->tempo;
  for (int ch = 0; ch < kMixerChannels; ++ch) {
    p->info.channels[ch].instrument = -1;
    p->info.channels[ch].note = -1;
  }
  return p;
}

void player_destroy(Player* player) { delete player; }

void player_set_stop_at_end(Player* p, bool stopAtEnd) { p->stopAtEnd = stopAtEnd; }
bool player_ended(const Player* p) { return p->ended; }

void player_set_row_callback(Player* p, PlayerEventCallback callback, void* user) {
  p->rowCallback = callback;
  p->rowUser = user;
}

void player_set_sync_callback(Player* p, PlayerEventCallback callback, void* user) {
  p->syncCallback = callback;
  p->syncUser = user;
}

namespace {

int run(Player* p, int16_t* out, int frames) {
  int done = 0;
  while (done < frames) {
    if (p->framesLeft == 0) {
      if (p->ended) break;
      processTick(*p);
      if (p->ended && p->framesLeft == 0) break;
      continue;
    }
    const int n = std::min(p->framesLeft, frames - done);
    if (out != nullptr)
      mixer_render(p->mixer, out + 2 * done, n);
    else
      mixer_skip(p->mixer, n);
    p->framesLeft -= n;
    p->frame += uint64_t(n);
    done += n;
  }
  return done;
}

}  // namespace

int player_render(Player* p, int16_t* out, int frames) { return run(p, out, frames); }

int player_skip(Player* p, int frames) { return run(p, nullptr, frames); }

int player_tick(Player* p) {
  if (p->framesLeft > 0) {
    mixer_skip(p->mixer, p->framesLeft);
    p->frame += uint64_t(p->framesLeft);
    p->framesLeft = 0;
  }
  if (p->ended) return 0;
  processTick(*p);
  return p->framesLeft;
}

uint64_t player_frame(const Player* p) { return p->frame; }

void player_get_info(const Player* p, MusicInfo* info) { *info = p->info; }

void player_channel_state(const Player* p, int channel, PlayerChannelState* s) {
  const PlayerChannel& c = p->channels[channel];
  s->period = c.outPeriod;
  s->rate = c.rate;
  s->volume = c.volume;
  s->finalVolume = c.finalVolume;
  s->panning = c.outPanning;
  s->playing = mixer_channel_playing(p->mixer, channel);
  s->samplePosition = mixer_channel_position(p->mixer, channel);
}

int player_current_tick(const Player* p) { return p->tick; }
