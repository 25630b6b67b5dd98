// The audio half of a VST3 plug-in: IComponent, IAudioProcessor, the
// parameter-change and event queues a host hands to process(), and the
// records that cross with them. Record layouts are pinned per platform.
#pragma once

#include "framework/vst3/sdk/Vst3Base.h"

namespace Vst3 {

// Declares what a host uses to set up a plug-in's audio side and run it block by block. The usual
// order is bus arrangements and setupProcessing while inactive, then setActive, setProcessing and
// repeated process calls. Each process call gets one ProcessData, which points to the buffers,
// parameter queues, events and transport of that block. Sample offsets in queues and events count
// from the start of the block. The static_asserts at the end stop a build whose record layouts
// differ from the binary interface.
enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };

namespace SpeakerArr {
inline constexpr SpeakerArrangement kEmpty = 0;
// An arrangement has one bit per speaker, so its channel count is the number of set bits: 1 here,
// 2 for kStereo. Mono is its own bit 19, not the left speaker's bit 0.
inline constexpr SpeakerArrangement kMono = 0x80000;
inline constexpr SpeakerArrangement kStereo = 0x3;
}  // namespace SpeakerArr

struct BusInfo {
  // A request to the host, not the current state; the bus is switched by activateBus.
  enum BusFlags : uint32 { kDefaultActive = 1 };
  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  uint32 flags;
};

struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  // By convention -1 stands for all channels of the bus.
  int32 channel;
};

// SingleComponentEffect initializes this by position. Swapping the first two fields would still
// compile and pass the layout check below, but would exchange their values.
struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  // The upper limit for numSamples in later blocks, so buffers can be sized in setupProcessing and
  // process need not allocate.
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

struct AudioBusBuffers {
  int32 numChannels;
  // Bit n set means channel n is silent, so a silent stereo bus has 0x3. An output's buffer must
  // still be filled with zeros when its bit is set.
  uint64 silenceFlags;
  // Both members share one pointer; symbolicSampleSize in ProcessData tells which type it really
  // has.
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};

struct FrameRate {
  uint32 framesPerSecond;
  uint32 flags;
};

struct ProcessContext {
  // The first three bits are transport states, the others say which fields below hold usable
  // values. A state of 0x402 means playing with a valid tempo; the bar position must then not be
  // read.
  enum StatesAndFlags : uint32 {
    kPlaying = 1 << 1,
    kCycleActive = 1 << 2,
    kRecording = 1 << 3,
    kSystemTimeValid = 1 << 8,
    kProjectTimeMusicValid = 1 << 9,
    kTempoValid = 1 << 10,
    kBarPositionValid = 1 << 11,
    kCycleValid = 1 << 12,
    kTimeSigValid = 1 << 13,
    kSmpteValid = 1 << 14,
    kClockValid = 1 << 15,
    kContTimeValid = 1 << 17,
    kChordValid = 1 << 18
  };
  uint32 state;
  double sampleRate;
  // Has no validity bit, unlike systemTime or tempo.
  TSamples projectTimeSamples;
  int64 systemTime;
  TSamples continousTimeSamples;
  TQuarterNotes projectTimeMusic;
  TQuarterNotes barPositionMusic;
  TQuarterNotes cycleStartMusic;
  TQuarterNotes cycleEndMusic;
  double tempo;
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};

struct NoteOnEvent {
  int16 channel;
  int16 pitch;
  float tuning;
  float velocity;
  int32 length;
  int32 noteId;
};

// Not a shortened NoteOnEvent: after pitch the order differs, and noteId lies at byte 8 here but
// at byte 16 there. Reading one through the other mixes up velocity, tuning and ID.
struct NoteOffEvent {
  int16 channel;
  int16 pitch;
  float velocity;
  int32 noteId;
  float tuning;
};

// Only here to give the event union its published size and alignment.
struct DataEvent {
  uint32 size;
  uint32 type;
  const uint8* bytes;
};

