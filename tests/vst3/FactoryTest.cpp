// The module as a host first meets it: entry points, the factory and its class
// information, instance creation, several instances and repeated loading.
#include <cstring>
#include <thread>

#include "tests/vst3/ModuleFixture.h"

using namespace Vst3;
using namespace OruVst3Test;

namespace {

// The one class ID, F2AEE70D 00DE4F4E 5A656C71 6E336C33, in each platform's
// storage order; the Windows bytes are the ones projects saved there hold.
#if defined(_WIN32)
const unsigned char kClassId[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                    0x5A, 0x65, 0x6C, 0x71, 0x6E, 0x33, 0x6C, 0x33};
#else
// The ID is one 32-bit field, two 16-bit fields and eight single bytes. Here they are stored as
// written, F2 AE E7 0D first; the Windows order reverses each of the first three fields, giving 0D
// E7 AE F2, DE 00 and 4E 4F, and leaves the last eight bytes alone.
const unsigned char kClassId[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                    0x5A, 0x65, 0x6C, 0x71, 0x6E, 0x33, 0x6C, 0x33};
#endif

// Gives wide texts a form that compares directly with narrow literals and prints readably on
// failure.
std::string Text16(const char16* t) { return Host::ToString(t); }

}  // namespace

// Asks the three generations of the factory interface for the same class. Each fills its own
// structure, so a field changed in one form and not in another fails here.
TEST_F(ModuleTest, FactoryAnnouncesTheOneClassInEveryForm) {
  IPluginFactory* f = module->Factory();
  PFactoryInfo fi{};
  ASSERT_EQ(f->getFactoryInfo(&fi), kResultOk);
  EXPECT_STREQ(fi.vendor, "Pemberlix");
  EXPECT_STRNE(fi.url, "");
  EXPECT_STRNE(fi.email, "");
  EXPECT_EQ(fi.flags, 0x10);
  ASSERT_EQ(f->countClasses(), 1);

  PClassInfo c1{};
  ASSERT_EQ(f->getClassInfo(0, &c1), kResultOk);
  EXPECT_EQ(std::memcmp(c1.cid, kClassId, 16), 0);
  // The text hosts store in projects is the same from every module.
  EXPECT_EQ(Host::ClassIdText(c1.cid), "F2AEE70D00DE4F4E5A656C716E336C33");
  EXPECT_EQ(c1.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(c1.category, "Audio Module Class");
  EXPECT_STREQ(c1.name, "OruExpander");

  ASSERT_NE(module->Factory2(), nullptr);
  PClassInfo2 c2{};
  ASSERT_EQ(module->Factory2()->getClassInfo2(0, &c2), kResultOk);
  EXPECT_EQ(std::memcmp(c2.cid, kClassId, 16), 0);
  EXPECT_STREQ(c2.name, "OruExpander");
  EXPECT_EQ(c2.classFlags, 2u);
  EXPECT_STREQ(c2.subCategories, "Fx|Dynamics");
  EXPECT_STREQ(c2.vendor, "Pemberlix");
  EXPECT_STREQ(c2.version, "1.0.1");
  EXPECT_STREQ(c2.sdkVersion, "VST 3.6.0");

  ASSERT_NE(module->Factory3(), nullptr);
  PClassInfoW cw{};
  ASSERT_EQ(module->Factory3()->getClassInfoUnicode(0, &cw), kResultOk);
  EXPECT_EQ(std::memcmp(cw.cid, kClassId, 16), 0);
  EXPECT_EQ(cw.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(cw.category, "Audio Module Class");
  EXPECT_EQ(std::u16string(cw.name), u"OruExpander");
  EXPECT_EQ(cw.classFlags, 2u);
  EXPECT_STREQ(cw.subCategories, "Fx|Dynamics");
  EXPECT_EQ(std::u16string(cw.vendor), u"Pemberlix");
  EXPECT_EQ(std::u16string(cw.version), u"1.0.1");
  EXPECT_EQ(std::u16string(cw.sdkVersion), u"VST 3.6.0");

  // With one class, 1 and -1 are the nearest indices outside the range, and each generation has to
  // check them itself.
  EXPECT_NE(f->getClassInfo(1, &c1), kResultOk);
  EXPECT_NE(module->Factory2()->getClassInfo2(-1, &c2), kResultOk);
  EXPECT_NE(module->Factory3()->getClassInfoUnicode(1, &cw), kResultOk);
}

// The version is typed once, in project(... VERSION ...); the build hands it
// to this test, and every form of the class information must carry it.
TEST_F(ModuleTest, ClassVersionIsTheProjectVersion) {
  PClassInfo2 c2{};
  ASSERT_EQ(module->Factory2()->getClassInfo2(0, &c2), kResultOk);
  EXPECT_STREQ(c2.version, ORU_PROJECT_VERSION);
  PClassInfoW cw{};
  ASSERT_EQ(module->Factory3()->getClassInfoUnicode(0, &cw), kResultOk);
  EXPECT_EQ(Text16(cw.version), ORU_PROJECT_VERSION);
}

TEST_F(ModuleTest, GetPluginFactoryHandsOutOneSharedFactory) {
  void* symbol = module->Symbol("GetPluginFactory");
  ASSERT_NE(symbol, nullptr);
  GetFactoryProc get = nullptr;
  // Copies the pointer's bits, since a direct conversion from an object pointer to a function
  // pointer is only conditionally supported in C++.
  std::memcpy(&get, &symbol, sizeof get);
  // The count returned by addRef includes the new reference, so subtracting one gives the count
  // before this test; the release that follows restores it.
  const uint32 held = module->Factory()->addRef() - 1;
  module->Factory()->release();
  IPluginFactory* again = get();
  EXPECT_EQ(again, module->Factory());
  // The second call added one reference to the same object.
  EXPECT_EQ(again->addRef(), held + 2);
  again->release();
  EXPECT_EQ(again->release(), held);
  EXPECT_EQ(module->Factory()->countClasses(), 1);
}

TEST_F(ModuleTest, CreateInstanceRefusesUnknownClassesAndInterfaces) {
  char wrongClass[16];
  std::memcpy(wrongClass, kClassId, 16);
  // Turns the last byte from 0x33 into 0x32, so a comparison that stops before the end of the ID
  // would wrongly accept it.
  wrongClass[15] ^= 1;
  // Starts as a non-null value, so the null check proves that a refused call clears the output.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_NE(module->Factory()->createInstance(wrongClass, IComponent::kIid.Data(), &obj), kResultOk);
  EXPECT_EQ(obj, nullptr);

  const Uid unknown = MakeUid(1, 2, 3, 4);
  // Spoiled again, because the first refusal has already set it to null.
  obj = reinterpret_cast<void*>(1);
  // The class is right this time, so the result has to be the specific code for a missing
  // interface.
  EXPECT_EQ(module->Factory()->createInstance(reinterpret_cast<const char*>(kClassId), unknown.Data(), &obj),
            kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

TEST_F(ModuleTest, OneObjectAnswersEveryInterfaceOfASingleComponentEffect) {
  // Not initialised on purpose: the interfaces have to be there as soon as the object exists.
  auto plugin = module->CreatePlugin();
  ASSERT_TRUE(plugin);
  IComponent* c = plugin->Component();
  TUID controllerId{};
  // Failure here tells the host that there is no separate controller class to create, so it asks
  // the component for the interface instead.
  EXPECT_NE(c->getControllerClassId(controllerId), kResultOk);
  EXPECT_NE(plugin->Processor(), nullptr);
  EXPECT_NE(plugin->Controller2(), nullptr);
  EXPECT_NE(plugin->Units(), nullptr);
  EXPECT_NE(plugin->Connection(), nullptr);
  // The controller is the component itself, under its IEditController face.
  EXPECT_EQ(static_cast<void*>(plugin->Controller()), Vst3::QueryInterface<IEditController>(c));
  // Gives back the reference that QueryInterface added in the comparison above.
  plugin->Controller()->release();

  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(c->queryInterface(MakeUid(9, 9, 9, 9).Data(), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  // All faces share one count.
  const uint32 before = c->addRef();
  plugin->Units()->addRef();
  EXPECT_EQ(plugin->Processor()->release(), before);
  c->release();
}

TEST_F(ModuleTest, InitializeBuildsMonoBusesOnce) {
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  ASSERT_EQ(plugin->BusCount(kAudio, kInput), 1);
  ASSERT_EQ(plugin->BusCount(kAudio, kOutput), 1);
  EXPECT_EQ(plugin->BusCount(kEvent, kInput), 0);
  EXPECT_EQ(plugin->BusCount(kEvent, kOutput), 0);
  struct Want {
    BusDirection dir;
    const char* name;
  } wants[] = {{kInput, "Main Input"}, {kOutput, "Output"}};
  for (const Want& w : wants) {
    BusInfo info{};
    ASSERT_TRUE(plugin->BusInfo(kAudio, w.dir, 0, info));
    EXPECT_EQ(Text16(info.name), w.name);
    EXPECT_EQ(info.channelCount, 1);
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(info.flags, 1u);
    EXPECT_EQ(info.direction, w.dir);
    EXPECT_EQ(info.mediaType, kAudio);
  }
  BusInfo none{};
  EXPECT_FALSE(plugin->BusInfo(kAudio, kInput, 1, none));

  // A second initialize refuses and adds nothing.
  EXPECT_EQ(plugin->Component()->initialize(nullptr), kResultFalse);
  EXPECT_EQ(plugin->BusCount(kAudio, kInput), 1);
  EXPECT_EQ(plugin->ParameterCount(), 7);
}

TEST_F(ModuleTest, ProcessingSetupAcceptsOnlyWhatItCanRun) {
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  IAudioProcessor* p = plugin->Processor();
  EXPECT_EQ(plugin->SetBusArrangements({SpeakerArr::kStereo}, {SpeakerArr::kStereo}), kResultFalse);
  // Read after the refused stereo request, to show that the refusal left the mono arrangement in
  // place.
  SpeakerArrangement arr = 0;
  ASSERT_EQ(p->getBusArrangement(kInput, 0, arr), kResultOk);
  EXPECT_EQ(arr, SpeakerArr::kMono);
  EXPECT_EQ(plugin->SetBusArrangements({SpeakerArr::kMono}, {SpeakerArr::kMono}), kResultOk);
  // Both directions must be given; an empty input list is refused even though the output is
  // acceptable.
  EXPECT_EQ(plugin->SetBusArrangements({}, {SpeakerArr::kMono}), kResultFalse);

  EXPECT_EQ(p->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(p->canProcessSampleSize(kSample64), kResultTrue);
  EXPECT_EQ(p->canProcessSampleSize(2), kResultFalse);
  EXPECT_EQ(p->getLatencySamples(), 0u);
  EXPECT_EQ(p->getTailSamples(), 0u);

  EXPECT_EQ(plugin->Setup(48000.0, 512, 2), kResultFalse);
  // For an empty block or an unusable rate any failure code will do, so these compare against
  // success only.
  EXPECT_NE(plugin->Setup(48000.0, 0, 32), kResultOk);
  EXPECT_NE(plugin->Setup(0.0, 512, 32), kResultOk);
  EXPECT_NE(plugin->Setup(std::nan(""), 512, 32), kResultOk);
  // A valid set-up still succeeds after the refusals, so none of them leaves the plug-in stuck.
  EXPECT_EQ(plugin->Setup(48000.0, 512, 32), kResultOk);
}

TEST_F(ModuleTest, TwoInstancesKeepTheirOwnParametersAndSignalHistory) {
  auto a = ReadyPlugin(48000.0, 256, 64);
  auto b = ReadyPlugin(48000.0, 256, 64);
  ASSERT_TRUE(a && b);
  Host::ParameterChanges changes;
  changes.Add(2, 0, NormalizedOf(2, -30.0));
  const auto x = TestSignal(1500, 48000.0);
  const auto ya = Run<double>(*a, x, 256, &changes);
  // Runs after the other instance has processed the same signal with a lower threshold, so shared
  // parameters or shared history would show in this output.
  const auto yb = Run<double>(*b, x, 256);

  OruTest::ExpanderSettings thresholdDown;
  // Goes through the curve and back, so the reference gets the same rounding as the normalised
  // value sent to the module.
  thresholdDown.thresholdDb = PlainOf(2, NormalizedOf(2, -30.0));
  OruTest::ExpanderReference refA(thresholdDown, 48000.0);
  OruTest::ExpanderReference refB({}, 48000.0);
  ExpectMatches(ya, refA.Process(x), 64);
  ExpectMatches(yb, refB.Process(x), 64);
  EXPECT_NEAR(b->Normalized(2), 1.0, 1e-12);
}

TEST(ModuleLifetime, InstancesBuiltFromTwoThreadsAtOnceAllWork) {
  auto module = LoadModule();
  ASSERT_TRUE(module);
  const auto x = TestSignal(600, 44100.0);
  OruTest::ExpanderReference ref({}, 44100.0);
  const auto want = ref.Process(x);
  // Sized before the threads start and never resized. One worker fills slots 0 to 3 and the other
  // 4 to 7, so no two threads touch the same element and no lock is needed.
  std::vector<std::vector<double>> outputs(8);
  auto worker = [&](int first) {
    for (int i = first; i < first + 4; ++i) {
      auto plugin = module->CreatePlugin();
      // A failed creation leaves its slot empty, for the comparison on the main thread to deal
      // with.
      if (!plugin) continue;
      plugin->Initialize();
      plugin->SetBusArrangements({SpeakerArr::kMono}, {SpeakerArr::kMono});
      // Set-up has to come before activation, and activation before process.
      plugin->Setup(44100.0, 600, 64);
      plugin->SetActive(true);
      std::vector<std::vector<double>> out(1);
      plugin->Process({x}, out, 600);
      outputs[static_cast<size_t>(i)] = out[0];
    }
  };
  std::thread one(worker, 0);
  std::thread two(worker, 4);
  // Both joins must come before the outputs are read, and before the locals captured by reference
  // go out of scope.
  one.join();
  two.join();
  for (const auto& y : outputs) ExpectMatches(y, want, 64);
}

TEST(ModuleLifetime, LoadUseUnloadTwiceInARow) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Declared inside the loop, so the module goes away at the end of each round and the second
    // round starts with a fresh load.
    auto module = LoadModule();
    ASSERT_TRUE(module);
    EXPECT_TRUE(module->EntryResult());
    auto plugin = module->CreatePlugin();
    ASSERT_TRUE(plugin);
    ASSERT_EQ(plugin->Initialize(), kResultOk);
    ASSERT_EQ(plugin->Setup(44100.0, 128, 32), kResultOk);
    plugin->SetActive(true);
    std::vector<std::vector<float>> out(1);
    EXPECT_EQ(plugin->Process({std::vector<float>(128, 0.5f)}, out, 128), kResultOk);
    EXPECT_EQ(plugin->GetState(Host::StateSide::kController).size(), 44u);
    // The plug-in goes first, as its code lives in the module; the factory must still answer
    // afterwards.
    plugin.reset();
    EXPECT_EQ(module->Factory()->countClasses(), 1);
  }
}

TEST(ModuleLifetime, HostObjectsAreReleasedByTerminate) {
  auto module = LoadModule();
  ASSERT_TRUE(module);
  auto plugin = module->CreatePlugin();
  ASSERT_TRUE(plugin);
  ASSERT_EQ(plugin->Initialize(), kResultOk);
  // One reference is the host object's own, so anything above 1 is held by the plug-in.
  EXPECT_GT(plugin->Application().RefCount(), 1u);
  EXPECT_GT(plugin->Handler().RefCount(), 1u);
  plugin->Terminate();
  // Checked while the plug-in object still exists, so it is Terminate and not destruction that
  // gives the references back.
  EXPECT_EQ(plugin->Application().RefCount(), 1u);
  EXPECT_EQ(plugin->Handler().RefCount(), 1u);
}
