/*
 * Keeps decoded bitmaps in a list searched linearly under one lock. Add searches again before it
 * appends, since another caller may have cached the same ID after Find missed.
 */
#include "editor/BitmapCache.h"

BitmapCache& BitmapCache::Instance() {
  static BitmapCache cache;
  return cache;
}

const MemBitmap* BitmapCache::Find(int resourceId) const {
  ScopedLock guard(lock);
  for (const Entry& e : entries)
    if (e.resourceId == resourceId) return e.pixels.get();
  return nullptr;
}

const MemBitmap* BitmapCache::Add(std::unique_ptr<MemBitmap> bitmap, int resourceId) {
  ScopedLock guard(lock);
  if (!bitmap) {
    for (const Entry& e : entries)
      if (e.resourceId == resourceId) return e.pixels.get();
    return nullptr;
  }
  ++adds;
  for (const Entry& e : entries)
    if (e.resourceId == resourceId) return e.pixels.get();
  // Pointers handed out earlier survive growth of the vector, because only the owning unique_ptr
  // moves.
  entries.push_back(Entry{resourceId, std::move(bitmap)});
  return entries.back().pixels.get();
}

int BitmapCache::AddCount() const {
  ScopedLock guard(lock);
  return adds;
}
