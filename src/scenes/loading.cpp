// Checked reading of the scenes' archive entries. Archives are outside input: anything missing,
// unreadable or too short for what a scene reads from it ends the program through the fatal exit
// with a message that names the entry and its archive.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scenes/scene_private.h"

namespace scenes {

namespace {

const char* archiveName(const Archive* archive) {
  return archive != nullptr && archive == stage.stripArchive ? "tavik2.dat" : "tavik1.dat";
}

EntryBuffer readEntry(Archive* archive, const char* name) {
  if (archive == nullptr || !archive->isOpen()) scene_fail("%s is not open", archiveName(archive));
  std::string why;
  EntryBuffer entry = archive->readEntry(name, &why);
  if (!entry) {
    if (archive->find(name) == nullptr) scene_fail("%s missing from %s", name, archiveName(archive));
    scene_fail("%s in %s cannot be read: %s", name, archiveName(archive), why.c_str());
  }
  return entry;
}

}  // namespace

void scene_fail(const char* format, ...) {
  static char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (stage.fatalExit != nullptr) stage.fatalExit(message);
  std::fprintf(stderr, "Error: %s\n", message);
  std::exit(255);
}

EntryBuffer scene_read_picture(Archive* archive, const char* name, PaletteUse use) {
  EntryBuffer entry = readEntry(archive, name);
  std::string why;
  if (!hsiCheck(entry.data(), entry.size(), &why))
    scene_fail("%s in %s is damaged: %s", name, archiveName(archive), why.c_str());
  if (use == PaletteUse::kRead && Image::fromHsi(entry.data()).paletteCount == 0)
    scene_fail("%s in %s has no palette", name, archiveName(archive));
  return entry;
}

EntryBuffer scene_read_strip(const char* name, int frames) {
  EntryBuffer entry = readEntry(stage.stripArchive, name);
  const size_t needed = size_t(frames) * kStripFrameBytes;
  if (entry.size() < needed) {
    scene_fail("%s in %s is too short: %zu bytes for %d frames of %d", name,
               archiveName(stage.stripArchive), entry.size(), frames, kStripFrameBytes);
  }
  return entry;
}

Image scene_make_layer(int width, int height, const char* what) {
  Image layer = Image::create(width, height, 1, 0xFFFF);
  if (layer.pixels == nullptr) scene_fail("out of memory for the %s", what);
  std::memset(layer.pixels, 0, size_t(width) * height);
  return layer;
}

void scene_check_table(const BlendTable& table, const char* what) {
  if (table.pixels == nullptr || table.palette == nullptr)
    scene_fail("out of memory for the %s", what);
}

void SceneLayers::releaseLayers() {
  stage.currentPalette = nullptr;
  Image::release(rowLayer);
  Image::release(columnLayer);
  Image::release(table);
}

void scene_require_text_pictures() {
  if (stage.textPictures == nullptr) scene_fail("the text pictures are not loaded");
  for (int k = 0; k < 7; ++k) {
    if (stage.textPictures[k].pixels == nullptr)
      scene_fail("text picture txt%d.raw is not loaded", k + 1);
  }
}

void scene_require_credits_picture() {
  if (stage.creditsPicture == nullptr || stage.creditsPicture->pixels == nullptr)
    scene_fail("the credits picture cred1.raw is not loaded");
}

}  // namespace scenes
