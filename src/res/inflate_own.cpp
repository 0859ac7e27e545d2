// The entries' inflate through the reader's own decoder (builds without zlib).
#include "res/inflate.h"

bool archiveInflate(uint8_t* out, size_t outSize, const uint8_t* in, size_t inSize,
                    std::string* why) {
  std::string reason;
  if (inflateZlib(out, outSize, in, inSize, &reason)) return true;
  if (why) {
    // As zlib's uncompress: an intact stream that ends early is of a different size; one that
    // goes on past the buffer is damaged.
    *why = reason == kInflateShort ? kInflateSizeDiffers : kInflateDamaged;
  }
  return false;
}
