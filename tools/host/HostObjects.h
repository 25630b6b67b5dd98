// The host-side objects a test host hands to a plug-in: the host application
// (with a settable name), a component handler that records every call in
// order, a context-menu stand-in, a memory stream that can be told to fail,
// parameter-change queues, an event list and a plug frame. All are reference
// counted like any VST3 object; they may also live on the stack, since the
// plug-in's references always balance.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/vst3/sdk/Vst3.h"

namespace Host {

// Holds one reference to a VST3 object and releases it when it goes.
template <class T>
class Ref {
public:
  Ref() = default;
  // Takes over a reference the caller already owns.
  explicit Ref(T* adopted) : p(adopted) {}
  Ref(const Ref& o) : p(o.p) {
    if (p) p->addRef();
  }
  Ref(Ref&& o) noexcept : p(o.p) { o.p = nullptr; }
  Ref& operator=(Ref o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  ~Ref() {
    if (p) p->release();
  }
  T* get() const { return p; }
  T* operator->() const { return p; }
  T& operator*() const { return *p; }
  explicit operator bool() const { return p != nullptr; }
  void reset() { Ref().swap(*this); }
  void swap(Ref& o) noexcept { std::swap(p, o.p); }

private:
  T* p = nullptr;
};

// Asks for another interface of the same object; empty when it has none.
template <class T>
Ref<T> Query(Vst3::FUnknown* unknown) {
  return Ref<T>(Vst3::QueryInterface<T>(unknown));
}

// Reference counting for the host's own objects.
class RefCounted {
public:
  virtual ~RefCounted() = default;
  Vst3::uint32 AddRefObject() { return ++count; }
  Vst3::uint32 ReleaseObject() {
    const Vst3::uint32 left = --count;
    if (left == 0) delete this;
    return left;
  }
  Vst3::uint32 RefCount() const { return count.load(); }

private:
  std::atomic<Vst3::uint32> count{1};
};

#define ORU_HOST_REFCOUNT                                                 \
  Vst3::uint32 ORU_VST3_CALL addRef() override { return AddRefObject(); } \
  Vst3::uint32 ORU_VST3_CALL release() override { return ReleaseObject(); }

class HostApplication : public RefCounted, public Vst3::IHostApplication {
public:
  explicit HostApplication(std::string hostName = "OruHost") : name(std::move(hostName)) {}
  void SetName(std::string hostName) { name = std::move(hostName); }
  ORU_HOST_REFCOUNT
  Vst3::tresult ORU_VST3_CALL queryInterface(const Vst3::TUID iid, void** obj) override;
  Vst3::tresult ORU_VST3_CALL getName(Vst3::String128 out) override;
  Vst3::tresult ORU_VST3_CALL createInstance(Vst3::TUID cid, Vst3::TUID iid, void** obj) override;

private:
  std::string name;
};

// One call the plug-in made on the component handler or its context menu.
struct HandlerCall {
  enum Kind { kBeginEdit, kPerformEdit, kEndEdit, kRestartComponent, kCreateContextMenu, kMenuPopup };
  Kind kind;
  Vst3::ParamID id = 0;      // edits and menus
  double value = 0.0;        // performEdit
  Vst3::int32 flags = 0;     // restartComponent
  Vst3::int32 x = 0, y = 0;  // popup
  bool operator==(const HandlerCall& o) const {
    return kind == o.kind && id == o.id && value == o.value && flags == o.flags && x == o.x && y == o.y;
  }
};

// Whether every performEdit lies between beginEdit and endEdit of its own ID,
// no gesture begins inside another of the same ID or ends without beginning,
// and (unless allowOpen) none is left open. Empty when so; else the first fault.
std::string GestureFault(const std::vector<HandlerCall>& calls, bool allowOpen = false);

class ContextMenu;

class ComponentHandler : public RefCounted, public Vst3::IComponentHandler, public Vst3::IComponentHandler3 {
public:
  ORU_HOST_REFCOUNT
  Vst3::tresult ORU_VST3_CALL queryInterface(const Vst3::TUID iid, void** obj) override;
  Vst3::tresult ORU_VST3_CALL beginEdit(Vst3::ParamID id) override;
  Vst3::tresult ORU_VST3_CALL performEdit(Vst3::ParamID id, Vst3::ParamValue valueNormalized) override;
  Vst3::tresult ORU_VST3_CALL endEdit(Vst3::ParamID id) override;
  Vst3::tresult ORU_VST3_CALL restartComponent(Vst3::int32 flags) override;
  Vst3::IContextMenu* ORU_VST3_CALL createContextMenu(Vst3::IPluginView* plugView,
                                                      const Vst3::ParamID* paramID) override;

