// The binding inside the process, where a host cannot reach: edit gestures and
// the host menu as the editor triggers them, the floating-point mode around
// process, and exceptions thrown by plug-in hooks stopping at the boundary.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "editor/IEditor.h"
#include "editor/vst3/IVst3EditorView.h"
#include "plugin/OruExpander.h"
#include "tools/host/HostObjects.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
// Builds without SSE leave this undefined, which drops both the recording in the probe and the
// floating-point test.
#define ORU_TEST_MXCSR 1
#endif

using namespace Vst3;
using Host::HandlerCall;

namespace {

// An expander whose hooks can be told to throw, and which records the
// floating-point control word its block processing ran under.
class ProbeExpander : public OruExpander {
public:
  // Records the control word before the throw, so even a block that fails leaves its reading
  // behind.
  void ProcessBlock(double** in, double** out, int32_t frames) override {
#ifdef ORU_TEST_MXCSR
    blockCsr = _mm_getcsr();
#endif
    if (throwInBlock) throw std::runtime_error("block");
    OruExpander::ProcessBlock(in, out, frames);
  }
  void ParamChanged(int32_t index) override {
    if (throwInParamChanged) throw std::runtime_error("param");
    OruExpander::ParamChanged(index);
  }
  void ResetDsp() override {
    if (throwInReset) throw std::runtime_error("reset");
    OruExpander::ResetDsp();
  }
  // Throws bad_alloc where the other hooks throw runtime_error, so a boundary that caught just
  // runtime_error would let this one through.
  void ActiveChanged(bool) override {
    if (throwInActive) throw std::bad_alloc();
  }
  // Whether another thread could take the plug-in's lock right now.
  bool LockIsFree() {
    bool free = false;
    // The try is made from another thread because a re-entrant lock would admit the thread that
    // already holds it and hide a lock left held. The join comes before `free` is read, so the
    // plain bool needs no atomic.
    std::thread other([&] {
      free = PlugLock.TryLock();
      if (free) PlugLock.Unlock();
    });
    other.join();
    return free;
  }
  bool throwInBlock = false, throwInParamChanged = false, throwInReset = false, throwInActive = false;
  unsigned blockCsr = 0;
};

// One probe with a recording handler, released through its count as a host would.
class BindingTest : public ::testing::Test {
protected:
  void SetUp() override {
    plug = new ProbeExpander();
    ASSERT_EQ(plug->initialize(&app), kResultOk);
    plug->setComponentHandler(&handler);
  }
  // A count of 1 after the release is the fixture's own reference; a plug-in that kept the handler
  // or the context would show here as 2.
  void TearDown() override {
    plug->terminate();
    plug->release();
    EXPECT_EQ(handler.RefCount(), 1u);
    EXPECT_EQ(app.RefCount(), 1u);
  }
  // Runs one block of 64-bit samples in place: input and output share one bus over `buffer`, which
  // is refilled with 0.5 on each call. Call SetUpProcessing first, with a block at least as long
  // as `frames`. As `buffer` belongs to the fixture, two calls must not overlap.
  tresult Block(int frames, IParameterChanges* changes = nullptr) {
    buffer.assign(static_cast<size_t>(frames), 0.5);
    double* channels[] = {buffer.data()};
    AudioBusBuffers bus{1, 0, {}};
    bus.channelBuffers64 = channels;
    ProcessData data{};
    data.symbolicSampleSize = kSample64;
    data.numSamples = frames;
    data.numInputs = data.numOutputs = 1;
    data.inputs = data.outputs = &bus;
    data.inputParameterChanges = changes;
    return plug->process(data);
  }
  tresult SetUpProcessing(int block) {
    ProcessSetup setup{kRealtime, kSample64, block, 44100.0};
    return plug->setupProcessing(setup);
  }

  Host::HostApplication app;
  Host::ComponentHandler handler;
  ProbeExpander* plug = nullptr;
  std::vector<double> buffer;
};

}  // namespace

