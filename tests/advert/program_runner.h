// Helpers for the tests that run the advert program: temporary folders, running a command,
// reading files and PNG pictures.
#pragma once

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace advert_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "advert-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

struct RunResult {
  int status = -1;  // exit status, or -1 if the command did not exit normally
  std::string out, err;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command line in dir, collecting standard output and standard error.
// The outputs go to a folder of this run's own, since parallel tests may share dir.
inline RunResult runIn(const std::string& dir, const std::string& command) {
  TempDir capture;
  const std::string out = (capture.path() / "stdout").string();
  const std::string err = (capture.path() / "stderr").string();
  const std::string line = "cd '" + dir + "' && " + command + " >'" + out + "' 2>'" + err + "'";
  const int rc = std::system(line.c_str());
  RunResult r;
  r.status = (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
  r.out = readFile(out);
  r.err = readFile(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

inline bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

struct Picture {
  int width = 0, height = 0;
  int colourType = -1;
  std::vector<uint8_t> pixels;  // one byte per pixel (palette index)
  std::vector<png_color> palette;
  std::string error;
};

inline Picture readPng(const std::string& path) {
  Picture pic;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    pic.error = image.message;
    return pic;
  }
  png_image_free(&image);
  // The simplified reader expands palettes; read the indices with the full interface.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    pic.error = "bad png";
    return pic;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  pic.width = static_cast<int>(png_get_image_width(png, info));
  pic.height = static_cast<int>(png_get_image_height(png, info));
  pic.colourType = png_get_color_type(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count)) pic.palette.assign(colours, colours + count);
  if (pic.colourType == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8) {
    pic.pixels.resize(static_cast<size_t>(pic.width) * pic.height);
    for (int y = 0; y < pic.height; ++y) png_read_row(png, pic.pixels.data() + static_cast<size_t>(y) * pic.width, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return pic;
}

}  // namespace advert_test
