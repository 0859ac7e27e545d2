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

// The scenes read their archive entries through these helpers, which either return what was asked
// for or end the program through sceneFail, which never returns. readEntry turns any Archive
// failure into a message. sceneReadPicture and sceneReadStrip add checks of the picture format and
// the strip length. sceneMakeLayer and sceneCheckTable check allocations, and the sceneRequire
// helpers check pictures the stage must already hold. Messages name stage.stripArchive as
// "tavik2.dat" and any other archive as "tavik1.dat".
const char* archiveName(const Archive* archive) {
  return archive != nullptr && archive == stage.stripArchive ? "tavik2.dat" : "tavik1.dat";
}

EntryBuffer readEntry(Archive* archive, const char* name) {
  // sceneFail does not return, so the read below only runs on an open archive.
  if (archive == nullptr || !archive->isOpen()) sceneFail("%s is not open", archiveName(archive));
  std::string why;
  EntryBuffer entry = archive->readEntry(name, &why);
  if (!entry) {
    // find separates a name that is absent from an entry that exists but will not read (stored,
    // damaged or of the wrong size), so each gets its own message.
    if (archive->find(name) == nullptr) sceneFail("%s missing from %s", name, archiveName(archive));
    sceneFail("%s in %s cannot be read: %s", name, archiveName(archive), why.c_str());
  }
  return entry;
}

}  // namespace

void sceneFail(const char* format, ...) {
  // Static buffer; vsnprintf cuts the message to 511 characters plus the terminating zero.
  static char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // The stage's fatal exit, when set, gets the message first; should it return, the message goes
  // to stderr and the program exits with 255.
  if (stage.fatalExit != nullptr) stage.fatalExit(message);
  std::fprintf(stderr, "Error: %s\n", message);
  std::exit(255);
}

EntryBuffer sceneReadPicture(Archive* archive, const char* name, PaletteUse use) {
  EntryBuffer entry = readEntry(archive, name);
  std::string why;
  if (!hsiCheck(entry.data(), entry.size(), &why))
    sceneFail("%s in %s is damaged: %s", name, archiveName(archive), why.c_str());
  // hsiCheck has passed, so the header can be read; kRead also requires at least one palette
  // entry.
  if (use == PaletteUse::kRead && Image::fromHsi(entry.data()).paletteCount == 0)
    sceneFail("%s in %s has no palette", name, archiveName(archive));
  return entry;
}

EntryBuffer sceneReadStrip(const char* name, int frames) {
  EntryBuffer entry = readEntry(stage.stripArchive, name);
  // stripStep reads up to frame frameCount - 1, so the entry must hold frames whole frames; for
  // 120 frames, 120 * kStripFrameBytes bytes.
  const size_t needed = size_t(frames) * kStripFrameBytes;
  if (entry.size() < needed) {
    sceneFail("%s in %s is too short: %zu bytes for %d frames of %d", name,
               archiveName(stage.stripArchive), entry.size(), frames, kStripFrameBytes);
  }
  return entry;
}

Image sceneMakeLayer(int width, int height, const char* what) {
  Image layer = Image::create(width, height, 1, 0xFFFF);
  if (layer.pixels == nullptr) sceneFail("out of memory for the %s", what);
  std::memset(layer.pixels, 0, size_t(width) * height);
  return layer;
}

void sceneCheckTable(const BlendTable& table, const char* what) {
  if (table.pixels == nullptr || table.palette == nullptr)
    sceneFail("out of memory for the %s", what);
}

void SceneLayers::releaseLayers() {
  // Cleared before the table goes, since a scene points currentPalette at its table's palette
  // while it runs.
  stage.currentPalette = nullptr;
  Image::release(rowLayer);
  Image::release(columnLayer);
  Image::release(table);
}

void sceneRequireTextPictures() {
  if (stage.textPictures == nullptr) sceneFail("the text pictures are not loaded");
  // Seven pictures, matching textTrail's choice of (frameTick >> 2) % 7.
  for (int k = 0; k < 7; ++k) {
    if (stage.textPictures[k].pixels == nullptr)
      sceneFail("text picture txt%d.raw is not loaded", k + 1);
  }
}

void sceneRequireCreditsPicture() {
  if (stage.creditsPicture == nullptr || stage.creditsPicture->pixels == nullptr)
    sceneFail("the credits picture cred1.raw is not loaded");
}

}  // namespace scenes
