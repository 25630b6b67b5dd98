/*
 * Supplies the objects a plug-in expects from its host, such as a context, an edit handler,
 * streams, parameter and event lists, and view frames. Several of them record what the plug-in
 * does in plain vectors that a test can inspect afterwards, and the stream can be told to fail.
 * Lifetimes follow COM-style reference counting: a successful queryInterface adds a reference for
 * the caller, and objects that hold others release them when they are done. On platforms other
 * than Windows, one frame also runs a poll-based loop that calls handlers on the calling thread.
 * The lists are not locked, so calls from several threads must not overlap.
 */
#include "tools/host/HostObjects.h"

#include <algorithm>
#include <cstring>

#ifndef _WIN32
#include <poll.h>

#include <chrono>
#endif

using namespace Vst3;

namespace Host {
namespace {

// queryInterface for an object offering FUnknown and one interface I.
template <class I>
tresult QuerySingle(I* self, RefCounted* counted, const TUID iid, void** obj) {
  // self and counted are two views of the same object: the first is the interface pointer handed
  // out, the second is where its reference is counted.
  if (obj == nullptr) return kInvalidArgument;
  if (FUnknown::kIid.Matches(iid) || I::kIid.Matches(iid)) {
    *obj = self;
    counted->AddRefObject();
    return kResultOk;
  }
  *obj = nullptr;
  // The output was cleared first, so a caller that ignores the code finds null and not a stale
  // pointer.
  return kNoInterface;
}

}  // namespace

// Keeps only the low byte of each unit: U+0041 becomes 'A', but U+20AC becomes the byte 0xAC. This
// reverses ToUtf16 exactly for text without null bytes; other UTF-16 text loses information.
std::string ToString(const char16* text) {
  std::string out;
  if (text != nullptr)
    for (; *text != 0; ++text) out.push_back(static_cast<char>(*text & 0xFF));
  return out;
}

std::u16string ToUtf16(const std::string& text) {
  std::u16string out;
  // Going through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. Each
  // byte becomes one unit, so UTF-8 sequences are not decoded.
  for (char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

tresult HostApplication::queryInterface(const TUID iid, void** obj) {
  return QuerySingle<IHostApplication>(this, this, iid, obj);
}

tresult HostApplication::getName(String128 out) {
  if (out == nullptr) return kInvalidArgument;
  size_t i = 0;
  // Stops at 127 characters to leave room for the terminator in the 128-unit array; longer names
  // are cut.
  for (; i < 127 && i < name.size(); ++i) out[i] = static_cast<char16>(static_cast<unsigned char>(name[i]));
  out[i] = 0;
  return kResultOk;
}

// This host creates no objects for plug-ins; clearing the output keeps the refusal unambiguous.
tresult HostApplication::createInstance(TUID, TUID, void** obj) {
  if (obj != nullptr) *obj = nullptr;
  return kNotImplemented;
}

// The object has two interface bases, so each answer needs a cast to the right one. FUnknown is
// always answered through IComponentHandler, giving callers one stable identity pointer to
// compare.
tresult ComponentHandler::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (FUnknown::kIid.Matches(iid) || IComponentHandler::kIid.Matches(iid))
    *obj = static_cast<IComponentHandler*>(this);
  else if (IComponentHandler3::kIid.Matches(iid))
    *obj = static_cast<IComponentHandler3*>(this);
  else
    return kNoInterface;
  AddRefObject();
  return kResultOk;
}

tresult ComponentHandler::beginEdit(ParamID id) {
  // Edit calls are appended in arrival order, which is what GestureFault relies on to check their
  // pairing.
  calls.push_back({HandlerCall::kBeginEdit, id});
  return kResultOk;
}

tresult ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
  calls.push_back({HandlerCall::kPerformEdit, id, valueNormalized});
  return kResultOk;
}

tresult ComponentHandler::endEdit(ParamID id) {
  calls.push_back({HandlerCall::kEndEdit, id});
  return kResultOk;
}

tresult ComponentHandler::restartComponent(int32 flags) {
  HandlerCall call{HandlerCall::kRestartComponent};
  call.flags = flags;
  calls.push_back(call);
  return kResultOk;
}

IContextMenu* ComponentHandler::createContextMenu(IPluginView* plugView, const ParamID* paramID) {
  // A null paramID means the menu is not for a particular parameter; the log then shows
  // 0xFFFFFFFF.
  const ParamID id = paramID != nullptr ? *paramID : 0xFFFFFFFFu;
  calls.push_back({HandlerCall::kCreateContextMenu, id});
  lastMenuView = plugView;
  // The request has been logged by now, so a test sees it even when no menu is offered. A returned
  // menu belongs to the caller, who must release it.
  if (!offersMenu) return nullptr;
  return new ContextMenu(this, id);
}

// The menu holds a reference to the handler because popup writes into the handler's log, possibly
// after the plug-in has let the handler go.
ContextMenu::ContextMenu(ComponentHandler* owner, ParamID id) : handler(owner), param(id) {
  handler->AddRefObject();
}
ContextMenu::~ContextMenu() { handler->ReleaseObject(); }

tresult ContextMenu::queryInterface(const TUID iid, void** obj) {
  return QuerySingle<IContextMenu>(this, this, iid, obj);
}

int32 ContextMenu::getItemCount() { return static_cast<int32>(items.size()); }

tresult ContextMenu::getItem(int32 index, IContextMenuItem& item, IContextMenuTarget** target) {
  if (index < 0 || index >= getItemCount()) return kInvalidArgument;
  item = items[static_cast<size_t>(index)];
  // Targets given to addItem are not kept, so there is none to hand back.
  if (target != nullptr) *target = nullptr;
  return kResultOk;
}

tresult ContextMenu::addItem(const IContextMenuItem& item, IContextMenuTarget*) {
  items.push_back(item);
  return kResultOk;
}

// Items are matched by tag alone; if two share a tag, the one added first is removed.
tresult ContextMenu::removeItem(const IContextMenuItem& item, IContextMenuTarget*) {
  const auto it =
      std::find_if(items.begin(), items.end(), [&](const IContextMenuItem& i) { return i.tag == item.tag; });
  if (it == items.end()) return kResultFalse;
  items.erase(it);
  return kResultOk;
}

// Nothing is shown and no item is chosen: the call is logged with the menu's parameter and
// position, and returns at once.
tresult ContextMenu::popup(UCoord x, UCoord y) {
  HandlerCall call{HandlerCall::kMenuPopup, param};
  call.x = x;
  call.y = y;
  handler->calls.push_back(call);
  return kResultOk;
}

tresult MemoryStream::queryInterface(const TUID iid, void** obj) {
  return QuerySingle<IBStream>(this, this, iid, obj);
}

// Reading at the end is not an error: with 10 bytes and position 8, a request for 4 copies 2 and
// answers kResultOk, so callers must look at the count.
tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  if (numBytesRead != nullptr) *numBytesRead = 0;
  if (buffer == nullptr || numBytes < 0) return kInvalidArgument;
  const auto size = static_cast<int64>(data.size());
  // After a seek past the end, size - position is negative, and the clamp turns it into 0 bytes.
  int64 available = std::max<int64>(0, std::min<int64>(numBytes, size - position));
  bool fail = false;
  // A negative failReadsAt turns the simulated failure off. With failReadsAt 5, position 3 and a
  // request for 4, the range would reach 7, so at most 2 bytes are delivered and the answer is
  // kResultFalse.
  if (failReadsAt >= 0 && position + numBytes > failReadsAt) {
    available = std::max<int64>(0, std::min(available, failReadsAt - position));
    fail = true;
  }
  if (available > 0) std::memcpy(buffer, data.data() + position, static_cast<size_t>(available));
  position += available;
  if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(available);
  return fail ? kResultFalse : kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  if (numBytesWritten != nullptr) *numBytesWritten = 0;
  if (buffer == nullptr || numBytes < 0) return kInvalidArgument;
  if (failWrites) return kResultFalse;
  // Writing overwrites from the current position and grows the data only when needed. With 4 bytes
  // stored and position 6, writing 2 gives 8 bytes, the gap at 4 and 5 being zero.
  const auto end = static_cast<size_t>(position) + static_cast<size_t>(numBytes);
  if (data.size() < end) data.resize(end);
  std::memcpy(data.data() + position, buffer, static_cast<size_t>(numBytes));
  position = static_cast<int64>(end);
  if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
  return kResultOk;
}