  // Every call so far, in order.
  const std::vector<HandlerCall>& Calls() const { return calls; }
  void ClearCalls() { calls.clear(); }
  // Whether createContextMenu offers a menu (true) or answers none.
  void SetOffersMenu(bool offers) { offersMenu = offers; }
  // The view the last context menu was asked for.
  Vst3::IPluginView* LastMenuView() const { return lastMenuView; }

private:
  friend class ContextMenu;
  std::vector<HandlerCall> calls;
  bool offersMenu = true;
  Vst3::IPluginView* lastMenuView = nullptr;
};

// A menu with no items of its own; popup is recorded in the handler's calls.
class ContextMenu : public RefCounted, public Vst3::IContextMenu {
public:
  ContextMenu(ComponentHandler* owner, Vst3::ParamID id);
  ~ContextMenu() override;
  ORU_HOST_REFCOUNT
  Vst3::tresult ORU_VST3_CALL queryInterface(const Vst3::TUID iid, void** obj) override;
  Vst3::int32 ORU_VST3_CALL getItemCount() override;
  Vst3::tresult ORU_VST3_CALL getItem(Vst3::int32 index, Vst3::IContextMenuItem& item,
                                      Vst3::IContextMenuTarget** target) override;
  Vst3::tresult ORU_VST3_CALL addItem(const Vst3::IContextMenuItem& item,
                                      Vst3::IContextMenuTarget* target) override;
  Vst3::tresult ORU_VST3_CALL removeItem(const Vst3::IContextMenuItem& item,
                                         Vst3::IContextMenuTarget* target) override;
  Vst3::tresult ORU_VST3_CALL popup(Vst3::UCoord x, Vst3::UCoord y) override;

private:
  ComponentHandler* handler;
  Vst3::ParamID param;
  std::vector<Vst3::IContextMenuItem> items;
};

// A stream over bytes in memory. It can be told to fail every read that
// reaches a given byte offset (the bytes before it are still delivered) and to
// fail every write.
class MemoryStream : public RefCounted, public Vst3::IBStream {
public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {}
  ORU_HOST_REFCOUNT
  Vst3::tresult ORU_VST3_CALL queryInterface(const Vst3::TUID iid, void** obj) override;
  Vst3::tresult ORU_VST3_CALL read(void* buffer, Vst3::int32 numBytes, Vst3::int32* numBytesRead) override;
  Vst3::tresult ORU_VST3_CALL write(void* buffer, Vst3::int32 numBytes,
                                    Vst3::int32* numBytesWritten) override;
  Vst3::tresult ORU_VST3_CALL seek(Vst3::int64 pos, Vst3::int32 mode, Vst3::int64* result) override;
  Vst3::tresult ORU_VST3_CALL tell(Vst3::int64* pos) override;

  // Reads touching byte `offset` or beyond fail; negative turns it off.
  void FailReadsAt(Vst3::int64 offset) { failReadsAt = offset; }
  void FailWrites(bool fail) { failWrites = fail; }
  const std::vector<std::uint8_t>& Bytes() const { return data; }
  Vst3::int64 Position() const { return position; }
  void Rewind() { position = 0; }

private:
  std::vector<std::uint8_t> data;
  Vst3::int64 position = 0;
  Vst3::int64 failReadsAt = -1;
  bool failWrites = false;
};

class ParamValueQueue : public RefCounted, public Vst3::IParamValueQueue {
public:
  explicit ParamValueQueue(Vst3::ParamID id) : param(id) {}
  ORU_HOST_REFCOUNT
  Vst3::tresult ORU_VST3_CALL queryInterface(const Vst3::TUID iid, void** obj) override;
  Vst3::ParamID ORU_VST3_CALL getParameterId() override { return param; }
  Vst3::int32 ORU_VST3_CALL getPointCount() override { return static_cast<Vst3::int32>(points.size()); }
  Vst3::tresult ORU_VST3_CALL getPoint(Vst3::int32 index, Vst3::int32& sampleOffset,
                                       Vst3::ParamValue& value) override;
  Vst3::tresult ORU_VST3_CALL addPoint(Vst3::int32 sampleOffset, Vst3::ParamValue value,
                                       Vst3::int32& index) override;
  // Number of getPoint calls the plug-in made.
  int Reads() const { return reads; }

private:
  Vst3::ParamID param;
  std::vector<std::pair<Vst3::int32, Vst3::ParamValue>> points;
  int reads = 0;
};

class ParameterChanges : public RefCounted, public Vst3::IParameterChanges {
public:
  ~ParameterChanges() override;
  ORU_HOST_REFCOUNT
  Vst3::tresult ORU_VST3_CALL queryInterface(const Vst3::TUID iid, void** obj) override;
  Vst3::int32 ORU_VST3_CALL getParameterCount() override { return static_cast<Vst3::int32>(queues.size()); }
  Vst3::IParamValueQueue* ORU_VST3_CALL getParameterData(Vst3::int32 index) override;
  Vst3::IParamValueQueue* ORU_VST3_CALL addParameterData(const Vst3::ParamID& id,
                                                         Vst3::int32& index) override;

