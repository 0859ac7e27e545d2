// demo: the show in a window, with its music on the system's audio output. Any argument opens
// the sound set-up dialog.
#include "core.h"
#include "display/display_sdl.h"
#include "sound.h"

int main(int argc, char** argv) {
  displayUseOutput(displayOutputSdl());
  soundUseSdl();
  ShowOptions options;
  return showMain(argc, argv, options);
}
