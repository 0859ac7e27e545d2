// Private to the archive reader: the inflate of an entry's zlib stream, from zlib (native builds)
// or from the reader's own decoder (builds without zlib), and that decoder itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The two reasons archiveInflate gives.
constexpr const char* kInflateSizeDiffers = "entry unpacks to a different size";
constexpr const char* kInflateDamaged = "damaged zlib data";

// Inflates the zlib stream in[0, inSize) into exactly outSize bytes at out. False with a reason
// when the stream is damaged, cut short, or unpacks to another size.
bool archiveInflate(uint8_t* out, size_t outSize, const uint8_t* in, size_t inSize,
                    std::string* why);

// The reader's own decoder: the same contract, the Adler-32 checked. An intact stream of fewer
// bytes than outSize fails with kInflateShort (zlib's uncompress succeeds on it with a shorter
// length); every other failure is damage.
constexpr const char* kInflateShort = "less data than the stated size";
bool inflateZlib(uint8_t* out, size_t outSize, const uint8_t* in, size_t inSize, std::string* why);
uint32_t adler32Of(const uint8_t* data, size_t size);
