// build: the default content from source files to the two archives.
//
//   OUTDIR/sources/   PNG pictures, greyscale strip PNGs and the music "2b.xm" (generated, or
//                     taken from --sources DIR, the remix path)
//   OUTDIR/entries/   what the show reads: pictures (.raw), strips (.dat) and "2b.gm"
//   OUTDIR/tavik1.dat pictures, palettes, text pictures, credits and the music
//   OUTDIR/tavik2.dat the three animation strips
//
// The archives hold only decoded pixels, palettes, strip levels and the module image, each as
// one zlib stream, so their bytes depend on the sources' content and not on how a PNG or XM
// file happens to be compressed. One progress line per step on stderr.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "content.h"
#include "gmconv_lib.h"
#include "musicgen.h"
#include "fileio/fileio.h"
#include "res/res.h"

namespace {

// The music source of a sources folder: the first of these that exists (gmconv reads all three).
const char* const kMusicSources[] = {"2b.xm", "2b.s3m", "2b.mod"};
constexpr const char* kMusicEntry = "2b.gm";

struct BuildPaths {
  std::string out;       // OUTDIR, ending in '/'
  std::string sources;   // folder the sources are read from, ending in '/'
  std::string entries;   // OUTDIR/entries/
  bool generate = true;  // sources are drawn and composed into OUTDIR/sources
  std::string music;     // file name of the music source inside `sources`
};

std::string withSlash(const std::string& dir) {
  return !dir.empty() && dir.back() == '/' ? dir : dir + "/";
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Creates a folder whose parent exists; an existing folder is fine.
bool makeDirectory(const std::string& path, std::string* why) {
  if (mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && isDirectory(path))) return true;
  *why = errno == EEXIST ? path + " exists and is not a directory"
                         : "cannot create " + path + ": " + std::strerror(errno);
  return false;
}

void progress(const std::string& line) {
  std::fprintf(stderr, "build: %s\n", line.c_str());
  std::fflush(stderr);
}

int countKind(ContentKind kind) {
  int n = 0;
  for (const ContentSource& s : content_sources()) n += s.kind == kind;
  return n;
}

// Every file a build would write, checked before anything is written: an existing one is
// replaced only with --force.
bool outputsMayBeWritten(const BuildPaths& paths, const CommandArgs& args) {
  std::vector<std::string> outputs = {paths.out + "tavik1.dat", paths.out + "tavik2.dat"};
  for (const ContentSource& s : content_sources()) {
    outputs.push_back(paths.entries + s.entry);
    if (paths.generate) outputs.push_back(paths.sources + s.file);
  }
  outputs.push_back(paths.entries + kMusicEntry);
  if (paths.generate) outputs.push_back(paths.sources + paths.music);
  for (const std::string& path : outputs)
    if (!datatool_may_write(path, args)) return false;
  return true;
}

// A user's sources folder must hold every source before anything is converted.
bool findUserSources(BuildPaths* paths, std::string* why) {
  if (!isDirectory(paths->sources)) {
    *why = "--sources " + paths->sources + ": not a directory";
    return false;
  }
  for (const ContentSource& s : content_sources())
    if (!exists(paths->sources + s.file)) {
      *why = paths->sources + s.file + ": missing (a sources folder holds every file that " +
             "\"datatool build\" writes into OUTDIR/sources)";
      return false;
    }
  for (const char* music : kMusicSources)
    if (exists(paths->sources + music)) {
      paths->music = music;
      return true;
    }
  *why = paths->sources + ": no music (2b.xm, 2b.s3m or 2b.mod)";
  return false;
}

bool generateSources(const BuildPaths& paths, std::string* why) {
  progress("drawing " + std::to_string(content_sources().size()) + " pictures and strips into " +
           paths.sources);
  if (!content_write_all(paths.sources, why)) return false;
  progress("composing the music into " + paths.sources + paths.music);
  return musicgen_write_xm(paths.sources + paths.music, why);
}

bool convertPictures(const BuildPaths& paths, std::string* why) {
  progress("converting " + std::to_string(countKind(ContentKind::Picture)) +
           " pictures (PNG -> .raw)");
  for (const ContentSource& s : content_sources()) {
    if (s.kind != ContentKind::Picture) continue;
    PngImage png;
    if (!pngRead(paths.sources + s.file, &png, why)) return false;
    if (!datatool_picture_from_png(png, 256, paths.entries + s.entry, why)) return false;
  }
  return true;
}

bool convertStrips(const BuildPaths& paths, std::string* why) {
  progress("converting " + std::to_string(countKind(ContentKind::Strip)) + " strips (PNG -> .dat)");
  for (const ContentSource& s : content_sources()) {
    if (s.kind != ContentKind::Strip) continue;
    const std::string in = paths.sources + s.file;
    PngImage png;
    std::vector<uint8_t> strip;
    if (!pngRead(in, &png, why)) return false;
    if (!datatool_strip_from_png(png, in, s.frames, &strip, why)) return false;
    if (!datatool_write_file(paths.entries + s.entry, strip.data(), strip.size(), why))
      return false;
  }
  return true;
}

bool convertMusic(const BuildPaths& paths, std::string* why) {
  const std::string in = paths.sources + paths.music;
  progress("converting " + paths.music + " -> " + kMusicEntry);
  std::vector<uint8_t> module;
  if (!datatool_read_file(in, &module, why)) return false;
  std::string warnings, error;
  const std::vector<uint8_t> image = gmconvConvert(module.data(), module.size(), &warnings, &error);
  if (image.empty()) {
    *why = in + ": " + error;
    return false;
  }
  if (!warnings.empty()) progress(paths.music + ": " + warnings);
  return datatool_write_file(paths.entries + kMusicEntry, image.data(), image.size(), why);
}

// Packs the given entries of OUTDIR/entries, each compressed, in the order given.
bool pack(const BuildPaths& paths, const std::string& archive,
          const std::vector<std::string>& entries, std::string* why) {
  progress("packing " + paths.out + archive + " (" + std::to_string(entries.size()) + " entries)");
  ArchiveWriter writer;
  std::vector<uint8_t> content;
  for (const std::string& name : entries) {
    if (!datatool_read_file(paths.entries + name, &content, why)) return false;
    if (!writer.add(name, content.data(), content.size(), true, why)) {
      *why = name + ": " + *why;
      return false;
    }
  }
  const std::vector<uint8_t> bytes = writer.bytes();
  return datatool_write_file(paths.out + archive, bytes.data(), bytes.size(), why);
}

std::vector<std::string> archiveEntries(int archive) {
  std::vector<std::string> names;
  for (const ContentSource& s : content_sources())
    if (s.archive == archive) names.push_back(s.entry);
  if (archive == 1) names.push_back(kMusicEntry);
  return names;
}

}  // namespace

