// The reference-counted base of every object the binding hands to a host.
// One atomic count per object; the object deletes itself when the last
// reference goes. Classes also answer a small run-time type test by name.
#pragma once

#include <atomic>

#include "framework/vst3/sdk/Vst3Base.h"

namespace Vst3 {

class FObject {
public:
  FObject() = default;
  FObject(const FObject&) = delete;
  FObject& operator=(const FObject&) = delete;
  virtual ~FObject() = default;

  // [any thread] the new count.
  uint32 AddRefObject() noexcept { return refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  // [any thread] the new count; deletes the object at 0.
  uint32 ReleaseObject() noexcept {
    const uint32 left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  uint32 RefCount() const noexcept { return refCount.load(std::memory_order_relaxed); }

  virtual const char* isA() const { return "FObject"; }
  // True for the class's own name and, with askBase, those of its bases.
  virtual bool isTypeOf(const char* name, bool askBase = true) const;

private:
  std::atomic<uint32> refCount{1};
};

}  // namespace Vst3

// Declares the FUnknown trio in a class that adds interface bases; the
// definitions forward the count to FObject.
#define ORU_FUNKNOWN_METHODS                                                             \
  Vst3::tresult ORU_VST3_CALL queryInterface(const Vst3::TUID iid, void** obj) override; \
  Vst3::uint32 ORU_VST3_CALL addRef() override { return AddRefObject(); }                \
  Vst3::uint32 ORU_VST3_CALL release() override { return ReleaseObject(); }
