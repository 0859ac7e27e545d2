// datatool's commands and the few helpers they share. Each command is one function over its
// parsed arguments; main() holds the table that names them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CommandArgs {
  std::vector<std::string> positional;
  std::vector<std::string> flags;  // "--stored", "--force", ... as given
  bool has(const char* flag) const;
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

// Archives.
int datatool_pack(const CommandArgs& args);
int datatool_list(const CommandArgs& args);
int datatool_extract(const CommandArgs& args);
// Pictures.
int datatool_quantize(const CommandArgs& args);
int datatool_topng(const CommandArgs& args);
int datatool_frompng(const CommandArgs& args);
