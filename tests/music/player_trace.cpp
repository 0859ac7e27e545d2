/*
 * Builds a test module into a mixer and player and reports what the player does, either one
 * channel's state tick by tick or each row start. When the build fails, the constructor leaves
 * mixer and player null, so trace returns nothing and rowsPlayed returns no rows. rowsPlayed
 * collects rows through a callback that appends to a local vector.
 */
#include "player_trace.h"

#include <gtest/gtest.h>

namespace soundtest {

Session::Session(const TestModule& module, int rate) : loaded_(module.build()) {
  EXPECT_EQ(loaded_.code(), 0) << loaded_.why();
  if (loaded_.code() != 0) return;
  mixer_.reset(mixer_create(rate, module.channels, MixerInterpolation::kLinear));
  player_.reset(player_create(loaded_.image(), mixer_.get()));
}

TickState Session::state(int channel) const {
  PlayerChannelState s;
  player_channel_state(player_.get(), channel, &s);
  return TickState{s.period, s.volume, s.finalVolume, s.panning, s.samplePosition, s.playing, s.rate};
}

std::vector<TickState> Session::trace(int channel, int ticks) {
  std::vector<TickState> out;
  if (!player_) return out;
  for (int t = 0; t < ticks; ++t) {
    // A zero return ends the trace early, so fewer than `ticks` states can come back.
    if (player_tick(player_.get()) == 0) break;
    out.push_back(state(channel));
  }
  return out;
}

std::vector<RowVisit> rowsPlayed(const TestModule& module, uint64_t limitFrames) {
  Session s(module);
  std::vector<RowVisit> rows;
  if (!s.player()) return rows;
  player_set_stop_at_end(s.player(), true);
  player_set_row_callback(
      s.player(),
      [](void* user, const PlayerEvent& e) {
        static_cast<std::vector<RowVisit>*>(user)->push_back(RowVisit{e.frame, e.position, e.row});
      },
      &rows);
  // The frame limit is only checked between calls, so playing can run past it before stopping.
  while (!player_ended(s.player()) && player_frame(s.player()) < limitFrames)
    player_skip(s.player(), 100000);
  return rows;
}

}  // namespace soundtest
