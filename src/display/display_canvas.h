// The web page's output (library `display_canvas`, in the browser's build only): the page's
// canvas, drawn by the page's script.
#pragma once

#include "display/display.h"

// Every picture and palette goes to the page, which shows it when the audio mixed so far has
// been heard (4:3, sharp scaling); the page's key presses are the "any key" (webKeyPressed).
// One for the process; it lives for the whole run.
DisplayOutput* displayOutputCanvas();