int datatool_build(const CommandArgs& args) {
  if (args.positional[0].empty()) return datatool_fail("the output folder name is empty");
  BuildPaths paths;
  paths.out = withSlash(args.positional[0]);
  paths.entries = paths.out + "entries/";
  std::string why;
  if (const std::string* user = args.value("--sources")) {
    if (user->empty()) return datatool_fail("the --sources folder name is empty");
    paths.generate = false;
    paths.sources = withSlash(*user);
    if (!findUserSources(&paths, &why)) return datatool_fail(why);
  } else {
    paths.sources = paths.out + "sources/";
    paths.music = kMusicSources[0];
  }
  if (exists(args.positional[0]) && !isDirectory(args.positional[0]))
    return datatool_fail(args.positional[0] + " exists and is not a directory");
  if (!outputsMayBeWritten(paths, args)) return kExitFailed;

  const bool built =
      makeDirectory(paths.out, &why) && (!paths.generate || makeDirectory(paths.sources, &why)) &&
      makeDirectory(paths.entries, &why) && (!paths.generate || generateSources(paths, &why)) &&
      convertPictures(paths, &why) && convertStrips(paths, &why) && convertMusic(paths, &why) &&
      pack(paths, "tavik1.dat", archiveEntries(1), &why) &&
      pack(paths, "tavik2.dat", archiveEntries(2), &why);
  if (!built) return datatool_fail(why);
  progress("done");
  return 0;
}
