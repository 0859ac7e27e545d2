#include "effect_map.h"

#include <algorithm>
#include <array>

namespace gmconv {
namespace {

using Rule = Mapped (*)(uint8_t argument);

constexpr Mapped to(uint8_t code, uint8_t argument) { return Mapped{code, argument, nullptr}; }
constexpr Mapped drop(const char* what) { return Mapped{kGmCmdNone, 0, what}; }
constexpr Mapped nothing() { return Mapped{}; }
constexpr uint8_t hi(uint8_t a) { return uint8_t(a >> 4); }
constexpr uint8_t lo(uint8_t a) { return uint8_t(a & 15); }
uint8_t atMost64(uint8_t a) { return std::min<uint8_t>(a, 64); }

// Pattern break rows are written as two decimal digits, row = 10 x + y.
constexpr int breakRow(uint8_t a) { return 10 * hi(a) + lo(a); }

// MOD and XM: a row past 63 continues at row 0 of the next position; the image would take
// arguments from 100 on as row 63, so such breaks are written as row 0.
Mapped breakOrRowZero(uint8_t a) { return to(kGmCmdPatternBreak, breakRow(a) > 63 ? 0 : a); }

// Speed below 32, tempo from 32: the shared meaning of MOD Fxx and XM Fxx. Players of both formats
// pass over F00, while code 15 with 0 would end the song in modes 1 and 3, so it is left out.
Mapped speedOrTempo(uint8_t a) {
  if (a == 0) return nothing();
  return a < 32 ? to(kGmCmdSetSpeed, a) : to(kGmCmdSetTempo, a);
}

// ---- MOD -------------------------------------------------------------------------------------

Mapped modExtended(uint8_t a) {
  static constexpr std::array<Rule, 16> rules = {
      [](uint8_t) { return drop("E0x filter"); },
      [](uint8_t x) { return to(kGmCmdFineSlideUp, x); },
      [](uint8_t x) { return to(kGmCmdFineSlideDown, x); },
      [](uint8_t) { return drop("E3x glissando control"); },
      [](uint8_t) { return drop("E4x vibrato waveform"); },
      [](uint8_t) { return drop("E5x set finetune"); },
      [](uint8_t x) { return to(kGmCmdPatternLoop, x); },
      [](uint8_t) { return drop("E7x tremolo waveform"); },
      [](uint8_t x) { return to(kGmCmdPanning16, x); },
      [](uint8_t x) { return to(kGmCmdRetrigger, x); },
      [](uint8_t x) { return to(kGmCmdFineVolumeUp, x); },
      [](uint8_t x) { return to(kGmCmdFineVolumeDown, x); },
      [](uint8_t x) { return to(kGmCmdNoteCut, x); },
      [](uint8_t x) { return to(kGmCmdNoteDelay, x); },
      [](uint8_t x) { return to(kGmCmdPatternDelay, x); },
      [](uint8_t) { return drop("EFx invert loop"); },
  };
  return rules[hi(a)](lo(a));
}

constexpr std::array<Rule, 16> kModRules = {
    [](uint8_t a) { return a ? to(kGmCmdArpeggio, a) : nothing(); },
    [](uint8_t a) { return to(kGmCmdSlideUp, a); },
    [](uint8_t a) { return to(kGmCmdSlideDown, a); },
    [](uint8_t a) { return to(kGmCmdTonePorta, a); },
    [](uint8_t a) { return to(kGmCmdVibrato, a); },
    [](uint8_t a) { return to(kGmCmdTonePortaVolSlide, a); },
    [](uint8_t a) { return to(kGmCmdVibratoVolSlide, a); },
    [](uint8_t) { return drop("7xy tremolo"); },
    [](uint8_t a) { return to(kGmCmdPanning, modPanningToGm(a)); },
    [](uint8_t a) { return to(kGmCmdSampleOffset, a); },
    [](uint8_t a) { return to(kGmCmdVolumeSlide, a); },
    [](uint8_t a) { return to(kGmCmdPositionJump, a); },
    [](uint8_t a) { return to(kGmCmdSetVolume, atMost64(a)); },
    breakOrRowZero,
    modExtended,
    speedOrTempo,
};

// ---- S3M -------------------------------------------------------------------------------------

// Sxy. The format's S00 repeats whatever S command came last on the channel, which only the
// playing order can tell, so it is dropped.
Mapped s3mSpecial(uint8_t a) {
  if (a == 0) return drop("S00 (repeat of an earlier S command)");
  static constexpr std::array<Rule, 16> rules = {
      [](uint8_t) { return drop("S0x filter"); },
      [](uint8_t) { return drop("S1x glissando control"); },
      [](uint8_t) { return drop("S2x set finetune"); },
      [](uint8_t) { return drop("S3x vibrato waveform"); },
      [](uint8_t) { return drop("S4x tremolo waveform"); },
      [](uint8_t) { return drop("S5x panbrello waveform"); },
      [](uint8_t) { return drop("S6x fine pattern delay"); },
      [](uint8_t) { return drop("S7x instrument control"); },
      [](uint8_t y) { return to(kGmCmdPanning16, y); },
      [](uint8_t) { return drop("S9x sound control"); },
      [](uint8_t) { return drop("SAx stereo control"); },
      [](uint8_t y) { return to(kGmCmdPatternLoop, y); },
      [](uint8_t y) { return to(kGmCmdNoteCut, y); },
      [](uint8_t y) { return to(kGmCmdNoteDelay, y); },
      [](uint8_t y) { return to(kGmCmdPatternDelay, y); },
      [](uint8_t) { return drop("SFx funk repeat"); },
  };
  return rules[hi(a)](lo(a));
}

// Index 0 is "no command"; 1-26 are A-Z.
constexpr std::array<Rule, 27> kS3mRules = {
    [](uint8_t) { return nothing(); },
    // A: speed; A00 is ignored by the format and by play mode 2 alike.
    [](uint8_t a) { return a ? to(kGmCmdSetSpeed, a) : nothing(); },
    [](uint8_t a) { return to(kGmCmdPositionJump, a); },
    // C: a break to a row past 63 is passed over by the format's player.
    [](uint8_t a) { return breakRow(a) > 63 ? nothing() : to(kGmCmdPatternBreak, a); },
    [](uint8_t a) { return to(kGmCmdVolumeSlide, a); },
    [](uint8_t a) { return to(kGmCmdSlideDown, a); },  // E: period slide down (pitch falls)
    [](uint8_t a) { return to(kGmCmdSlideUp, a); },    // F: period slide up
    [](uint8_t a) { return to(kGmCmdTonePorta, a); },
    [](uint8_t a) { return to(kGmCmdVibrato, a); },
    [](uint8_t) { return drop("Ixy tremor"); },
    [](uint8_t a) { return to(kGmCmdArpeggio, a); },
    [](uint8_t a) { return to(kGmCmdVibratoVolSlide, a); },
    [](uint8_t a) { return to(kGmCmdTonePortaVolSlide, a); },
    [](uint8_t) { return drop("Mxx channel volume"); },
    [](uint8_t) { return drop("Nxy channel volume slide"); },
    [](uint8_t a) { return to(kGmCmdSampleOffset, a); },
    [](uint8_t) { return drop("Pxy panning slide"); },
    [](uint8_t a) { return to(kGmCmdRetriggerVolume, a); },
    [](uint8_t) { return drop("Rxy tremolo"); },
    s3mSpecial,
    // T: tempo from 0x20; below that a tempo slide of later trackers (T00 does nothing).
    [](uint8_t a) {
      return a >= 0x20 ? to(kGmCmdSetTempo, a) : a ? drop("Txx tempo slide") : nothing();
    },
    [](uint8_t) { return drop("Uxy fine vibrato"); },
    [](uint8_t a) { return to(kGmCmdMasterVolume, atMost64(a)); },
    [](uint8_t) { return drop("Wxy global volume slide"); },
    // X: 0x00-0x80 is the 0-128 scale of play mode 2 as it stands, 0xA4 the surround setting.
    [](uint8_t a) { return to(kGmCmdPanning, a == 0xA4 ? uint8_t(164) : std::min<uint8_t>(a, 128)); },
    [](uint8_t) { return drop("Yxy panbrello"); },
    [](uint8_t a) { return to(kGmCmdSync, a); },
};

// ---- XM --------------------------------------------------------------------------------------

Mapped xmExtended(uint8_t a) {
  static constexpr std::array<Rule, 16> rules = {
      [](uint8_t) { return drop("E0x filter"); },
      [](uint8_t x) { return to(kGmCmdFineSlideUp, x); },
      [](uint8_t x) { return to(kGmCmdFineSlideDown, x); },
      [](uint8_t) { return drop("E3x glissando control"); },
      [](uint8_t) { return drop("E4x vibrato waveform"); },
      [](uint8_t) { return drop("E5x set finetune"); },
      [](uint8_t x) { return to(kGmCmdPatternLoop, x); },
      [](uint8_t) { return drop("E7x tremolo waveform"); },
      // Code 20 works on the 0-128 scale; play mode 3 pans 0-255, so write the position there.
      [](uint8_t x) { return to(kGmCmdPanning, uint8_t(x * 17)); },
      [](uint8_t x) { return to(kGmCmdRetrigger, x); },
      [](uint8_t x) { return to(kGmCmdFineVolumeUp, x); },
      [](uint8_t x) { return to(kGmCmdFineVolumeDown, x); },
      [](uint8_t x) { return to(kGmCmdNoteCut, x); },
      [](uint8_t x) { return to(kGmCmdNoteDelay, x); },
      [](uint8_t x) { return to(kGmCmdPatternDelay, x); },
      [](uint8_t) { return drop("EFx invert loop"); },
  };
  return rules[hi(a)](lo(a));
}

Mapped xmExtraFine(uint8_t a) {
  if (hi(a) == 1) return to(kGmCmdExtraFineSlideUp, lo(a));
  if (hi(a) == 2) return to(kGmCmdExtraFineSlideDown, lo(a));
  return drop("Xxy other than X1x/X2x");
}

Mapped xmUnknown(uint8_t) { return drop("unknown XM effect"); }

constexpr std::array<Rule, 36> kXmRules = {
    [](uint8_t a) { return a ? to(kGmCmdArpeggio, a) : nothing(); },             // 0
    [](uint8_t a) { return to(kGmCmdSlideUp, a); },                              // 1
    [](uint8_t a) { return to(kGmCmdSlideDown, a); },                            // 2
    [](uint8_t a) { return to(kGmCmdTonePorta, a); },                            // 3
    [](uint8_t a) { return to(kGmCmdVibrato, a); },                              // 4
    [](uint8_t a) { return to(kGmCmdTonePortaVolSlide, a); },                    // 5
    [](uint8_t a) { return to(kGmCmdVibratoVolSlide, a); },                      // 6
    [](uint8_t) { return drop("7xy tremolo"); },                                // 7
    [](uint8_t a) { return to(kGmCmdPanning, a); },                              // 8
    [](uint8_t a) { return to(kGmCmdSampleOffset, a); },                        // 9
    [](uint8_t a) { return to(kGmCmdVolumeSlide, a); },                          // A
    [](uint8_t a) { return to(kGmCmdPositionJump, a); },                         // B
    [](uint8_t a) { return to(kGmCmdSetVolume, atMost64(a)); },                  // C
    breakOrRowZero,                                                             // D
    xmExtended,                                                                 // E
    speedOrTempo,                                                               // F
    [](uint8_t a) { return to(kGmCmdMasterVolume, atMost64(a)); },               // G
    [](uint8_t a) { return to(kGmCmdMasterVolumeSlide, a); },                    // H
    xmUnknown,                                                                  // I
    xmUnknown,                                                                  // J
    [](uint8_t) { return drop("Kxx key off on a row with a note"); },           // K
    [](uint8_t) { return drop("Lxx set envelope position"); },                  // L
    xmUnknown,                                                                  // M
    xmUnknown,                                                                  // N
    xmUnknown,                                                                  // O
    [](uint8_t a) { return to(kGmCmdPanningSlide, a); },                         // P
    xmUnknown,                                                                  // Q
    [](uint8_t a) { return to(kGmCmdRetriggerVolume, a); },                      // R
    xmUnknown,                                                                  // S
    [](uint8_t) { return drop("Txy tremor"); },                                 // T
    xmUnknown,                                                                  // U
    xmUnknown,                                                                  // V
    [](uint8_t a) { return to(kGmCmdSync, a); },                                 // W: sync
    xmExtraFine,                                                                // X
    [](uint8_t) { return drop("Yxy panbrello"); },                              // Y
    [](uint8_t) { return drop("Zxx MIDI macro"); },                             // Z
};

}  // namespace

uint8_t modPanningToGm(uint8_t a) { return uint8_t((a * 256 + 255) / 510); }

Mapped modEffect(uint8_t effect, uint8_t argument) {
  return effect < kModRules.size() ? kModRules[effect](argument) : nothing();
}

Mapped s3mEffect(uint8_t command, uint8_t info) {
  if (command >= kS3mRules.size()) return drop("unknown S3M command");
  return kS3mRules[command](info);
}

Mapped xmEffect(uint8_t effect, uint8_t parameter) {
  if (effect >= kXmRules.size()) return xmUnknown(parameter);
  return kXmRules[effect](parameter);
}

}  // namespace gmconv
