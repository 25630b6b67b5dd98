// The bitmap kit's pixel storage: 32-bit pixels, rows top to bottom, bytes in
// memory order blue, green, red, alpha (little-endian 0xAARRGGBB), colour not
// premultiplied. Rows are padded to a multiple of 4 pixels, as DIB sections
// want them (a 43-pixel row takes 44 pixels).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Bitmap {
public:
  virtual ~Bitmap() = default;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  int Width() const { return width; }
  int Height() const { return height; }
  // Pixels per row, padded.
  int Span() const { return span; }
  uint8_t* Pixels() { return pixels; }
  const uint8_t* Pixels() const { return pixels; }
  uint8_t* Row(int y) { return pixels + static_cast<size_t>(y) * static_cast<size_t>(span) * 4; }
  const uint8_t* Row(int y) const { return pixels + static_cast<size_t>(y) * static_cast<size_t>(span) * 4; }
  uint8_t* PixelAt(int x, int y) { return Row(y) + static_cast<size_t>(x) * 4; }
  const uint8_t* PixelAt(int x, int y) const { return Row(y) + static_cast<size_t>(x) * 4; }

  static int PaddedSpan(int w) { return (w + 3) & ~3; }

protected:
  Bitmap() = default;
  // Takes w x h pixels at p, rows padded.
  void Adopt(uint8_t* p, int w, int h);
  // Zeroed pixels held in storage; an empty size leaves a 0 x 0 bitmap.
  void AllocateIn(std::vector<uint8_t>& storage, int w, int h);

  uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int span = 0;
};

// A bitmap in ordinary memory (decoded pictures). Starts all zero.
class MemBitmap : public Bitmap {
public:
  MemBitmap(int w, int h);

private:
  std::vector<uint8_t> storage;
};
