// datatool's commands and the few helpers they share. Each command is one function over its
// parsed arguments; main() holds the table that names them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct CommandArgs {
  std::vector<std::string> positional;
  std::vector<std::string> flags;                           // "--stored", "--force", ... as given
  std::vector<std::pair<std::string, std::string>> values;  // ("--sources", "DIR"), ...
  bool has(const char* flag) const;
  // The value given with a value flag, or null when the flag was not given.
  const std::string* value(const char* flag) const;
};

// Exit codes: 0 done, 1 failed on its input or output, 2 wrong usage.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Prints the one error line "datatool: MESSAGE" on stderr; returns kExitFailed.
int datatool_fail(const std::string& message);

// Whole file into `out`; false with a reason ("cannot read X: ...").
bool datatool_read_file(const std::string& path, std::vector<uint8_t>* out, std::string* why);
// Creates or replaces `path` with the bytes; false with a reason. A partly written file is removed.
bool datatool_write_file(const std::string& path, const uint8_t* data, size_t size,
                         std::string* why);
// True when `path` may be written: it does not exist yet, or --force was given. Otherwise prints
// the error line and returns false.
bool datatool_may_write(const std::string& path, const CommandArgs& args);
// The last path component ("dir/a.raw" -> "a.raw").
std::string datatool_base_name(const std::string& path);
// A palette size 1..256 from text; false when it is anything else.
bool datatool_parse_colours(const std::string& text, int* k);

// Conversions shared by the single-file commands and `build`.
struct PngImage;
// Writes a PNG as a picture file: palettised PNGs keep their indices and palette (padded with
// black to 256 entries), others are quantized to k colours. False with a reason.
bool datatool_picture_from_png(PngImage& png, int k, const std::string& out, std::string* why);
// An animation strip from a PNG: the file must be greyscale with 8-bit samples, 192 pixels wide
// and a whole number of 128-row frames high (exactly `frames` of them when frames > 0). Each
// frame becomes a zero 128-byte header followed by its 128 rows of 192 level bytes. `name`
// starts the reason when the shape is wrong.
bool datatool_strip_from_png(const PngImage& png, const std::string& name, int frames,
                             std::vector<uint8_t>* out, std::string* why);

// Archives.
int datatool_pack(const CommandArgs& args);
int datatool_list(const CommandArgs& args);
int datatool_extract(const CommandArgs& args);
// Pictures.
int datatool_quantize(const CommandArgs& args);
int datatool_topng(const CommandArgs& args);
int datatool_frompng(const CommandArgs& args);
int datatool_strip(const CommandArgs& args);
// Default content.
int datatool_build(const CommandArgs& args);
