// Reads the screenshots back (indexed PNG files) for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IndexedPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;   // one index per pixel
  std::vector<uint8_t> palette;  // 8-bit R, G, B per entry
  std::string error;             // "" when read
};

IndexedPicture readIndexedPng(const std::string& path);
