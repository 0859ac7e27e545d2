// gmconv IN OUT.gm [--force]: converts a MOD, S3M or XM module into a ".gm" module image.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gmconv_lib.h"
#include "tool_info.h"

namespace {

const ToolHelp kHelp = {
    "gmconv",
    "usage: gmconv [--force] IN.mod|IN.s3m|IN.xm OUT.gm\n",
    "Converts a MOD, S3M or XM module into the show's module image. An existing OUT.gm is kept\n"
    "unless --force is given; a failed conversion leaves no output behind. What cannot be\n"
    "converted exactly is named in one warning line.\n",
    "  --force, -f   replace an existing output\n"
    "  --help        this text\n"
    "  --version     version and commit\n",
    "  gmconv song.xm song.gm\n"
    "  gmconv --force tune.mod build/content/2b.gm\n",
    "  0  converted (perhaps with one warning line)\n"
    "  1  unreadable or unconvertible input, existing output, a failed write\n"
    "  2  wrong command line\n",
};

int fail(const std::string& message) {
  std::fprintf(stderr, "gmconv: %s\n", message.c_str());
  return 1;
}

bool readFile(const char* path, std::vector<uint8_t>& out, std::string& error) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    error = std::string("cannot open ") + path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) error = std::string("cannot read ") + path;
  return ok;
}

// Writes to a temporary file beside the output and renames it into place, so that a failed
// write never leaves half an image under the output's name. Without `force` an existing output
// is refused (checked again by the exclusive link at the end).
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes, bool force,
               std::string& error) {
  std::string temp = path + "." + std::to_string(getpid()) + ".part";
  FILE* f = std::fopen(temp.c_str(), "wbx");
  if (!f) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    std::remove(temp.c_str());
    error = "cannot write " + path;
    return false;
  }
  int err = 0;
  if (force) {
    if (std::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  } else if (link(temp.c_str(), path.c_str()) != 0) {  // fails if the output appeared meanwhile
    err = errno;
  }
  if (err != 0 || !force) std::remove(temp.c_str());
  if (err != 0)
    error = err == EEXIST ? path + " exists (use --force to overwrite)"
                          : "cannot write " + path + ": " + std::strerror(err);
  return err == 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool force = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--force" || a == "-f") force = true;
    else if (a == "--help" || a == "-h") {
      toolPrintHelp(kHelp);
      return 0;
    } else if (a == "--version") {
      toolPrintVersion("gmconv");
      return 0;
    } else if (a.size() > 1 && a[0] == '-') return toolWrongUsage(kHelp, "unknown option " + a);
    else paths.push_back(a);
  }
  if (paths.size() != 2)
    return toolWrongUsage(kHelp, paths.size() < 2 ? "needs an input and an output" : "more than two files");
  const std::string& out = paths[1];
  struct stat st;
  if (!force && stat(out.c_str(), &st) == 0) return fail(out + " exists (use --force to overwrite)");

  std::vector<uint8_t> input;
  std::string error;
  if (!readFile(paths[0].c_str(), input, error)) return fail(error);
  std::string warnings;
  std::vector<uint8_t> image = gmconvConvert(input.data(), input.size(), &warnings, &error);
  if (image.empty()) return fail(paths[0] + ": " + error);
  if (!writeFile(out, image, force, error)) return fail(error);
  // Only a run that wrote its image warns, so that a failure is always one line.
  if (!warnings.empty()) std::fprintf(stderr, "gmconv: warning: %s\n", warnings.c_str());
  return 0;
}