// One record for different kinds of event. Check type before touching the union, and skip values
// other than the two named here, since the interface knows more kinds.
struct Event {
  enum EventTypes : uint16 { kNoteOnEvent = 0, kNoteOffEvent = 1 };
  int32 busIndex;
  int32 sampleOffset;
  TQuarterNotes ppqPosition;
  uint16 flags;
  uint16 type;
  union {
    NoteOnEvent noteOn;
    NoteOffEvent noteOff;
    DataEvent data;
  };
};

// The changes of one parameter within one block, as points in order of sampleOffset. Valid indexes
// run from 0 to getPointCount() - 1.
class IParamValueQueue : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
  virtual ParamID ORU_VST3_CALL getParameterId() = 0;
  virtual int32 ORU_VST3_CALL getPointCount() = 0;
  virtual tresult ORU_VST3_CALL getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
  virtual tresult ORU_VST3_CALL addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

protected:
  ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
  // Counts the queues, that is the parameters that changed in this block, not the parameters of
  // the plug-in as IEditController::getParameterCount does.
  virtual int32 ORU_VST3_CALL getParameterCount() = 0;
  // The index is a position in this list, not a ParamID. If only parameter 70 changed, its queue
  // is at index 0 and getParameterId answers 70.
  virtual IParamValueQueue* ORU_VST3_CALL getParameterData(int32 index) = 0;
  virtual IParamValueQueue* ORU_VST3_CALL addParameterData(const ParamID& id, int32& index) = 0;

protected:
  ~IParameterChanges() = default;
};

class IEventList : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
  virtual int32 ORU_VST3_CALL getEventCount() = 0;
  virtual tresult ORU_VST3_CALL getEvent(int32 index, Event& e) = 0;
  virtual tresult ORU_VST3_CALL addEvent(Event& e) = 0;

protected:
  ~IEventList() = default;
};

// Valid for the duration of one process call. The queue, event and context pointers can be null
// when the host has nothing to pass, so test each before use.
struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  // Can be 0 when a host only wants to deliver parameter changes; the audio buffers may then be
  // absent.
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

// Derives from IPluginBase, as IEditController does. A class with both has two FUnknown bases, so
// converting it to FUnknown* is ambiguous until one interface is chosen.
class IComponent : public IPluginBase {
public:
  static constexpr Uid kIid = MakeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
  virtual tresult ORU_VST3_CALL getControllerClassId(TUID classId) = 0;
  virtual tresult ORU_VST3_CALL setIoMode(IoMode mode) = 0;
  virtual int32 ORU_VST3_CALL getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult ORU_VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult ORU_VST3_CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult ORU_VST3_CALL activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  virtual tresult ORU_VST3_CALL setActive(TBool state) = 0;
  virtual tresult ORU_VST3_CALL setState(IBStream* state) = 0;
  virtual tresult ORU_VST3_CALL getState(IBStream* state) = 0;

protected:
  ~IComponent() = default;
};

class IAudioProcessor : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
  // The plug-in may refuse a proposal; the host then reads what is in force with
  // getBusArrangement.
  virtual tresult ORU_VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts) = 0;
  virtual tresult ORU_VST3_CALL getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
  // Yes is kResultTrue, which is 0, so the answer must not be tested as a boolean.
  virtual tresult ORU_VST3_CALL canProcessSampleSize(int32 symbolicSampleSize) = 0;
  // When this value changes, the host learns of it through restartComponent with kLatencyChanged.
  virtual uint32 ORU_VST3_CALL getLatencySamples() = 0;
  virtual tresult ORU_VST3_CALL setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult ORU_VST3_CALL setProcessing(TBool state) = 0;
  virtual tresult ORU_VST3_CALL process(ProcessData& data) = 0;
  // How long output goes on after the input falls silent: 0 for no tail, the largest uint32 for an
  // endless one.
  virtual uint32 ORU_VST3_CALL getTailSamples() = 0;

