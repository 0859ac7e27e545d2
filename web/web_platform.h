// The page's program: what its display output and its main share. The show runs on the virtual
// clock, paced by the page's audio output: every retrace's audio is posted to the page as it is
// mixed, and every picture is stamped with the output frame at which its retrace falls, so that
// the page shows it when that frame is heard.
#pragma once

#include <cstdint>

// Output frames mixed so far: the stamp of the picture drawn now.
uint64_t webAudioFrames();

// The page's display: registers the canvas output (call before the show starts).
void webUseCanvas();
// Sends the last shown picture again, due at once (the first picture after a fast-forward,
// which the page dropped with the rest of the fast-forward's).
void webCanvasRepost();
