/*
 * Rectangle arithmetic in which the all-zero rectangle is neutral for Union and is what Intersect
 * gives without a meeting.
 */
#include "editor/EditorTypes.h"

#include <algorithm>

Rect Rect::Union(const Rect& b) const {
  if (Empty()) return b;
  if (b.Empty()) return *this;
  return Rect(std::min(left, b.left), std::min(top, b.top), std::max(right, b.right),
              std::max(bottom, b.bottom));
}

bool Rect::Meets(const Rect& b) const {
  return !Empty() && !b.Empty() && right >= b.left && left < b.right && bottom >= b.top && top < b.bottom;
}

Rect Rect::Intersect(const Rect& b) const {
  // Spans 0..10 and 10..20 meet, giving 10..10, which is not Empty().
  if (!Meets(b)) return Rect();
  return Rect(std::max(left, b.left), std::max(top, b.top), std::min(right, b.right),
              std::min(bottom, b.bottom));
}