// With 10 bytes, -3 from the end gives position 7. Positions past the end are accepted, those
// before the start are refused, and a refusal leaves the position as it was.
tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  int64 base = 0;
  if (mode == kIBSeekCur)
    base = position;
  else if (mode == kIBSeekEnd)
    base = static_cast<int64>(data.size());
  else if (mode != kIBSeekSet)
    return kInvalidArgument;
  if (base + pos < 0) return kInvalidArgument;
  position = base + pos;
  if (result != nullptr) *result = position;
  return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
  if (pos == nullptr) return kInvalidArgument;
  *pos = position;
  return kResultOk;
}

tresult ParamValueQueue::queryInterface(const TUID iid, void** obj) {
  return QuerySingle<IParamValueQueue>(this, this, iid, obj);
}

tresult ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
  // Counts each attempt, including those with a bad index, so a test can tell whether a plug-in
  // looked at the queue.
  ++reads;
  if (index < 0 || index >= getPointCount()) return kResultFalse;
  sampleOffset = points[static_cast<size_t>(index)].first;
  value = points[static_cast<size_t>(index)].second;
  return kResultOk;
}

// Points stay in the order they are added, without sorting or merging equal offsets, so the caller
// must add them in time order.
tresult ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
  points.emplace_back(sampleOffset, value);
  index = getPointCount() - 1;
  return kResultOk;
}