TEST_F(BindingTest, EditorGesturesReachTheComponentHandlerInOrder) {
  plug->BeginParamEdit(2);
  plug->SetParamFromEditor(2, 0.25);
  plug->SetParamFromEditor(2, 0.375);
  plug->EndParamEdit(2);
  // 0.25 and 0.375 have exact binary forms, so the call lists can be compared without a tolerance.
  const std::vector<HandlerCall> want = {{HandlerCall::kBeginEdit, 2},
                                         {HandlerCall::kPerformEdit, 2, 0.25},
                                         {HandlerCall::kPerformEdit, 2, 0.375},
                                         {HandlerCall::kEndEdit, 2}};
  EXPECT_EQ(handler.Calls(), want);
  EXPECT_DOUBLE_EQ(plug->getParamNormalized(2), 0.375);

  // Without a handler nothing is sent, and nothing fails.
  plug->setComponentHandler(nullptr);
  plug->BeginParamEdit(1);
  plug->SetParamFromEditor(1, 0.5);
  EXPECT_EQ(handler.Calls().size(), want.size());
  EXPECT_EQ(plug->beginEdit(1), kResultFalse);
}

TEST_F(BindingTest, HostMenuOpensForTheFirstViewAtTheEditorPosition) {
  plug->ShowHostParamMenu(3, 10, 20);  // no view yet: nothing
  EXPECT_TRUE(handler.Calls().empty());

  IPluginView* first = plug->createView("editor");
  IPluginView* second = plug->createView("editor");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(plug->ViewCount(), 2);
  plug->ShowHostParamMenu(3, 10, 20);
  const std::vector<HandlerCall> want = {{HandlerCall::kCreateContextMenu, 3},
                                         {HandlerCall::kMenuPopup, 3, 0.0, 0, 10, 20}};
  EXPECT_EQ(handler.Calls(), want);
  EXPECT_EQ(handler.LastMenuView(), first);

  handler.ClearCalls();
  // The handler now declines to offer a menu: the request is still recorded, but no popup may
  // follow it.
  handler.SetOffersMenu(false);
  plug->ShowHostParamMenu(4, 1, 1);
  EXPECT_EQ(handler.Calls(), (std::vector<HandlerCall>{{HandlerCall::kCreateContextMenu, 4}}));

  // Releasing a view takes it out of the plug-in's list, and the second view moves down to index
  // 0.
  first->release();
  EXPECT_EQ(plug->ViewCount(), 1);
  EXPECT_EQ(plug->ViewAt(0), static_cast<IVst3EditorView*>(second));
  second->release();
  EXPECT_EQ(plug->ViewCount(), 0);
}

TEST_F(BindingTest, ViewsAnswerWithTheEditorSizeAndOpenNoForeignWindow) {
  ASSERT_TRUE(plug->HasEditor());
  IPluginView* view = plug->createView("editor");
  ASSERT_NE(view, nullptr);
  // Starts with four values that differ from the expected ones, so a field that getSize left alone
  // would fail its check.
  ViewRect r{1, 2, 3, 4};
  EXPECT_EQ(view->getSize(&r), kResultTrue);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 369);
  EXPECT_EQ(r.bottom, 100);
#if defined(_WIN32)
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
#else
  // The headless editor supports no window type: attaching one is refused and opens nothing.
  for (const char* type : {kPlatformTypeHWND, kPlatformTypeX11EmbedWindowID, kPlatformTypeNSView})
    EXPECT_EQ(view->isPlatformTypeSupported(type), kResultFalse) << type;
  EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
  EXPECT_EQ(IEditor::Of(*plug)->WindowHandle(), nullptr);
  EXPECT_EQ(view->removed(), kResultTrue);
#endif
  EXPECT_EQ(view->getSize(nullptr), kResultFalse);
  view->release();
}

TEST_F(BindingTest, ResizeRequestsGoToTheFirstViewsFrame) {
  IPluginView* view = plug->createView("editor");
  ASSERT_NE(view, nullptr);
  plug->ResizeEditor(400, 120);  // no frame yet: nothing to ask
  Host::PlugFrame frame;
  view->setFrame(&frame);
  plug->ResizeEditor(400, 120);
  ASSERT_EQ(frame.Requests().size(), 1u);
  EXPECT_EQ(frame.Requests()[0].right, 400);
  EXPECT_EQ(frame.Requests()[0].bottom, 120);
  auto* ours = plug->ViewAt(0);
  // The request leaves the view waiting for the host's answer. The test then plays the host by
  // calling onSize with the same 400 by 120, which ends the wait.
  EXPECT_TRUE(ours->ExpectingResize());
  ViewRect applied{0, 0, 400, 120};
  EXPECT_EQ(view->onSize(&applied), kResultTrue);
  EXPECT_FALSE(ours->ExpectingResize());
  // `frame` is a local, so the view has to let go of it before the scope ends.
  view->setFrame(nullptr);
  view->release();
}

