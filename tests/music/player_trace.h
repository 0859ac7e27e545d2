// Runs a module built in code through the player tick by tick and records one channel's state
// after every tick: the per-tick trace the player tests compare against.
#pragma once

#include <memory>
#include <vector>

#include "module_builder.h"
#include "music/music.h"

namespace soundtest {

struct TickState {
  int period;
  int volume;
  int finalVolume;
  int panning;
  uint32_t position;
  bool playing;
  uint32_t rate;
};

// A relocated module with its mixer and player (44100 Hz, linear).
class Session {
 public:
  explicit Session(const TestModule& module, int rate = 44100);
  Player* player() const { return player_.get(); }
  Mixer* mixer() const { return mixer_.get(); }
  const ModuleImage* image() const { return loaded_.image(); }
  TickState state(int channel) const;
  // Runs `ticks` ticks and records the channel after each.
  std::vector<TickState> trace(int channel, int ticks);

 private:
  LoadedModule loaded_;
  std::unique_ptr<Mixer, MixerDeleter> mixer_;
  std::unique_ptr<Player, PlayerDeleter> player_;
};

struct RowVisit {
  uint64_t frame;
  int order;
  int row;
  bool operator==(const RowVisit& o) const { return order == o.order && row == o.row; }
};

// Plays a module with stop-at-end to its end and returns every row start.
std::vector<RowVisit> rowsPlayed(const TestModule& module, uint64_t limitFrames = 50'000'000);

}  // namespace soundtest