  // Adds a point to the queue of `id` (the queue is created on first use).
  void Add(Vst3::ParamID id, Vst3::int32 sampleOffset, double value);
  ParamValueQueue* Queue(Vst3::int32 index) const;
  void Clear();

private:
  std::vector<ParamValueQueue*> queues;
};

class EventList : public RefCounted, public Vst3::IEventList {
public:
  ORU_HOST_REFCOUNT
  Vst3::tresult ORU_VST3_CALL queryInterface(const Vst3::TUID iid, void** obj) override;
  Vst3::int32 ORU_VST3_CALL getEventCount() override { return static_cast<Vst3::int32>(events.size()); }
  Vst3::tresult ORU_VST3_CALL getEvent(Vst3::int32 index, Vst3::Event& e) override;
  Vst3::tresult ORU_VST3_CALL addEvent(Vst3::Event& e) override;

private:
  std::vector<Vst3::Event> events;
};

class PlugFrame : public RefCounted, public Vst3::IPluginFrame {
public:
  ORU_HOST_REFCOUNT
  Vst3::tresult ORU_VST3_CALL queryInterface(const Vst3::TUID iid, void** obj) override;
  Vst3::tresult ORU_VST3_CALL resizeView(Vst3::IPluginView* view, Vst3::ViewRect* newSize) override;
  // Every resize request so far.
  const std::vector<Vst3::ViewRect>& Requests() const { return requests; }

private:
  std::vector<Vst3::ViewRect> requests;
};

#ifndef _WIN32
// The frame a Linux host hands to an editor view: a plug frame that is also
// the host's run loop. Descriptors and timers the plug-in registers are served
// by RunFor, a small poll loop on the caller's thread; a handler may
// unregister itself or others from inside its call.
class RunLoopFrame : public RefCounted, public Vst3::IPluginFrame, public Vst3::IRunLoop {
public:
  ~RunLoopFrame() override;
  ORU_HOST_REFCOUNT
  Vst3::tresult ORU_VST3_CALL queryInterface(const Vst3::TUID iid, void** obj) override;
  Vst3::tresult ORU_VST3_CALL resizeView(Vst3::IPluginView* view, Vst3::ViewRect* newSize) override;
  Vst3::tresult ORU_VST3_CALL registerEventHandler(Vst3::IEventHandler* handler, int fd) override;
  Vst3::tresult ORU_VST3_CALL unregisterEventHandler(Vst3::IEventHandler* handler) override;
  Vst3::tresult ORU_VST3_CALL registerTimer(Vst3::ITimerHandler* handler, Vst3::uint64 milliseconds) override;
  Vst3::tresult ORU_VST3_CALL unregisterTimer(Vst3::ITimerHandler* handler) override;

  // Serves ready descriptors and due timers for at least this long.
  void RunFor(int milliseconds);
  int HandlerCount() const { return static_cast<int>(handlers.size()); }
  int TimerCount() const { return static_cast<int>(timers.size()); }
  // Descriptor of event handler i.
  int HandlerFd(int i) const { return handlers[static_cast<size_t>(i)].fd; }
  // Interval of timer i in milliseconds.
  Vst3::uint64 TimerInterval(int i) const { return timers[static_cast<size_t>(i)].interval; }

private:
  struct Handler {
    Vst3::IEventHandler* handler;
    int fd;
  };
  struct Timer {
    Vst3::ITimerHandler* handler;
    Vst3::uint64 interval;
    Vst3::int64 due;
  };
  std::vector<Handler> handlers;
  std::vector<Timer> timers;
};
#endif

// UTF-16 field to std::string (one character per code unit's low byte).
std::string ToString(const Vst3::char16* text);
// std::string to a zero-terminated UTF-16 string.
std::u16string ToUtf16(const std::string& text);

}  // namespace Host
