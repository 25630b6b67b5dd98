/*
 * Describes the plug-in's audio and event buses and keeps them in lists addressed by index. The
 * base class holds what both kinds share and fills the host's info record, while a list owns its
 * buses and hands out plain pointers to them.
 */
#include "framework/vst3/helpers/Buses.h"

#include "framework/vst3/helpers/Vst3Support.h"

namespace Vst3 {

int32 ChannelCountOf(SpeakerArrangement arrangement) {
  int32 count = 0;
  // Each step clears the lowest set bit, so the count is one per speaker: 0b1011 goes to 0b1010,
  // 0b1000 and 0, giving 3.
  for (; arrangement != 0; arrangement &= arrangement - 1) ++count;
  return count;
}

Bus::Bus(const char* text, MediaType type, BusType kind, uint32 busFlags)
    : mediaType(type), busType(kind), flags(busFlags), active((busFlags & BusInfo::kDefaultActive) != 0) {
  ToUtf16(text, name);
}

void Bus::GetInfo(BusInfo& info, BusDirection direction) const {
  info.mediaType = mediaType;
  info.direction = direction;
  info.channelCount = ChannelCount();
  for (int i = 0; i < 128; ++i) info.name[i] = name[i];
  info.busType = busType;
  info.flags = flags;
}

AudioBus::AudioBus(const char* text, BusType kind, uint32 busFlags, SpeakerArrangement arr)
    : Bus(text, kAudio, kind, busFlags), arrangement(arr) {}

EventBus::EventBus(const char* text, BusType kind, uint32 busFlags, int32 channelCount)
    : Bus(text, kEvent, kind, busFlags), channels(channelCount) {}

// The returned pointer survives later additions, since only the owning pointers move when the
// vector grows.
Bus* BusList::Add(std::unique_ptr<Bus> bus) {
  if (!bus) return nullptr;
  buses.push_back(std::move(bus));
  return buses.back().get();
}

void BusList::Replace(int32 index, std::unique_ptr<Bus> bus) {
  if (index < 0 || index >= Count() || !bus) return;
  // Destroys the old bus, so pointers to it obtained from Add or At become invalid.
  buses[static_cast<size_t>(index)] = std::move(bus);
}

Bus* BusList::At(int32 index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return buses[static_cast<size_t>(index)].get();
}

}  // namespace Vst3
