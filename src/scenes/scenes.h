// Scenes: the eight scenes of the show and the image steps they share (echo blend, animation
// strips, text trail). Each scene is one operation taking a command: 1 load, 2 frame, 0 free,
// 100 variant (parade and text panorama only); any other command does nothing.
//
// The scenes read the program-wide state through `stage`, which the show's core fills before the
// first load and refreshes before every frame command. Dependencies point one way: the core knows
// the scenes, the scenes know only this record.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "res/res.h"
#include "warp/warp.h"

enum SceneCommand : unsigned {
  kSceneFree = 0,
  kSceneLoad = 1,
  kSceneFrame = 2,
  kSceneVariant = 100,
};

// Program-wide state shared between the core and the scenes.
struct SceneStage {
  // Set once by the core at start-up.
  Archive* pictureArchive = nullptr;   // "tavik1.dat"
  Archive* stripArchive = nullptr;     // "tavik2.dat"
  const Image* textPictures = nullptr; // 7 views, "txt1.raw" .. "txt7.raw"
  const Image* creditsPicture = nullptr;  // "cred1.raw"
  WarpGrid* grid1 = nullptr;
  WarpGrid* grid2 = nullptr;
  uint8_t* screen = nullptr;           // 320 x 200 bytes, given by the display
  // Never returns: prints "Error: ...", closes the sound kit and exits 255.
  void (*fatalExit)(const char* message) = nullptr;

  // Refreshed by the core before every frame command.
  uint32_t frameTick = 0;   // retraces counted since the timer started, sampled at frame start
  uint32_t musicPosition = 0;  // song position * 256 + row, as the frame loop read it this pass
  float logoZoom = 0.0f;    // value of the logoZoom ramp
  float lightOffset = 0.0f; // value of the lightOffset ramp

  // Written by the scenes: the 768-byte palette (8-bit R, G, B) the frame must be shown with, or
  // null between a scene's free (or variant) and its next frame.
  const uint8_t* currentPalette = nullptr;
};
extern SceneStage stage;

void sceneLogo(unsigned command);            // phase 1
void sceneParade(unsigned command);          // phases 2 and 5 (variant)
void sceneFigurePanorama(unsigned command);  // phase 3
void sceneCage(unsigned command);            // phase 4
void sceneTextPanorama(unsigned command);    // phases 6 and 7 (variant)
void sceneTextWall(unsigned command);        // phase 8
void sceneFigureText(unsigned command);      // phase 9
void sceneCredits(unsigned command);         // phase 10

// Shared steps.
// Word-wide echo: for each 32-bit little-endian word, D := ((D + k * S) mod 2^32) >> 1, then AND
// 0x7F7F7F7F. byteCount is a multiple of 4 (a last partial word is left alone); k is 2 or 4
// (any k gives the same formula). A byte sum of 256 or more carries into the
// next higher byte of its word; a carry out of the word's top byte is lost.
void echoBlend(uint8_t* dest, const uint8_t* source, int byteCount, uint32_t k);
// Plays frame (frameTick >> 2) mod frameCount of a strip into columns 16-207, rows 16-143 of a
// 224 x 160 canvas through the echo blend with k = 4.
void stripStep(Image& canvas, const uint8_t* strip, int frameCount);
// Echoes text picture (frameTick >> 2) mod 7, shaken sideways by 160 * sin(t * 0.5), into a
// 320 x 200 layer with k = 2. The window reads bytes 160 + s to 64159 + s of the picture's pixels
// (s from -160 to 160), up to 320 bytes past a 320 x 200 picture: the text pictures (and the
// credits picture, read as 64000 bytes) must be views over archive entries, whose zero guard
// (kEntryGuard) makes such reads yield 0.
void textTrail(Image& dest);
