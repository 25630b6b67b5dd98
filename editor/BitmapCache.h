// The process-wide table of decoded pictures, keyed by resource ID, shared by
// every plug-in instance of the module. It has its own lock; find and add are
// each one locked step, so two instances built at once may both decode a
// picture, and the first one added wins. Entries live until the module is
// unloaded (the cache is a static object).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editor/bitmap/Bitmap.h"
#include "platform/RecursiveLock.h"

class BitmapCache {
public:
  static BitmapCache& Instance();

  // [any thread] The first bitmap added under resourceId, or nullptr.
  const MemBitmap* Find(int resourceId) const;
  // [any thread] Takes ownership; answers the entry now cached under
  // resourceId (an earlier one wins and the new bitmap is dropped). A null
  // bitmap is never cached.
  const MemBitmap* Add(std::unique_ptr<MemBitmap> bitmap, int resourceId);
  // [any thread] How many bitmaps were offered to Add, i.e. decoded.
  int AddCount() const;

private:
  struct Entry {
    int resourceId;
    std::unique_ptr<MemBitmap> pixels;
  };
  mutable RecursiveLock lock;
  std::vector<Entry> entries;
  int adds = 0;
};