ParameterChanges::~ParameterChanges() { Clear(); }

tresult ParameterChanges::queryInterface(const TUID iid, void** obj) {
  return QuerySingle<IParameterChanges>(this, this, iid, obj);
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) { return Queue(index); }

// Keeps one queue per parameter: an ID already present gives back its existing queue and index.
// The pointer returned carries no extra reference, so it is good only until Clear unless the
// caller adds one.
IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
  for (size_t i = 0; i < queues.size(); ++i) {
    if (queues[i]->getParameterId() == id) {
      index = static_cast<int32>(i);
      return queues[i];
    }
  }
  queues.push_back(new ParamValueQueue(id));
  index = getParameterCount() - 1;
  return queues.back();
}

// Adding ID 7 at offset 0 and again at 64 gives one queue with two points.
void ParameterChanges::Add(ParamID id, int32 sampleOffset, double value) {
  int32 index = 0;
  int32 point = 0;
  addParameterData(id, index)->addPoint(sampleOffset, value, point);
}

ParamValueQueue* ParameterChanges::Queue(int32 index) const {
  if (index < 0 || index >= static_cast<int32>(queues.size())) return nullptr;
  return queues[static_cast<size_t>(index)];
}

void ParameterChanges::Clear() {
  // Drops the list's own reference; a queue that a plug-in still references survives until that is
  // released.
  for (ParamValueQueue* q : queues) q->release();
  queues.clear();
}

tresult EventList::queryInterface(const TUID iid, void** obj) {
  return QuerySingle<IEventList>(this, this, iid, obj);
}

tresult EventList::getEvent(int32 index, Event& e) {
  if (index < 0 || index >= getEventCount()) return kInvalidArgument;
  e = events[static_cast<size_t>(index)];
  return kResultOk;
}

