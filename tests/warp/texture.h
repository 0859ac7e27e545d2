// Texture and destination pictures for the warp tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "image/image.h"

// An owning 1-byte Image from Image::create (zero guard on both sides), released on scope exit.
class Picture {
 public:
  Picture(int width, int height) : image_(Image::create(width, height, 1, 0)) {}
  ~Picture() { Image::release(image_); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  Image& image() { return image_; }
  uint8_t* pixels() { return image_.pixels; }
  int width() const { return image_.width; }
  int height() const { return image_.height; }
  size_t size() const { return static_cast<size_t>(image_.width) * image_.height; }
  uint8_t at(int x, int y) const { return image_.pixels[y * image_.width + x]; }
  std::vector<uint8_t> bytes() const { return {image_.pixels, image_.pixels + size()}; }

  // Every texel gets a value from 1 to 255 that differs from its neighbours across and down, so
  // a sample taken from the wrong texel, or from the zero guard, shows.
  void fillPattern() {
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x)
        image_.pixels[y * width() + x] = static_cast<uint8_t>(1 + (x * 7 + y * 31 + (x >> 3) * 5) % 255);
  }
  void fill(uint8_t value) {
    for (size_t i = 0; i < size(); ++i) image_.pixels[i] = value;
  }
  void fillRandom(std::mt19937& rng) {
    for (size_t i = 0; i < size(); ++i) image_.pixels[i] = static_cast<uint8_t>(1 + rng() % 255);
  }

 private:
  Image image_;
};

// A texture whose storage reaches exactly `margin` bytes beyond each side of its pixels and no
// further, so that AddressSanitizer reports any read beyond that margin. The margin is filled
// with non-zero bytes, the same on every run.
class TightTexture {
 public:
  TightTexture(int width, int height, size_t margin, std::mt19937& rng)
      : storage_(static_cast<size_t>(width) * height + 2 * margin) {
    for (auto& b : storage_) b = static_cast<uint8_t>(1 + rng() % 255);
    image_.width = static_cast<uint16_t>(width);
    image_.height = static_cast<uint16_t>(height);
    image_.bytesPerPixel = 1;
    image_.pixels = storage_.data() + margin;
  }
  const Image& image() const { return image_; }

 private:
  std::vector<uint8_t> storage_;
  Image image_{};
};
