// Plain value types shared by the editor model, its controls and the bitmap
// kit: rectangles in editor pixels, the flags of one mouse event, how a
// picture is composited, a decoded picture with its frame layout, and the
// text style a value entry would use.
#pragma once

#include <cstdint>

class MemBitmap;

// Editor pixels, origin top-left, y down; right and bottom lie one past the
// last pixel. All four at 0 is "empty"; a zero-width rectangle elsewhere is not.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  Rect() = default;
  Rect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

  bool Empty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }

  Rect Union(const Rect& b) const;
  // Deliberately lopsided: a rectangle whose right edge equals the other's
  // left edge meets it, one whose left edge equals the other's right does not.
  bool Meets(const Rect& b) const;
  // Empty when the two do not meet.
  Rect Intersect(const Rect& b) const;

  bool operator==(const Rect& b) const {
    return left == b.left && top == b.top && right == b.right && bottom == b.bottom;
  }
  bool operator!=(const Rect& b) const { return !(*this == b); }
};

struct MouseMods {
  bool left = false;
  bool right = false;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// The keys the windows hand to the editor; anything else stays with the host.
enum KeyCode : int32_t {
  KeySpace = 0,
  KeyUp = 1,
  KeyDown = 2,
  KeyLeft = 3,
  KeyRight = 4,
  KeyDigit0 = 5,    // to 14: '9'
  KeyLetterA = 15,  // to 40: 'Z'
  KeyPageUp = 41,
  KeyPageDown = 42,
  KeyHome = 43,
  KeyEnd = 44,
  KeyDelete = 45,
  KeyBackspace = 46,
  KeyReturn = 47,
  KeyEscape = 48
};

enum BlendMode : int32_t { BlendAlpha = 0, BlendCopy = 1, BlendAdd = 2, BlendDodge = 3 };

struct BlendSpec {
  int32_t mode = BlendAlpha;
  float weight = 1.0f;
};

// What a control keeps of a picture. The pixels belong to the bitmap cache.
struct BitmapRecord {
  const MemBitmap* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t frameCount = 1;
  bool framesHorizontal = false;
};

// 0xAARRGGBB, like the pixels.
struct Colour {
  uint8_t a = 255, r = 0, g = 0, b = 0;
};

enum TextAlign : int32_t { AlignNear = 0, AlignCentre = 1, AlignFar = 2 };
enum TextStyleFlags : int32_t { StyleNormal = 0, StyleBold = 1, StyleItalic = 2 };

struct TextStyle {
  char face[32] = "Verdana";
  int32_t size = 12;
  int32_t style = StyleNormal;
  int32_t align = AlignCentre;
  Colour colour{255, 0, 0, 0};
  Colour entryBackground{255, 255, 255, 255};
  Colour entryForeground{255, 0, 0, 0};
};