#ifdef ORU_TEST_MXCSR
TEST_F(BindingTest, ProcessFlushesDenormalsAndRestoresTheHostMode) {
  ASSERT_EQ(SetUpProcessing(64), kResultOk);
  // 0x8040 is flush-to-zero (0x8000) plus denormals-are-zero (0x0040). Both are cleared first, so
  // finding them set inside the block shows that process turned them on.
  const unsigned hostMode = _mm_getcsr() & ~0x8040u;
  _mm_setcsr(hostMode);
  ASSERT_EQ(Block(64), kResultOk);
  EXPECT_EQ(plug->blockCsr & 0x8040u, 0x8040u);
  // Compares the whole register, sticky exception flags included. Clearing the two bits again
  // would not be enough if the block had raised a new flag; the saved word has to come back.
  EXPECT_EQ(_mm_getcsr(), hostMode);
}
#endif

TEST_F(BindingTest, ExceptionsFromHooksStopAtTheBoundary) {
  ASSERT_EQ(SetUpProcessing(64), kResultOk);
  plug->throwInBlock = true;
  // process still reports success when the block hook throws, and the free lock shows that
  // unwinding released it.
  EXPECT_EQ(Block(64), kResultOk);
  EXPECT_TRUE(plug->LockIsFree());

  plug->throwInBlock = false;
  plug->throwInParamChanged = true;
  Host::ParameterChanges changes;
  changes.Add(0, 0, 0.5);
  EXPECT_EQ(Block(64, &changes), kResultOk);
  EXPECT_TRUE(plug->LockIsFree());
  // The parameter hook is still set to throw while this state is loaded. The stream is rewound so
  // that reading starts where writing did. The result of setState is left open; only the lock is
  // checked.
  Host::MemoryStream saved;
  ASSERT_EQ(plug->getState(&saved), kResultOk);
  saved.Rewind();
  plug->setState(&saved);
  EXPECT_TRUE(plug->LockIsFree());

  plug->throwInReset = true;
  // Unlike process, set-up and activation pass the failure on to the host as a result other than
  // kResultOk.
  EXPECT_NE(SetUpProcessing(128), kResultOk);
  EXPECT_TRUE(plug->LockIsFree());
  plug->throwInActive = true;
  EXPECT_NE(plug->setActive(1), kResultOk);

  // Once the hooks behave again, so does the plug-in.
  plug->throwInParamChanged = plug->throwInReset = plug->throwInActive = false;
  EXPECT_EQ(SetUpProcessing(128), kResultOk);
  EXPECT_EQ(Block(128), kResultOk);
}

TEST_F(BindingTest, LatencyChangesAreAnnouncedToTheHost) {
  plug->SetLatencySamples(32);
  EXPECT_EQ(plug->getLatencySamples(), 32u);
  ASSERT_FALSE(handler.Calls().empty());
  EXPECT_EQ(handler.Calls().back().kind, HandlerCall::kRestartComponent);
  EXPECT_EQ(handler.Calls().back().flags, kLatencyChanged);
}

TEST_F(BindingTest, ARepeatedInitializeIsRefusedYetNamesTheHost) {
  EXPECT_EQ(plug->GetHostCode(), kHostUnknown);
  Host::HostApplication reaper("REAPER");
  // The call is refused, yet the name of its context is read, which moves the host code from
  // unknown to a known one.
  EXPECT_EQ(plug->initialize(&reaper), kResultFalse);
  EXPECT_EQ(plug->GetHostCode(), kHostReaper);
  // The refused context is not kept.
  EXPECT_EQ(reaper.RefCount(), 1u);
}

