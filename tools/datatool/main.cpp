// datatool: builds and inspects archives and converts pictures. One line on stderr and a
// non-zero exit for every failure.
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "commands.h"
#include "tool_info.h"

namespace {

// One row of the dispatch table: main matches argv[1] against `name`, checks each option against
// `flags` and `valueFlags`, counts the positional arguments, then calls `run`.
struct Command {
  const char* name;
  const char* usage;       // arguments after the command name
  const char* flags;       // accepted flags, space separated
  const char* valueFlags;  // accepted flags that take the next argument as their value
  // Bounds on positional arguments only; flags and their values are not counted. kMany means no
  // upper bound.
  size_t minArgs;
  size_t maxArgs;
  int (*run)(const CommandArgs&);
  const char* help;
};

constexpr size_t kMany = SIZE_MAX;

// New commands (such as the default-content build) go into this table.
const Command kCommands[] = {
    {"pack", "OUT.dat [--stored] [--force] FILE...", "--stored --force", "", 2, kMany,
     datatool_pack,
     "pack files into an archive; entry names are the files' base names (12 characters at most)"},
    {"list", "ARCHIVE", "", "", 1, 1, datatool_list,
     "one line per entry: name, packed size, unpacked size, stored or zlib"},
    {"extract", "ARCHIVE NAME OUT [--force]", "--force", "", 3, 3, datatool_extract,
     "write one entry's content to a file"},
    {"quantize", "IN.raw OUT.raw K [--force]", "--force", "", 3, 3, datatool_quantize,
     "quantize an RGB picture to K colours (1..256)"},
    {"topng", "IN.raw OUT.png [--force]", "--force", "", 2, 2, datatool_topng,
     "convert a picture to PNG (palettised or RGB)"},
    {"frompng", "IN.png OUT.raw [K] [--force]", "--force", "", 2, 3, datatool_frompng,
     "convert a PNG to a picture: palettised PNGs keep their palette, others are quantized to K "
     "colours (default 256)"},
    {"strip", "IN.png OUT.dat [--force]", "--force", "", 2, 2, datatool_strip,
     "convert a greyscale PNG 192 wide and 128 rows per frame into an animation strip"},
    {"build", "OUTDIR [--sources DIR] [--force]", "--force", "--sources", 1, 1, datatool_build,
     "generate the default content into OUTDIR/sources (or take DIR's files), convert it and "
     "pack OUTDIR/tavik1.dat and OUTDIR/tavik2.dat"},
};

void printHelp() {
  std::printf(
      "usage: datatool COMMAND ARGS...\n"
      "\n"
      "Builds and inspects the show's archives and converts pictures and animation strips.\n"
      "\n"
      "commands:\n");
  // The command list is printed from kCommands, so it follows the table.
  for (const Command& c : kCommands)
    std::printf("  datatool %s %s\n      %s\n", c.name, c.usage, c.help);
  std::printf(
      "\n"
      "options:\n"
      "  --force        (pack, extract, quantize, topng, frompng, strip, build) replace outputs\n"
      "  --stored       (pack) store entries uncompressed\n"
      "  --sources DIR  (build) take the source pictures and music from DIR\n"
      "  --             (any command) the arguments after it are files, even if they start with -\n"
      "  --help         this text\n"
      "  --version      version and commit\n"
      "\n"
      "examples:\n"
      "  datatool list build/bin/tavik1.dat\n"
      "  datatool extract build/bin/tavik1.dat 2b.gm 2b.gm\n"
      "  datatool build out --sources my-sources\n"
      "\n"
      "exit status:\n"
      "  0  done\n"
      "  1  unreadable or damaged input, existing output without --force, a failed write\n"
      "  2  wrong command line (one line naming the fault and the usage)\n");
}

// One line: what is wrong, then the command's usage.
int usageError(const Command& c, const std::string& what = {}) {
  // With an empty `what` this prints "datatool: usage: ..."; otherwise, for example, "datatool:
  // unknown option -x; usage: ...". The temporary string lives until the end of the statement, so
  // its c_str stays valid during the call.
  std::fprintf(stderr, "datatool: %susage: datatool %s %s\n", what.empty() ? "" : (what + "; ").c_str(),
               c.name, c.usage);
  return kExitUsage;
}

// Both sides are padded with spaces so that only whole words match: the list "--stored --force"
// becomes " --stored --force ", which contains " --force " but not " --f ". An empty list matches
// no flag.
bool listed(const char* list, const std::string& flag) {
  const std::string spaced = std::string(" ") + list + " ";
  return spaced.find(" " + flag + " ") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "datatool: usage: datatool COMMAND ARGS... (datatool --help lists them)\n");
    return kExitUsage;
  }
  const std::string name = argv[1];
  // Help and version are recognised only in place of the command name.
  if (name == "--help" || name == "-h" || name == "help") {
    printHelp();
    return 0;
  }
  if (name == "--version") {
    toolPrintVersion("datatool");
    return 0;
  }
  // A lone "-" is not an option here; it falls through to the unknown-command message.
  if (name.size() > 1 && name[0] == '-') {
    std::fprintf(stderr, "datatool: unknown option %s; usage: datatool COMMAND ARGS... (datatool --help lists them)\n",
                 name.c_str());
    return kExitUsage;
  }
  const Command* command = nullptr;
  // There is no break, but the names in the table differ, so at most one row matches.
  for (const Command& c : kCommands)
    if (name == c.name) command = &c;
  if (!command) {
    std::fprintf(stderr, "datatool: unknown command \"%s\" (datatool --help lists them)\n",
                 name.c_str());
    return kExitUsage;
  }

  CommandArgs args;
  bool onlyPositional = false;
  // Before "--", any argument longer than one character that starts with '-' must be in this
  // command's lists; after "--", and for a lone "-", every argument is positional.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (!onlyPositional && a == "--") {
      onlyPositional = true;
    } else if (!onlyPositional && a.size() > 1 && a[0] == '-') {
      if (listed(command->valueFlags, a)) {
        // A value flag needs a following argument and may appear only once; a missing value or a
        // repeat gives the usage line.
        if (i + 1 >= argc || args.value(a.c_str())) return usageError(*command);
        // The value is taken as it stands, even if it begins with '-'.
        args.values.emplace_back(a, argv[++i]);
      } else if (listed(command->flags, a)) {
        args.flags.push_back(a);
      } else {
        return usageError(*command, "unknown option " + a);
      }
    } else {
      args.positional.push_back(a);
    }
  }
  // Checked after all arguments are read; for example, "extract a b" has 2 positional arguments
  // against a minimum of 3.
  if (args.positional.size() < command->minArgs || args.positional.size() > command->maxArgs)
    return usageError(*command);

  // A run function may throw: bad_alloc becomes "out of memory" and any other std::exception
  // becomes its message, both with kExitFailed. Other thrown types are not caught here.
  try {
    return command->run(args);
  } catch (const std::bad_alloc&) {
    return datatool_fail("out of memory");
  } catch (const std::exception& e) {
    return datatool_fail(e.what());
  }
}