tresult EventList::addEvent(Event& e) {
  events.push_back(e);
  return kResultOk;
}

tresult PlugFrame::queryInterface(const TUID iid, void** obj) {
  return QuerySingle<IPluginFrame>(this, this, iid, obj);
}

// Only notes the wanted size and accepts; the view is not told of a new size here, so that is left
// to whoever reads requests.
tresult PlugFrame::resizeView(IPluginView* view, ViewRect* newSize) {
  if (view == nullptr || newSize == nullptr) return kInvalidArgument;
  requests.push_back(*newSize);
  return kResultOk;
}

// Replays the log with a list of IDs whose gesture is open and describes the first break of the
// begin, perform, end order; empty text means none was found. Gestures of different IDs may
// overlap. Two beginEdit calls for ID 3 in a row give "beginEdit inside an open gesture (call 1,
// ID 3)".
std::string GestureFault(const std::vector<HandlerCall>& calls, bool allowOpen) {
  std::vector<Vst3::ParamID> open;
  for (size_t i = 0; i < calls.size(); ++i) {
    const HandlerCall& c = calls[i];
    const std::string at = " (call " + std::to_string(i) + ", ID " + std::to_string(c.id) + ")";
    const auto found = std::find(open.begin(), open.end(), c.id);
    switch (c.kind) {
      case HandlerCall::kBeginEdit:
        if (found != open.end()) return "beginEdit inside an open gesture" + at;
        open.push_back(c.id);
        break;
      case HandlerCall::kPerformEdit:
        if (found == open.end()) return "performEdit outside a gesture" + at;
        break;
      case HandlerCall::kEndEdit:
        if (found == open.end()) return "endEdit without beginEdit" + at;
        open.erase(found);
        break;
      // Restart and menu calls may come at any point, inside a gesture or not.
      default: break;
    }
  }
  // allowOpen suits a log taken in the middle of a drag. Otherwise the gesture opened earliest
  // among those left is named.
  if (!allowOpen && !open.empty()) return "gesture of ID " + std::to_string(open[0]) + " left open";
  return std::string();
}

#ifndef _WIN32

namespace {

// The steady clock never jumps when the system time is changed, so timers neither stall nor fire
// in a burst.
Vst3::int64 SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Gives back the references taken at registration for whatever the plug-in did not unregister.
RunLoopFrame::~RunLoopFrame() {
  for (const Handler& h : handlers) h.handler->release();
  for (const Timer& t : timers) t.handler->release();
}

Vst3::tresult RunLoopFrame::queryInterface(const Vst3::TUID iid, void** obj) {
  if (obj == nullptr) return Vst3::kInvalidArgument;
  *obj = nullptr;
  if (Vst3::FUnknown::kIid.Matches(iid) || Vst3::IPluginFrame::kIid.Matches(iid)) {
    *obj = static_cast<Vst3::IPluginFrame*>(this);
  } else if (Vst3::IRunLoop::kIid.Matches(iid)) {
    *obj = static_cast<Vst3::IRunLoop*>(this);
  } else {
    return Vst3::kNoInterface;
  }
  AddRefObject();
  return Vst3::kResultOk;
}

Vst3::tresult RunLoopFrame::resizeView(Vst3::IPluginView*, Vst3::ViewRect*) { return Vst3::kResultFalse; }

Vst3::tresult RunLoopFrame::registerEventHandler(Vst3::IEventHandler* handler, int fd) {
  if (handler == nullptr || fd < 0) return Vst3::kInvalidArgument;
  // The reference keeps the handler alive while registered. The descriptor stays the plug-in's: it
  // is watched here but not closed.
  handler->addRef();
  handlers.push_back({handler, fd});
  return Vst3::kResultOk;
}

Vst3::tresult RunLoopFrame::unregisterEventHandler(Vst3::IEventHandler* handler) {
  bool found = false;
  // Removes each registration of this handler, releasing one reference for each. Going backwards
  // means an erase shifts only entries already visited.
  for (size_t i = handlers.size(); i-- > 0;) {
    if (handlers[i].handler != handler) continue;
    handlers.erase(handlers.begin() + static_cast<std::ptrdiff_t>(i));
    handler->release();
    found = true;
  }
  return found ? Vst3::kResultOk : Vst3::kResultFalse;
}

Vst3::tresult RunLoopFrame::registerTimer(Vst3::ITimerHandler* handler, Vst3::uint64 milliseconds) {
  // A zero interval would be due on every pass and keep RunFor spinning.
  if (handler == nullptr || milliseconds == 0) return Vst3::kInvalidArgument;
  handler->addRef();
  // The first call comes one full interval after registration, not at once.
  timers.push_back({handler, milliseconds, SteadyMs() + static_cast<Vst3::int64>(milliseconds)});
  return Vst3::kResultOk;
}

Vst3::tresult RunLoopFrame::unregisterTimer(Vst3::ITimerHandler* handler) {
  bool found = false;
  for (size_t i = timers.size(); i-- > 0;) {
    if (timers[i].handler != handler) continue;
    timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(i));
    handler->release();
    found = true;
  }
  return found ? Vst3::kResultOk : Vst3::kResultFalse;
}

