// The 34 command codes, one small function per code and tick kind, dispatched from a table.
// x is the high four bits of the argument, y the low four. "First tick" is the row's tick 0
// (also on pattern-delay repeats); "later ticks" are the others.
#include <algorithm>

#include "music/player_internal.h"

namespace {

int hi(int arg) { return arg >> 4; }
int lo(int arg) { return arg & 15; }

void clampVolume(const Player& p, PlayerChannel& c) {
  c.volume = std::clamp(c.volume, 0, effects_max_volume(p));
}

void slideVolume(Player& p, PlayerChannel& c, int delta) {
  c.volume += delta;
  clampVolume(p, c);
}

void slidePeriod(Player& p, PlayerChannel& c, int delta) { effects_set_period(p, c, c.period + delta); }

// Panning kept in the module's scale: 0..128 (164 surround) in play modes 1 and 2, 0..255 in 3.
void setPanning(Player& p, PlayerChannel& c, int value) {
  if (p.mode == kGmFastTracker)
    c.panning = std::clamp(value, 0, 255);
  else
    c.panning = value == 164 ? 164 : std::clamp(value, 0, 128);
}

// Volume slide of codes 6, 7 and 11.
void volumeSlideFirst(Player& p, PlayerChannel& c, int arg) {
  if (p.mode != kGmScreamTracker) return;
  const int x = hi(arg), y = lo(arg);
  if (y == 15 && x != 0)
    slideVolume(p, c, x);  // fine slide up, once
  else if (x == 15 && y != 0)
    slideVolume(p, c, -y);  // fine slide down, once
  else if (p.flags & kGmFirstTickSlides)
    slideVolume(p, c, y != 0 ? -y : x);
}

void volumeSlideLater(Player& p, PlayerChannel& c, int arg) {
  const int x = hi(arg), y = lo(arg);
  if (p.mode == kGmScreamTracker) {
    if ((y == 15 && x != 0) || (x == 15 && y != 0)) return;  // fine slides act once only
    slideVolume(p, c, y != 0 ? -y : x);
    return;
  }
  slideVolume(p, c, x != 0 ? x : -y);
}

void portamentoLater(Player& p, PlayerChannel& c) {
  if (c.portaTarget == 0 || c.period == 0) return;
  const int speed = c.portaSpeed * pitch_period_step(p);
  if (c.period < c.portaTarget)
    c.period = std::min(c.period + speed, c.portaTarget);
  else if (c.period > c.portaTarget)
    c.period = std::max(c.period - speed, c.portaTarget);
  c.outPeriod = c.period;
}

void vibratoApply(Player& p, PlayerChannel& c) {
  const int pos = c.vibratoPos & 63;
  const int delta = kVibratoTable[pos & 31] * c.vibratoDepth / (p.mode == kGmProtracker ? 128 : 32);
  c.outPeriod = c.period + (pos < 32 ? delta : -delta);
}

void vibratoLater(Player& p, PlayerChannel& c) {
  vibratoApply(p, c);
  c.vibratoPos = (c.vibratoPos + c.vibratoSpeed) & 63;
}

void retrigger(Player& p, PlayerChannel& c, int channel) {
  if (c.sample == nullptr) return;
  player_start_sample(p, c, channel, 0);
}

// ---- one function per code ----

void none(Player&, PlayerChannel&, int) {}

// The ticks cycle through the note, note + x and note + y. Play mode 3 counts the ticks down from
// the speed, as its format does, so there the cycle runs note, note + y, note + x from tick 1.
void arpeggioTick(Player& p, PlayerChannel& c, int) {
  const int step = p.tick == 0 ? 0 : (p.mode == kGmFastTracker ? (p.speed - p.tick) % 3 : p.tick % 3);
  if (step == 0 || c.arg == 0 || c.period == 0) return;
  c.outPeriod = pitch_shift_period(p, c, step == 1 ? hi(c.arg) : lo(c.arg));
}

// Codes 2 and 3: in play mode 2 arguments 0xE0..0xFF are extra fine and fine slides, once.
int modeTwoFineSlide(const Player& p, int arg) {
  if (p.mode != kGmScreamTracker || arg < 0xE0) return 0;
  return arg >= 0xF0 ? lo(arg) * pitch_period_step(p) : lo(arg);
}

void slideUpFirst(Player& p, PlayerChannel& c, int) { slidePeriod(p, c, -modeTwoFineSlide(p, c.arg)); }
void slideDownFirst(Player& p, PlayerChannel& c, int) { slidePeriod(p, c, modeTwoFineSlide(p, c.arg)); }
void slideUpLater(Player& p, PlayerChannel& c, int) {
  if (p.mode == kGmScreamTracker && c.arg >= 0xE0) return;
  slidePeriod(p, c, -c.arg * pitch_period_step(p));
}
void slideDownLater(Player& p, PlayerChannel& c, int) {
  if (p.mode == kGmScreamTracker && c.arg >= 0xE0) return;
  slidePeriod(p, c, c.arg * pitch_period_step(p));
}

void portamentoFirst(Player&, PlayerChannel& c, int) {
  if (c.arg != 0) c.portaSpeed = c.arg;
}
void portamentoTick(Player& p, PlayerChannel& c, int) { portamentoLater(p, c); }

void vibratoFirst(Player& p, PlayerChannel& c, int) {
  if (hi(c.arg) != 0) c.vibratoSpeed = hi(c.arg);
  if (lo(c.arg) != 0) c.vibratoDepth = lo(c.arg);
  // play modes 2 and 3 keep the deviation of the current position on the first tick; play mode
  // 1 plays the plain period there
  if (p.mode != kGmProtracker) vibratoApply(p, c);
}
void vibratoTick(Player& p, PlayerChannel& c, int) { vibratoLater(p, c); }

void portaVolumeFirst(Player& p, PlayerChannel& c, int) { volumeSlideFirst(p, c, c.arg); }
void portaVolumeTick(Player& p, PlayerChannel& c, int) {
  portamentoLater(p, c);
  volumeSlideLater(p, c, c.arg);
}

void vibratoVolumeFirst(Player& p, PlayerChannel& c, int) {
  if (p.mode != kGmProtracker) vibratoApply(p, c);
  volumeSlideFirst(p, c, c.arg);
}
void vibratoVolumeTick(Player& p, PlayerChannel& c, int) {
  vibratoLater(p, c);
  volumeSlideLater(p, c, c.arg);
}

void setPanningFirst(Player& p, PlayerChannel& c, int) { setPanning(p, c, c.arg); }

void sampleOffsetFirst(Player&, PlayerChannel& c, int) {
  if (c.arg != 0) c.offsetMemory = c.arg;
}

void volumeSlideFirstTick(Player& p, PlayerChannel& c, int) { volumeSlideFirst(p, c, c.arg); }
void volumeSlideTick(Player& p, PlayerChannel& c, int) { volumeSlideLater(p, c, c.arg); }

void positionJumpFirst(Player& p, PlayerChannel& c, int) {
  if (p.repeatRow) return;
  p.jumpRequested = true;
  p.jumpOrder = c.arg;
}

void setVolumeFirst(Player& p, PlayerChannel& c, int) {
  c.volume = c.arg;
  clampVolume(p, c);
}

void patternBreakFirst(Player& p, PlayerChannel& c, int) {
  if (p.repeatRow) return;
  p.breakRequested = true;
  p.breakRow = c.arg >= 100 ? 63 : hi(c.arg) * 10 + lo(c.arg);
}

void setSpeedFirst(Player& p, PlayerChannel& c, int) {
  if (c.arg != 0) {
    p.speed = c.arg;
    return;
  }
  if (p.mode == kGmScreamTracker || p.repeatRow) return;
  // Speed 0 continues at the restart position.
  p.jumpRequested = true;
  p.jumpOrder = int(p.header->restartPosition);
  p.breakRequested = false;
}

void setTempoFirst(Player& p, PlayerChannel& c, int) {
  if (c.arg >= 32) p.tempo = c.arg;
}

void fineSlideUpFirst(Player& p, PlayerChannel& c, int) { slidePeriod(p, c, -c.arg * pitch_period_step(p)); }
void fineSlideDownFirst(Player& p, PlayerChannel& c, int) { slidePeriod(p, c, c.arg * pitch_period_step(p)); }

// Play mode 2 counts the loop on each repetition of a row held by a pattern delay: a repetition
// that jumps keeps its target even when a later one finishes the loop (which moves the start
// past the row), and the row ends with the last target asked for.
void patternLoopFirst(Player& p, PlayerChannel& c, int) {
  if (p.repeatRow && p.mode != kGmScreamTracker) return;
  int& start = p.mode == kGmScreamTracker ? p.songLoopRow : c.loopRow;
  int& count = p.mode == kGmScreamTracker ? p.songLoopCount : c.loopCount;
  if (c.arg == 0) {
    start = p.row;
    return;
  }
  if (count == 0) {
    count = c.arg;
  } else if (--count == 0) {
    if (p.mode == kGmScreamTracker) start = p.row + 1;  // a finished loop starts over after its end
    return;
  }
  p.loopRequested = true;
  p.loopRow = start;
}

void panningPositionFirst(Player& p, PlayerChannel& c, int) {
  const int a = c.arg & 15;
  const int v = a <= 6 ? a * 8 : (a <= 8 ? 64 : a * 8 + 8);
  setPanning(p, c, p.mode == kGmFastTracker ? std::min(v * 2, 255) : v);
}

void retriggerTick(Player& p, PlayerChannel& c, int channel) {
  const int y = lo(c.arg);
  if (y != 0 && p.tick % y == 0) retrigger(p, c, channel);
}

void fineVolumeUpFirst(Player& p, PlayerChannel& c, int) { slideVolume(p, c, c.arg); }
void fineVolumeDownFirst(Player& p, PlayerChannel& c, int) { slideVolume(p, c, -c.arg); }

void noteCutFirst(Player&, PlayerChannel& c, int) {
  if (c.arg == 0) c.volume = 0;
}
void noteCutTick(Player& p, PlayerChannel& c, int) {
  if (p.tick == c.arg) c.volume = 0;
}

void noteDelayTick(Player& p, PlayerChannel& c, int channel) {
  if (c.delayTick >= 0 && p.tick == c.delayTick) {
    c.delayTick = -1;
    player_apply_entry(p, c, channel);
    effects_volume_column_first(p, c);
  }
}

// Two pattern delays on one row: in play mode 2 the first non-zero one counts (channels are
// read left to right), in the others the last one, as the trackers of the formats do.
void patternDelayFirst(Player& p, PlayerChannel& c, int) {
  if (p.repeatRow) return;
  if (p.mode == kGmScreamTracker && p.patternDelay > 0) return;
  p.patternDelay = c.arg;
}

void masterVolumeFirst(Player& p, PlayerChannel& c, int) {
  if (p.mode != kGmProtracker) p.masterVolume = std::min(c.arg, 64);
}

void masterSlideTick(Player& p, PlayerChannel& c, int) {
  if (p.mode != kGmFastTracker) return;
  p.masterVolume = std::clamp(p.masterVolume + (hi(c.arg) ? hi(c.arg) : -lo(c.arg)), 0, 64);
}

// Volume change of code 29 on each retrigger, by x.
int retrigVolume(int volume, int x) {
  static const int kAdd[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
  switch (x) {
    case 6: return volume * 10 / 16;
    case 7: return volume / 2;
    case 14: return volume * 24 / 16;
    case 15: return volume * 2;
    default: return volume + kAdd[x];
  }
}

void retrigVolumeTick(Player& p, PlayerChannel& c, int channel) {
  if (p.mode == kGmProtracker) return;
  const int interval = p.mode == kGmFastTracker ? c.retrigInterval : lo(c.arg);
  const int x = p.mode == kGmFastTracker ? c.retrigVolume : hi(c.arg);
  if (interval == 0) return;
  if (++c.retrigCounter < interval) return;
  c.retrigCounter = 0;
  c.volume = retrigVolume(c.volume, x);
  clampVolume(p, c);
  retrigger(p, c, channel);
}

void retrigVolumeFirst(Player& p, PlayerChannel& c, int channel) {
  // A row with a note restarts the count; otherwise the first tick counts like the others.
  if (c.noteByte >= 0 && c.noteByte < kGmNoteRelease && !p.repeatRow) {
    c.retrigCounter = 0;
    return;
  }
  retrigVolumeTick(p, c, channel);
}

void syncFirst(Player& p, PlayerChannel& c, int) { player_sync(p, c.arg); }

void extraFineUpFirst(Player& p, PlayerChannel& c, int) {
  if (p.mode == kGmFastTracker) slidePeriod(p, c, -c.arg);
}
void extraFineDownFirst(Player& p, PlayerChannel& c, int) {
  if (p.mode == kGmFastTracker) slidePeriod(p, c, c.arg);
}

void panningSlideTick(Player& p, PlayerChannel& c, int) {
  if (p.mode != kGmFastTracker) return;
  setPanning(p, c, c.panning + (hi(c.arg) ? hi(c.arg) : -lo(c.arg)));
}

using Handler = void (*)(Player&, PlayerChannel&, int channel);

struct Command {
  Handler first;
  Handler later;
};

constexpr Command kCommands[kGmCommandCount] = {
    {none, none},                               // 0 none
    {arpeggioTick, arpeggioTick},               // 1 arpeggio
    {slideUpFirst, slideUpLater},               // 2 period slide up
    {slideDownFirst, slideDownLater},           // 3 period slide down
    {portamentoFirst, portamentoTick},          // 4 tone portamento
    {vibratoFirst, vibratoTick},                // 5 vibrato
    {portaVolumeFirst, portaVolumeTick},        // 6 tone portamento + volume slide
    {vibratoVolumeFirst, vibratoVolumeTick},    // 7 vibrato + volume slide
    {none, none},                               // 8 no effect
    {setPanningFirst, none},                    // 9 set panning
    {sampleOffsetFirst, none},                  // 10 sample offset (used by the note)
    {volumeSlideFirstTick, volumeSlideTick},    // 11 volume slide
    {positionJumpFirst, none},                  // 12 position jump
    {setVolumeFirst, none},                     // 13 set volume
    {patternBreakFirst, none},                  // 14 pattern break
    {setSpeedFirst, none},                      // 15 set speed
    {setTempoFirst, none},                      // 16 set tempo
    {fineSlideUpFirst, none},                   // 17 fine period slide up
    {fineSlideDownFirst, none},                 // 18 fine period slide down
    {patternLoopFirst, none},                   // 19 pattern loop
    {panningPositionFirst, none},               // 20 set panning from 16 positions
    {none, retriggerTick},                      // 21 retrigger
    {fineVolumeUpFirst, none},                  // 22 fine volume slide up
    {fineVolumeDownFirst, none},                // 23 fine volume slide down
    {noteCutFirst, noteCutTick},                // 24 note cut
    {none, noteDelayTick},                      // 25 note delay
    {patternDelayFirst, none},                  // 26 pattern delay
    {masterVolumeFirst, none},                  // 27 set master volume
    {none, masterSlideTick},                    // 28 master volume slide
    {retrigVolumeFirst, retrigVolumeTick},      // 29 retrigger with volume change
    {syncFirst, none},                          // 30 music sync
    {extraFineUpFirst, none},                   // 31 extra fine slide up
    {extraFineDownFirst, none},                 // 32 extra fine slide down
    {none, panningSlideTick},                   // 33 panning slide
};

// Codes whose argument 0 repeats the last non-zero argument.
bool sharesModeTwoMemory(int command) {
  switch (command) {
    case kGmCmdArpeggio: case kGmCmdSlideUp: case kGmCmdSlideDown: case kGmCmdTonePortaVolSlide:
    case kGmCmdVibratoVolSlide: case kGmCmdVolumeSlide: case kGmCmdFineSlideUp:
    case kGmCmdFineSlideDown: case kGmCmdFineVolumeUp: case kGmCmdFineVolumeDown:
    case kGmCmdRetriggerVolume:
      return true;
    default:
      return false;
  }
}

}  // namespace

int effects_max_volume(const Player& p) { return p.mode == kGmScreamTracker ? 63 : 64; }

void effects_set_period(Player& p, PlayerChannel& c, int period) {
  if (c.period == 0) return;  // nothing playing yet: slides have no pitch to move
  c.period = std::clamp(period, pitch_min_period(p), pitch_max_period(p));
  c.outPeriod = c.period;
}

void effects_resolve_argument(Player& p, PlayerChannel& c, int command, int arg) {
  c.command = command;
  if (p.mode == kGmScreamTracker) {
    // Every non-zero argument is remembered; the slides, arpeggio and retrigger read it back.
    if (arg != 0)
      c.sharedMemory = uint8_t(arg);
    else if (sharesModeTwoMemory(command))
      arg = c.sharedMemory;
  } else if (p.mode == kGmFastTracker) {
    switch (command) {
      // one volume-slide memory for the three
      case kGmCmdTonePortaVolSlide: case kGmCmdVibratoVolSlide: case kGmCmdVolumeSlide:
        if (arg == 0) arg = c.memory[kGmCmdVolumeSlide];
        else c.memory[kGmCmdVolumeSlide] = uint8_t(arg);
        break;
      case kGmCmdSlideUp: case kGmCmdSlideDown: case kGmCmdFineSlideUp: case kGmCmdFineSlideDown:
      case kGmCmdFineVolumeUp: case kGmCmdFineVolumeDown: case kGmCmdMasterVolumeSlide:
      case kGmCmdExtraFineSlideUp: case kGmCmdExtraFineSlideDown: case kGmCmdPanningSlide:
        if (arg == 0) arg = c.memory[command]; else c.memory[command] = uint8_t(arg);
        break;
      case kGmCmdRetriggerVolume:
        if (hi(arg)) c.retrigVolume = uint8_t(hi(arg));
        if (lo(arg)) c.retrigInterval = uint8_t(lo(arg));
        break;
      default:
        break;
    }
  }
  c.arg = arg;
}

void effects_first_tick(Player& p, PlayerChannel& c, int channel) {
  kCommands[c.command].first(p, c, channel);
}

void effects_later_tick(Player& p, PlayerChannel& c, int channel) {
  kCommands[c.command].later(p, c, channel);
}

bool effects_is_portamento(const Player& p, const PlayerChannel& c) {
  if (c.command == kGmCmdTonePorta || c.command == kGmCmdTonePortaVolSlide) return true;
  return p.mode == kGmFastTracker && c.volumeByte >= 0xF0;
}

void effects_volume_column_first(Player& p, PlayerChannel& c) {
  if (p.mode != kGmFastTracker || c.volumeByte < 0x60) return;
  const int x = c.volumeByte & 15;
  switch (c.volumeByte >> 4) {
    case 0x8: slideVolume(p, c, -x); break;
    case 0x9: slideVolume(p, c, x); break;
    case 0xA: c.vibratoSpeed = x; break;
    case 0xB: if (x) c.vibratoDepth = x; break;
    case 0xC: setPanning(p, c, x * 17); break;
    case 0xF: if (x) c.portaSpeed = x * 16; break;
    default: break;
  }
}

void effects_volume_column_later(Player& p, PlayerChannel& c) {
  if (p.mode != kGmFastTracker || c.volumeByte < 0x60) return;
  const int x = c.volumeByte & 15;
  switch (c.volumeByte >> 4) {
    case 0x6: slideVolume(p, c, -x); break;
    case 0x7: slideVolume(p, c, x); break;
    case 0xB: vibratoLater(p, c); break;
    case 0xD: setPanning(p, c, c.panning - x); break;
    case 0xE: setPanning(p, c, c.panning + x); break;
    case 0xF: portamentoLater(p, c); break;
    default: break;
  }
}
