/*
 * Turns module bytes into reference row timelines and mono renderings through libopenmpt and
 * libxmp, and compares a played timeline with libopenmpt's. openModule gives every libopenmpt
 * entry point the same player state; openmptTimelineLooping then turns repeats back on. timeline
 * and xmpTimelineLooping log a row each time the order or row changes, with the frame where it
 * began. Each libxmp function creates and frees its own context. parseTimeline reads gmplay's text
 * timeline, and timelineDifference reports the first disagreement.
 */
#include "reference_player.h"

#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

// Lets unique_ptr destroy the module on every return path of the callers.
struct ModuleDeleter {
  void operator()(openmpt_module* m) const { openmpt_module_destroy(m); }
};
using ModulePtr = std::unique_ptr<openmpt_module, ModuleDeleter>;

ModulePtr openModule(const std::vector<uint8_t>& bytes, std::string* error) {
  int code = 0;
  const char* message = nullptr;
  // The null arguments leave the logging and error callbacks and the initial ctls unset; failure
  // details arrive through code and message.
  openmpt_module* m = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr,
                                                         nullptr, nullptr, nullptr, &code,
                                                         &message, nullptr);
  if (!m) {
    if (error) *error = std::string("libopenmpt: ") + (message ? message : "cannot load");
    // libopenmpt allocates the message, so it is copied into *error first and then freed, on
    // success as well as on failure.
    if (message) openmpt_free_string(message);
    return nullptr;
  }
  if (message) openmpt_free_string(message);
  // Fixed settings: first subsong, no repeat, and stop at the song's end. The Amiga resampler
  // emulation is off, the filter length is 2 (linear interpolation, as gmplay is run with --interp
  // linear) and stereo separation is full.
  openmpt_module_select_subsong(m, 0);
  openmpt_module_set_repeat_count(m, 0);
  openmpt_module_ctl_set_text(m, "play.at_end", "stop");
  openmpt_module_ctl_set_boolean(m, "render.resampler.emulate_amiga", 0);
  openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, 100);
  return ModulePtr(m);
}

}  // namespace

namespace {

// Each one-frame read leaves the row state of the tick that frame belongs to. A change therefore
// marks the exact frame where a row's first tick starts.
std::vector<TimelineRow> timeline(openmpt_module* m, int rate, int64_t maxFrames) {
  std::vector<TimelineRow> rows;
  // One frame per read: the row state after a read is the one of the tick that frame belongs
  // to, so a change shows the exact frame at which the new row's first tick starts.
  float frame;
  int64_t position = 0;
  int lastOrder = -1, lastRow = -1;
  // Stops at maxFrames or when libopenmpt returns no frame.
  while (position < maxFrames && openmpt_module_read_float_mono(m, rate, 1, &frame) == 1) {
    int order = openmpt_module_get_current_order(m);
    int row = openmpt_module_get_current_row(m);
    if (order != lastOrder || row != lastRow) {
      // The tempo kept with each row gives the tick length used by the comparisons.
      rows.push_back({position, order, row, openmpt_module_get_current_tempo(m)});
      lastOrder = order;
      lastRow = row;
    }
    ++position;
  }
  return rows;
}

}  // namespace

std::vector<TimelineRow> openmptTimeline(const std::vector<uint8_t>& bytes, int rate,
                                         std::string* error) {
  ModulePtr m = openModule(bytes, error);
  if (!m) return {};
  // INT64_MAX leaves the end of the song as the only limit.
  return timeline(m.get(), rate, INT64_MAX);
}

std::vector<TimelineRow> openmptTimelineLooping(const std::vector<uint8_t>& bytes, int rate,
                                                int64_t frames, std::string* error) {
  ModulePtr m = openModule(bytes, error);
  if (!m) return {};
  // Repeat count -1 and "continue" keep playing past the end, so frames is the only bound.
  openmpt_module_set_repeat_count(m.get(), -1);
  openmpt_module_ctl_set_text(m.get(), "play.at_end", "continue");
  return timeline(m.get(), rate, frames);
}

std::vector<float> openmptRenderMono(const std::vector<uint8_t>& bytes, int rate,
                                     std::string* error) {
  ModulePtr m = openModule(bytes, error);
  if (!m) return {};
  std::vector<float> out;
  float buffer[4096];
  size_t n;
  // The last read may return fewer than 4096 frames; a read of 0 ends the song.
  while ((n = openmpt_module_read_float_mono(m.get(), rate, 4096, buffer)) > 0)
    out.insert(out.end(), buffer, buffer + n);
  return out;
}

