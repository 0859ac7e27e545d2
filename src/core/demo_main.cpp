// demo: the show in a window, with its music on the system's audio output. Any argument opens
// the sound set-up dialog.
#include "core.h"
#include "soundkit/soundkit.h"

int main(int argc, char** argv) {
  soundUseSdl();
  ShowOptions options;
  return showMain(argc, argv, options);
}
