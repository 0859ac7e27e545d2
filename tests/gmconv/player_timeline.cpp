/*
 * Plays a relocated copy of a converted module image through the real player and mixer without a
 * program, recording one timeline entry per row start. The player must be created after the mixer
 * and destroyed before it, and the module is released last.
 */
#include "player_timeline.h"

#include "music/music.h"

std::vector<TimelineRow> playerTimeline(const std::vector<uint8_t>& image, int rate,
                                        uint64_t frames, bool stopAtEnd, std::string* error) {
  // Works on a copy, so the caller's image stays unchanged.
  std::vector<uint8_t> bytes = image;  // relocation works in place
  std::vector<TimelineRow> rows;
  ModuleImage module;
  std::string reason;
  if (moduleRelocate(&module, bytes.data(), bytes.size(), &reason) != 0) {
    if (error) *error = "module image refused: " + reason;
    return rows;
  }
  Mixer* mixer = mixer_create(rate, module_header(&module)->channelCount,
                              MixerInterpolation::kLinear, &reason);
  // No player is attempted when the mixer fails; both failures report through reason.
  Player* player = mixer ? player_create(&module, mixer, &reason) : nullptr;
  if (player == nullptr) {
    if (error) *error = reason;
  } else {
    struct Sink {
      Player* player;
      std::vector<TimelineRow>* rows;
    } sink{player, &rows};
    player_set_stop_at_end(player, stopAtEnd);
    player_set_row_callback(
        player,
        [](void* user, const PlayerEvent& e) {
          Sink* s = static_cast<Sink*>(user);
          MusicInfo info;
          player_get_info(s->player, &info);
          // The tempo is read at each row callback, giving the tempo in force when that row
          // starts.
          s->rows->push_back({int64_t(e.frame), e.position, e.row, info.tempo});
        },
        &sink);
    // Ticks stop at the frame limit or when player_tick returns zero or less, for example at the
    // song's end with stopAtEnd.
    while (player_frame(player) < frames && player_tick(player) > 0) {
    }
    // A row whose first tick starts at `frames` or later lies outside the span.
    while (!rows.empty() && uint64_t(rows.back().sample) >= frames) rows.pop_back();
    player_destroy(player);
  }
  if (mixer) mixer_destroy(mixer);
  moduleRelease(&module);
  return rows;
}
