// Private to the display library: what the DAC tells the presents about itself.
#pragma once

#include <cstdint>

#include "display/display.h"

// The DAC bytes and the number of data bytes written so far, in one step under the DAC's lock.
uint64_t dacCopyCounted(uint8_t* out768);
uint64_t dacWriteCount();
