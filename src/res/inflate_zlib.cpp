// The entries' inflate through zlib's one-shot uncompress.
#include <zlib.h>

#include "res/inflate.h"

bool archiveInflate(uint8_t* out, size_t outSize, const uint8_t* in, size_t inSize,
                    std::string* why) {
  uLongf length = outSize;
  // zlib wants a non-null destination even for an empty entry; the entry's guard provides it.
  const int rc = uncompress(out, &length, in, uLong(inSize));
  if (rc != Z_OK || length != outSize) {
    if (why) *why = rc == Z_OK ? kInflateSizeDiffers : kInflateDamaged;
    return false;
  }
  return true;
}