protected:
  ~IAudioProcessor() = default;
};

class IProcessContextRequirements : public FUnknown {
public:
  static constexpr Uid kIid = MakeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
  // Answers with a separate set of request bits, not with the bits of
  // ProcessContext::StatesAndFlags.
  virtual uint32 ORU_VST3_CALL getProcessContextRequirements() = 0;

protected:
  ~IProcessContextRequirements() = default;
};

// Sizes and offsets of the published headers; the second figure is 32-bit.
constexpr bool kIs64 = sizeof(void*) == 8;
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, channelCount) == 8 &&
                  offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
                  offsetof(BusInfo, flags) == 272,
              "BusInfo layout");
static_assert(sizeof(RoutingInfo) == 12 && offsetof(RoutingInfo, channel) == 8, "RoutingInfo layout");
// Three int32 end at byte 12 and the double needs a multiple of 8, so 4 bytes of padding put
// sampleRate at 16.
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
                  offsetof(ProcessSetup, sampleRate) == 16,
              "ProcessSetup layout");
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
                  offsetof(AudioBusBuffers, channelBuffers32) == 16,
              "AudioBusBuffers layout");
static_assert(sizeof(ProcessData) == (kIs64 ? 80 : 48), "ProcessData size");
// The five int32 end at byte 20. With 8-byte pointers 4 bytes of padding follow, giving 24 + 7 * 8
// = 80; with 4-byte pointers there is none, giving 20 + 7 * 4 = 48.
static_assert(offsetof(ProcessData, numOutputs) == 16 && offsetof(ProcessData, inputs) == (kIs64 ? 24 : 20) &&
                  offsetof(ProcessData, outputs) == (kIs64 ? 32 : 24) &&
                  offsetof(ProcessData, inputParameterChanges) == (kIs64 ? 40 : 28) &&
                  offsetof(ProcessData, outputParameterChanges) == (kIs64 ? 48 : 32) &&
                  offsetof(ProcessData, inputEvents) == (kIs64 ? 56 : 36) &&
                  offsetof(ProcessData, outputEvents) == (kIs64 ? 64 : 40) &&
                  offsetof(ProcessData, processContext) == (kIs64 ? 72 : 44),
              "ProcessData layout");
static_assert(sizeof(ProcessContext) == 112, "ProcessContext size");
static_assert(
    offsetof(ProcessContext, sampleRate) == 8 && offsetof(ProcessContext, projectTimeSamples) == 16 &&
        offsetof(ProcessContext, systemTime) == 24 && offsetof(ProcessContext, continousTimeSamples) == 32 &&
        offsetof(ProcessContext, projectTimeMusic) == 40 &&
        offsetof(ProcessContext, barPositionMusic) == 48 && offsetof(ProcessContext, cycleStartMusic) == 56 &&
        offsetof(ProcessContext, cycleEndMusic) == 64 && offsetof(ProcessContext, tempo) == 72 &&
        offsetof(ProcessContext, timeSigNumerator) == 80 &&
        offsetof(ProcessContext, timeSigDenominator) == 84 && offsetof(ProcessContext, chord) == 88 &&
        offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96 &&
        offsetof(ProcessContext, samplesToNextClock) == 104,
    "ProcessContext layout");
static_assert(sizeof(NoteOnEvent) == 20 && sizeof(NoteOffEvent) == 16, "note event sizes");
// The pointer in DataEvent aligns the union to 8 on 64-bit, moving it from 20 to 24 and rounding
// its 20 bytes up to 24, hence 48. Without DataEvent the record would be 40 there too.
static_assert(sizeof(Event) == (kIs64 ? 48 : 40) && offsetof(Event, ppqPosition) == 8 &&
                  offsetof(Event, flags) == 16 && offsetof(Event, type) == 18 &&
                  offsetof(Event, noteOn) == (kIs64 ? 24 : 20),
              "Event layout");

}  // namespace Vst3