// Timers and descriptors are served only while this runs. The end time is checked between passes,
// so a slow handler can make it return late.
void RunLoopFrame::RunFor(int milliseconds) {
  const Vst3::int64 end = SteadyMs() + milliseconds;
  for (;;) {
    Vst3::int64 now = SteadyMs();
    if (now >= end) return;
    // Sleeps until the nearest timer or the end, whichever comes first, unless a descriptor
    // becomes ready.
    Vst3::int64 wake = end;
    for (const Timer& t : timers) wake = std::min(wake, t.due);
    std::vector<pollfd> fds;
    for (const Handler& h : handlers) fds.push_back({h.fd, POLLIN, 0});
    // The clamp is needed because poll takes a negative timeout as "wait for ever", and an overdue
    // timer would give one. With no descriptors this is a plain sleep.
    poll(fds.data(), static_cast<nfds_t>(fds.size()), static_cast<int>(std::max<Vst3::int64>(0, wake - now)));

    // Calls may change the lists: each entry is looked up again, and held
    // while it runs.
    for (const pollfd& p : fds) {
      // poll reports hang-ups and errors without being asked; passing them on lets the handler
      // notice a closed connection.
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      for (const Handler& h : handlers) {
        if (h.fd != p.fd) continue;
        Vst3::IEventHandler* handler = h.handler;
        handler->addRef();
        handler->onFDIsSet(p.fd);
        handler->release();
        // The callback may have changed handlers and invalidated this loop's iterators, so the
        // loop must not continue.
        break;
      }
    }
    now = SteadyMs();
    // Due handlers are collected before any is called, because onTimer may add or remove timers
    // while the list is being walked.
    std::vector<Vst3::ITimerHandler*> due;
    for (Timer& t : timers) {
      if (t.due > now) continue;
      t.due += static_cast<Vst3::int64>(t.interval);
      // With interval 10, due 100 and now 105, the next time is 110 and the rhythm is kept. If now
      // is 135, 110 is already past, so it becomes 145 and the missed ticks are dropped.
      if (t.due <= now) t.due = now + static_cast<Vst3::int64>(t.interval);  // fell behind
      due.push_back(t.handler);
    }
    for (Vst3::ITimerHandler* handler : due) {
      // An earlier callback may have unregistered and destroyed this handler, so its address is
      // only compared until it is found in the list.
      const bool stillThere =
          std::any_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; });
      if (!stillThere) continue;
      handler->addRef();
      handler->onTimer();
      handler->release();
    }
  }
}

#endif

}  // namespace Host
