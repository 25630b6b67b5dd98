// The buses a component announces to the host: audio buses with a speaker
// arrangement, event buses with a channel count, and a list per media type
// and direction. Names are kept in their UTF-16 form, cut to 127 units.
#pragma once

#include <memory>
#include <vector>

#include "framework/vst3/sdk/Vst3Processor.h"

namespace Vst3 {

// Number of speakers (set bits) of an arrangement.
int32 ChannelCountOf(SpeakerArrangement arrangement);

class Bus {
public:
  Bus(const char* name, MediaType mediaType, BusType busType, uint32 flags);
  virtual ~Bus() = default;
  // [main thread] the host's view of the bus.
  virtual void GetInfo(BusInfo& info, BusDirection direction) const;
  bool IsActive() const { return active; }
  void SetActive(bool state) { active = state; }

protected:
  virtual int32 ChannelCount() const = 0;
  String128 name{};
  MediaType mediaType;
  BusType busType;
  uint32 flags;
  bool active;
};

class AudioBus : public Bus {
public:
  AudioBus(const char* name, BusType busType, uint32 flags, SpeakerArrangement arrangement);
  SpeakerArrangement Arrangement() const { return arrangement; }
  void SetArrangement(SpeakerArrangement arr) { arrangement = arr; }

protected:
  int32 ChannelCount() const override { return ChannelCountOf(arrangement); }

private:
  SpeakerArrangement arrangement;
};

class EventBus : public Bus {
public:
  EventBus(const char* name, BusType busType, uint32 flags, int32 channelCount);

protected:
  int32 ChannelCount() const override { return channels; }

private:
  int32 channels;
};

class BusList {
public:
  BusList(MediaType type, BusDirection dir) : mediaType(type), direction(dir) {}
  // [main thread; allocates] appends, or replaces the bus at `index` when it exists.
  Bus* Add(std::unique_ptr<Bus> bus);
  void Replace(int32 index, std::unique_ptr<Bus> bus);
  int32 Count() const { return static_cast<int32>(buses.size()); }
  Bus* At(int32 index) const;
  void Clear() { buses.clear(); }
  MediaType Type() const { return mediaType; }
  BusDirection Direction() const { return direction; }

private:
  MediaType mediaType;
  BusDirection direction;
  std::vector<std::unique_ptr<Bus>> buses;
};

}  // namespace Vst3
