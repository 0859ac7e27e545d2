// Random valid MOD, S3M and XM modules for differential tests against a reference player.
//
// Each module has a few patterns in a short order list, random samples (finetune, loops, 8 and
// 16 bits, c2spd, relative notes) and, in XM, instruments with volume and panning envelopes. Its
// cells hold random notes and every effect of the format with random arguments; breaks, jumps,
// pattern loops, pattern delays and speed and tempo changes come often enough that most modules
// take several turns. The same seed gives the same bytes on every platform (the generator is
// our own, no standard distribution is used).
#pragma once

#include <cstdint>
#include <vector>

enum class ModuleFormat { kMod, kS3m, kXm };

// "mod", "s3m" or "xm".
const char* moduleFormatName(ModuleFormat format);

// The module of this format for this seed.
std::vector<uint8_t> randomModuleBuild(ModuleFormat format, uint32_t seed);