// The host reads the bypass state on its main thread while blocks set it on
// the audio thread (a thread sanitizer build shows any unsynchronised access).
TEST_F(BindingTest, BypassStateReadWhileBlocksChangeIt) {
  ASSERT_EQ(SetUpProcessing(64), kResultOk);
  constexpr int kBlocks = 400;
  std::atomic<bool> done{false};
  std::thread audio([&] {
    for (int i = 0; i < kBlocks; ++i) {
      Host::ParameterChanges changes;
      // Even blocks switch the bypass on and odd ones switch it off. The last block has i = 399,
      // which is odd and writes 0.0; the final check relies on this, so kBlocks must stay even.
      changes.Add(BypassParamId, 0, i % 2 == 0 ? 1.0 : 0.0);
      Block(64, &changes);
    }
    done = true;
  });
  int odd = 0;
  while (!done) {
    const double v = plug->getParamNormalized(BypassParamId);
    // Counted here and checked once after the loop, so a broken run gives one failure and not a
    // flood.
    if (v != 0.0 && v != 1.0) ++odd;
  }
  // The join has to come before the final read and before TearDown, because the thread uses the
  // plug-in and the fixture's buffer.
  audio.join();
  EXPECT_EQ(odd, 0);
  EXPECT_EQ(plug->getParamNormalized(BypassParamId), 0.0);  // the last block switched it off
}

namespace {

// A bare plug-in that takes MIDI and records what reaches it.
class MidiProbe : public IVst3Plugin {
public:
  MidiProbe() : IVst3Plugin(0, "1-1", 0, "probe", "", "", 1, 1, 1, 0, true, false, 0) {}
  void HandleMidiMessage(const MidiMessage& m) override { received.push_back(m); }
  std::vector<MidiMessage> received;
};

}  // namespace

TEST(BindingMidi, NoteEventsBecomeMidiMessagesWithTheirOffsets) {
  auto* plug = new MidiProbe();
  ASSERT_EQ(plug->initialize(nullptr), kResultOk);
  EXPECT_EQ(plug->getBusCount(kEvent, kInput), 1);
  ProcessSetup setup{kRealtime, kSample32, 64, 44100.0};
  ASSERT_EQ(plug->setupProcessing(setup), kResultOk);

  Host::EventList events;
  Event on{};
  on.type = Event::kNoteOnEvent;
  on.sampleOffset = 5;
  on.noteOn.channel = 2;
  on.noteOn.pitch = 60;
  on.noteOn.velocity = 0.5f;
  Event off{};
  off.type = Event::kNoteOffEvent;
  off.sampleOffset = 40;
  off.noteOff.channel = 2;
  off.noteOff.pitch = 60;
  Event other{};
  // Neither a note-on nor a note-off. It sits between the two to show that skipping it does not
  // end the walk through the list.
  other.type = 7;
  events.addEvent(on);
  events.addEvent(other);
  events.addEvent(off);
  ProcessData data{};
  data.numSamples = 64;
  data.inputEvents = &events;
  EXPECT_EQ(plug->process(data), kResultOk);

  ASSERT_EQ(plug->received.size(), 2u);
  // The status byte joins the message kind and the channel: 0x90 with channel 2 gives 0x92 for the
  // note-on, and 0x80 gives 0x82 for the note-off.
  EXPECT_EQ(plug->received[0].status, 0x92);
  EXPECT_EQ(plug->received[0].data1, 60);
  // 0.5 * 127 is 63.5 and the fraction is dropped; rounding to nearest would give 64.
  EXPECT_EQ(plug->received[0].data2, 63);
  EXPECT_EQ(plug->received[0].offset, 5);
  EXPECT_EQ(plug->received[1].status, 0x82);
  EXPECT_EQ(plug->received[1].data2, 0);
  EXPECT_EQ(plug->received[1].offset, 40);
  plug->terminate();
  plug->release();
}

TEST(BindingLifecycle, InitializeWithoutAHostContextStillCountsOnce) {
  auto* plug = new OruExpander();
  ASSERT_EQ(plug->initialize(nullptr), kResultOk);
  // A second build of the buses and parameters would show in the counts below as 2 and 14.
  EXPECT_EQ(plug->initialize(nullptr), kResultFalse);
  EXPECT_EQ(plug->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(plug->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(plug->getParameterCount(), 7);
  // After terminate the next initialize builds everything again, once.
  ASSERT_EQ(plug->terminate(), kResultOk);
  ASSERT_EQ(plug->initialize(nullptr), kResultOk);
  EXPECT_EQ(plug->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(plug->getParameterCount(), 7);
  plug->terminate();
  plug->release();
}