std::vector<TimelineRow> xmpTimelineLooping(const std::vector<uint8_t>& bytes, int rate,
                                            int64_t frames, std::string* error) {
  std::vector<TimelineRow> rows;
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, const_cast<uint8_t*>(bytes.data()), long(bytes.size())) != 0) {
    if (error) *error = "libxmp: cannot load";
    xmp_free_context(ctx);
    return rows;
  }
  xmp_start_player(ctx, rate, XMP_FORMAT_MONO);
  // Each xmp_play_frame plays one tick; its information names the row that tick belongs to.
  int64_t position = 0;
  int lastOrder = -1, lastRow = -1;
  xmp_frame_info info;
  // Ends at the frame budget or when xmp_play_frame returns nonzero.
  while (position < frames && xmp_play_frame(ctx) == 0) {
    xmp_get_frame_info(ctx, &info);
    if (info.pos != lastOrder || info.row != lastRow) {
      rows.push_back({position, info.pos, info.row, info.bpm});
      lastOrder = info.pos;
      lastRow = info.row;
    }
    // buffer_size counts bytes, and a 16-bit mono frame is two bytes, so 1764 bytes advance by 882
    // frames. The row is logged before this addition, at the tick's first frame.
    position += info.buffer_size / 2;  // 16-bit mono
  }
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return rows;
}

std::vector<float> xmpRenderMono(const std::vector<uint8_t>& bytes, int rate, std::string* error) {
  xmp_context ctx = xmp_create_context();
  std::vector<float> out;
  if (xmp_load_module_from_memory(ctx, const_cast<uint8_t*>(bytes.data()), long(bytes.size())) != 0) {
    if (error) *error = "libxmp: cannot load";
    xmp_free_context(ctx);
    return out;
  }
  xmp_start_player(ctx, rate, XMP_FORMAT_MONO);
  xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
  int16_t buffer[4096];
  // A loop argument of 1 plays the song through once. Each sample is scaled by 1/32768 into [-1,
  // 1).
  while (xmp_play_buffer(ctx, buffer, sizeof buffer, 1) == 0)
    for (int16_t s : buffer) out.push_back(s / 32768.0f);
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return out;
}

// Returns "" when the timelines agree, otherwise one line describing the first mismatch.
std::string timelineDifference(const std::vector<TimelineRow>& played,
                               const std::vector<TimelineRow>& ref, int rate) {
  // libopenmpt's timeline sees a row only when the position changes, so a row played twice in a
  // row (a one-row pattern loop) is one entry there: compare it so.
  std::vector<TimelineRow> got;
  for (const TimelineRow& r : played)
    if (got.empty() || got.back().order != r.order || got.back().row != r.row) got.push_back(r);
  const size_t n = std::min(got.size(), ref.size());
  for (size_t i = 0; i < n; ++i) {
    // One tick is 2.5 * rate / tempo frames; for example, 44100 * 5 / (2 * 125) = 882.
    const int64_t tick = int64_t(rate) * 5 / (2 * ref[i].tempo);
    if (got[i].order != ref[i].order || got[i].row != ref[i].row || std::llabs(got[i].sample - ref[i].sample) > tick) {
      std::ostringstream s;
      s << "row " << i << ": order " << got[i].order << " row " << got[i].row << " at frame "
        << got[i].sample << ", libopenmpt order " << ref[i].order << " row " << ref[i].row
        << " at frame " << ref[i].sample << " (a tick is " << tick << " frames)";
      return s.str();
    }
  }
  if (got.size() != ref.size()) {
    std::ostringstream s;
    s << got.size() << " rows played, libopenmpt " << ref.size();
    const std::vector<TimelineRow>& longer = got.size() > ref.size() ? got : ref;
    // n is the shorter size, so longer[n] is the first row that only the longer timeline has.
    s << " (the longer goes on with order " << longer[n].order << " row " << longer[n].row << ")";
    return s.str();
  }
  return "";
}

// Each non-empty line must hold exactly three integers (sample, order, row); anything else returns
// false. Tempo is not read, and rows is appended to, not cleared.
bool parseTimeline(const std::string& text, std::vector<TimelineRow>& rows) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    TimelineRow r;
    std::string rest;
    if (!(fields >> r.sample >> r.order >> r.row) || (fields >> rest)) return false;
    rows.push_back(r);
  }
  return true;
}
