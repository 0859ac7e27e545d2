// gmconv: converts MOD, S3M and XM tracker modules into ".gm" module images.
//
// MOD becomes play mode 1, S3M play mode 2 and XM play mode 3. Every effect with a counterpart
// among the image's 34 command codes is converted; the others are dropped and listed in one
// warning line. Sample data becomes unsigned 8-bit mono (16-bit points rounded, stereo
// averaged), delta coded as the image stores it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Converts one module held in memory. Returns the image, or an empty vector when the input is
// damaged or unsupported; then *error (when given) holds one line saying why. *warnings (when
// given) receives "" or one line about what was dropped or repaired. Neither line carries a
// program name.
std::vector<uint8_t> gmconvConvert(const uint8_t* data, size_t size, std::string* warnings,
                                   std::string* error);

// True when the bytes look like a MOD, S3M or XM module (as opposed to a ".gm" image), by the
// same tests gmconvConvert uses to pick a reader.
bool gmconvIsTrackerModule(const uint8_t* data, size_t size);
