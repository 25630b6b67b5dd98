// The processing pipeline with a reference-backed expander: planning checks,
// per-channel instances, block streaming, gain statistics and the plot; the
// noise floor, the gate's curve, plot and state record.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/AudioFile.h"
#include "cli/GateCurve.h"
#include "cli/NoiseFloor.h"
#include "cli/Plot.h"
#include "cli/Runner.h"
#include "cli/Signals.h"
#include "cli/TransferCurve.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/cli/ReferenceExpanderFactory.h"

using namespace OruCli;
using OruTest::Audio;
using OruTest::ScratchDir;

namespace {

// Runs small audio fixtures through planning and processing and compares the results with
// independently computed references. A typical runner test writes its inputs into a ScratchDir,
// turns command-line arguments into tasks with OptionsFor and PlanTasks, and hands those tasks to
// ProcessFile or ProcessAll together with a GateSetup and the EffectiveState for it. The factory
// passed in decides which expander does the work, so tests can swap in counting, failing or
// pass-through ones. The curve, noise floor, plot and state tests skip the pipeline and call their
// subject directly with values that can be worked out by hand.
Options OptionsFor(std::vector<std::string> args) { return ParseArguments(args); }

// The same five values appear as literals, in this order, wherever a test builds an
// ExpanderReference to check processed audio. Changing one here means changing those too, or the
// sample comparisons fail.
InstanceSetup GateSetup(int block) {
  InstanceSetup s;
  s.params = {{kAttack, 2.0}, {kRelease, 40.0}, {kThreshold, -30.0}, {kSlope, 8.0}, {kSoftness, -1.0}};
  s.block = block;
  return s;
}

// Reference instances that count how many are alive at once (the most seen
// in `most`); each takes `prepareMs` to set up, so that files overlap in time.
struct CountingFactory : OruTest::ReferenceExpanderFactory {
  // Instances keep a reference to this factory and update its counters when they are created and
  // destroyed, so the factory must outlive each of them.
  explicit CountingFactory(int ms) : prepareMs(ms) {}
  std::unique_ptr<MonoExpander> Create() override {
    struct Slow : OruTest::ReferenceMonoExpander {
      explicit Slow(CountingFactory& f) : owner(f) {
        // The increment returns the new count atomically, so two workers creating instances
        // together get different numbers.
        const int now = ++owner.live;
        // Raises `most` to `now` without a lock. A failed exchange reloads `seen`, so the loop
        // ends either when this thread stores its count or when another has stored one at least as
        // high. With now = 3 and most = 2 it stores 3; if another thread gets 4 in first, it
        // stops.
        for (int seen = owner.most.load(); now > seen && !owner.most.compare_exchange_weak(seen, now);) {
        }
      }
      ~Slow() override { --owner.live; }
      void Prepare(double rate, int maxBlock, bool dp) override {
        // The wait happens while the instance already counts as live, which makes overlapping
        // files show up in `most`.
        std::this_thread::sleep_for(std::chrono::milliseconds(owner.prepareMs));
        ReferenceMonoExpander::Prepare(rate, maxBlock, dp);
      }
      CountingFactory& owner;
    };
    return std::make_unique<Slow>(*this);
  }
  const int prepareMs;
  // Atomic because workers on different threads create and destroy instances at the same time.
  std::atomic<int> live{0}, most{0};
};

}  // namespace

TEST(CliRunner, EachChannelRunsThroughItsOwnInstanceAcrossBlocks) {
  ScratchDir dir;
  Audio in{44100, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, {}};
  SpeechLikeShape shape;
  shape.sampleRate = 44100;
  shape.seconds = 1.0;
  in.channels.push_back(SpeechLike(shape));
  // At -45 dB the tone sits 15 dB under the -30 threshold, so it is reduced strongly while the
  // speech channel is mostly a separate case; swapped or shared instances would show up as wrong
  // samples.
  in.channels.push_back(Tone(44100, 1.0, 440.0, -45.0));  // mostly below the threshold
  OruTest::WriteAudio(dir / "in.wav", in);

  const InstanceSetup setup = GateSetup(300);  // 300 does not divide the length
  OruTest::ReferenceExpanderFactory factory;
  const auto tasks = PlanTasks(OptionsFor({dir / "in.wav", "-o", dir / "out.wav"}));
  ASSERT_EQ(tasks.size(), 1u);
  std::atomic<std::int64_t> done{0};
  // The state must come from the same setup that is passed alongside it;
  // AFailedFileLeavesNoPartialOutput breaks that pairing on purpose.
  const FileReport r = ProcessFile(tasks[0], setup, EffectiveState(factory, setup), false, factory, done);
  ASSERT_TRUE(r.done) << r.error;
  // Progress counts frames, not samples: two channels of 44100 samples add up to 44100, not 88200.
  EXPECT_EQ(done.load(), 44100);

  const Audio out = OruTest::ReadAudio(dir / "out.wav");
  ASSERT_EQ(out.channels.size(), 2u);
  EXPECT_EQ(out.format, in.format);
  for (std::size_t c = 0; c < 2; ++c) {
    // A fresh reference for each channel, because it carries smoothing state from sample to sample
    // just as an instance does.
    OruTest::ExpanderReference ref({2.0, 40.0, -30.0, 8.0, -1.0}, 44100);
    const auto expected = ref.Process(in.channels[c]);
    ASSERT_EQ(out.channels[c].size(), expected.size());
    // Exact equality is possible only because input and output are both 64-bit float WAV, so no
    // rounding happens in the files. It also shows that splitting into blocks changes nothing.
    for (std::size_t k = 0; k < expected.size(); ++k)
      ASSERT_EQ(out.channels[c][k], expected[k]) << "channel " << c << " sample " << k;
  }
  // The quiet tone is pushed down hard; both channels count.
  double change = 0.0;
  ASSERT_TRUE(r.stats.LevelChangeDb(change));
  EXPECT_LT(change, -0.1);
  EXPECT_GT(r.stats.Percentile95Db(), 40.0);
  // List includes hidden names, so a temporary file left behind would fail this.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

TEST(CliRunner, PlanningRefusesBeforeAnythingIsWritten) {
  ScratchDir dir;
  Audio a{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {std::vector<double>(100, 0.1)}};
  OruTest::WriteAudio(dir / "a.wav", a);
  ::mkdir((dir / "sub").c_str(), 0777);
  OruTest::WriteAudio(dir / "sub/a.wav", a);
  // Not audio at all: the cases need only a path that is already occupied.
  std::ofstream(dir / "taken.wav") << "x";
  // The link has a different name but leads to a.wav, so comparing path strings alone would not
  // catch an output that overwrites its input.
  ASSERT_EQ(::symlink((dir / "a.wav").c_str(), (dir / "alias.wav").c_str()), 0);
  OruTest::WriteAudio(dir / "a.flac",
                      Audio{48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {std::vector<double>(100, 0.1)}});

  // Each case pairs a command line with the full expected message. Where -f is given, the refusal
  // must hold even though replacing files is allowed.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{dir / "a.wav", "-o", dir / "taken.wav"},
       dir / "taken.wav: already exists (use --force to replace it)"},
      {{dir / "a.wav", "-o", dir / "a.wav", "-f"}, dir / "a.wav: would replace its own input"},
      {{dir / "a.wav", dir / "sub/a.wav", "-o", dir / "outdir"},
       dir / "outdir/a.wav: would be written from both " + (dir / "a.wav") + " and " + (dir / "sub/a.wav") +
           " (see --keep-folders and --name)"},
      {{dir / "a.wav", dir / "a.wav", "-o", dir / "taken.wav"},
       dir / "taken.wav: is not a folder (several inputs are written into a folder)"},
      {{dir / "a.wav", "-o", dir / "b.wav", "--plot", dir / "taken.wav"},
       dir / "taken.wav: already exists (use --force to replace it)"},
      {{dir / "a.wav", "-o", dir / "b.flac", "--subtype", "float"},
       dir / "b.flac: cannot write 32-bit float in FLAC with 1 channel(s) at 48000 Hz"},
      // A plot never replaces an input, --force or not.
      {{dir / "a.wav", "-o", dir / "b.wav", "--plot", dir / "a.wav", "-f"},
       dir / "a.wav: would replace the input " + (dir / "a.wav")},
      // Other spellings of the same files.
      {{dir / "a.wav", "-o", dir / "b.wav", "--plot", dir.path + "/./b.wav", "-f"},
       dir.path + "/./b.wav: would be both the output and the plot of " + (dir / "a.wav")},
      {{dir / "a.wav", "-o", dir.path + "/sub/../a.wav", "-f"},
       dir.path + "/sub/../a.wav: would replace its own input"},
      {{dir / "a.wav", "-o", dir / "alias.wav", "-f"}, dir / "alias.wav: would replace its own input"},
      {{dir / "a.wav", dir / "a.flac", "-o", dir.path, "-f"},
       dir.path + "/a.wav: would replace its own input"},
      // Same stem, different containers: one plot name for both.
      {{dir / "a.wav", dir / "a.flac", "-o", dir / "outdir", "--plot", dir / "p.svg"},
       dir / "p-a.svg: would be written from both " + (dir / "a.wav") + " and " + (dir / "a.flac")},
  };
  for (const auto& c : cases) {
    try {
      PlanTasks(OptionsFor(c.args));
      // Reached only if planning did not throw; it records a failure and lets the remaining cases
      // run.
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const std::exception& e) {
      // One side is a std::string, so this compares the text and not the pointers.
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // After all refusals the folder holds just what the test put there: no outdir, no b.wav, and
  // taken.wav still in place.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.flac", "a.wav", "alias.wav", "sub", "taken.wav"}));

  // Into a folder: names kept, the extension follows a changed container, one plot per input.
  OruTest::WriteAudio(dir / "sub/c.wav", a);
  const auto tasks = PlanTasks(OptionsFor(
      {dir / "a.wav", dir / "sub/c.wav", "-o", dir / "out", "--format", "flac", "--plot", dir / "p.svg"}));
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].output, dir / "out/a.flac");
  EXPECT_EQ(tasks[1].output, dir / "out/c.flac");
  EXPECT_EQ(tasks[0].plot, dir / "p-a.svg");
  EXPECT_EQ(tasks[1].plot, dir / "p-c.svg");
  // Only the container changes to FLAC; the 16-bit subtype is carried over from the input.
  EXPECT_EQ(tasks[0].format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  // A successful plan does not create the output folder either.
  EXPECT_FALSE(PathExists(dir / "out"));
}

TEST(CliRunner, SeveralFilesInParallelEachWithItsPlot) {
  ScratchDir dir;
  std::vector<std::string> args;
  for (int i = 0; i < 5; ++i) {
    SpeechLikeShape shape;
    shape.seconds = 0.5;
    // A different seed for each file gives different material, so results mixed up between workers
    // would not match their reference.
    shape.seed = static_cast<std::uint32_t>(i + 1);
    OruTest::WriteAudio(dir / ("f" + std::to_string(i) + ".wav"),
                        Audio{48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {SpeechLike(shape)}});
    args.push_back(dir / ("f" + std::to_string(i) + ".wav"));
  }
  ::mkdir((dir / "out").c_str(), 0777);
  // Outputs and plots share one folder, which lets a single listing at the end catch leftovers of
  // both kinds.
  args.insert(args.end(), {"-o", dir / "out", "--plot", dir / "out/plot.svg"});
  const auto tasks = PlanTasks(OptionsFor(args));
  OruTest::ReferenceExpanderFactory factory;
  const InstanceSetup setup = GateSetup(512);
  // Five files on three workers, so at least one worker has to process more than one file.
  const auto reports = ProcessAll(tasks, setup, EffectiveState(factory, setup), false, factory, 3, nullptr);
  ASSERT_EQ(reports.size(), 5u);
  for (const auto& r : reports) {
    ASSERT_TRUE(r.done) << r.error;
    // Same material as a direct run: parallel workers share nothing.
    const Audio in = OruTest::ReadAudio(r.task.input), out = OruTest::ReadAudio(r.task.output);
    OruTest::ExpanderReference ref({2.0, 40.0, -30.0, 8.0, -1.0}, 48000);
    const auto expected = ref.Process(in.channels[0]);
    // The files store 32-bit floats while the reference works in doubles, so both sides are
    // narrowed to float before comparing.
    for (std::size_t k = 0; k < expected.size(); ++k)
      ASSERT_FLOAT_EQ(static_cast<float>(out.channels[0][k]), static_cast<float>(expected[k]));
    std::ifstream svg(r.task.plot);
    std::stringstream text;
    text << svg.rdbuf();
    EXPECT_NE(text.str().find("</svg>"), std::string::npos) << r.task.plot;
    EXPECT_NE(text.str().find("gain applied"), std::string::npos);
  }
  // Counts the hidden names too, so an unfinished temporary file would make it eleven or more.
  EXPECT_EQ(dir.List("out").size(), 10u);  // five outputs, five plots, no leftovers
}

TEST(CliRunner, WorkersStayBoundedWhateverIsAskedFor) {
  // Every worker's temporary files must fit the interrupt cleanup's table, so a
  // huge --jobs still runs a bounded number of files at once.
  ScratchDir dir;
  OruTest::WriteAudio(dir / "a.wav",
                      Audio{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {std::vector<double>(64, 0.2)}});
  // The tasks are filled in by hand, without PlanTasks, and all 200 read the same small input.
  std::vector<FileTask> tasks;
  for (int i = 0; i < 200; ++i) {
    FileTask t;
    t.input = dir / "a.wav";
    t.output = dir / ("o" + std::to_string(i) + ".wav");
    t.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    t.frames = 64;
    tasks.push_back(t);
  }
  // The 30 ms of setup is long next to processing 64 frames, so files running at the same time
  // have their instances alive together.
  CountingFactory counting(30);
  const InstanceSetup setup = GateSetup(64);
  const auto reports =
      ProcessAll(tasks, setup, EffectiveState(counting, setup), false, counting, 1000, nullptr);
  for (const auto& r : reports) ASSERT_TRUE(r.done) << r.error;
  // Guards the upper limit below: a run that handled one file after another would meet that limit
  // without showing anything.
  EXPECT_GT(counting.most.load(), 1);
  // The input is mono and so needs one instance per file, which makes the instance count stand for
  // the number of files in progress.
  EXPECT_LE(counting.most.load(), 64);
}

TEST(CliRunner, AFailedFileLeavesNoPartialOutput) {
  ScratchDir dir;
  OruTest::WriteAudio(dir / "a.wav",
                      Audio{48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {std::vector<double>(5000, 0.2)}});
  const auto tasks = PlanTasks(OptionsFor({dir / "a.wav", "-o", dir / "out.wav"}));
  OruTest::ReferenceExpanderFactory factory;
  InstanceSetup setup = GateSetup(512);
  // Taken with the working factory and the original block of 512, so that the failure arises
  // later, inside ProcessFile.
  const ExpanderState effective = EffectiveState(factory, setup);
  setup.block = 1024;  // the plug-in below was prepared for less
  class Refusing : public OruTest::ReferenceExpanderFactory {
    std::unique_ptr<MonoExpander> Create() override {
      struct Small : OruTest::ReferenceMonoExpander {
        // Ignores the requested maximum and prepares for 256 samples. The 5000-frame input then
        // arrives in blocks of up to 1024, which the instance rejects.
        void Prepare(double rate, int, bool dp) override { ReferenceMonoExpander::Prepare(rate, 256, dp); }
      };
      return std::make_unique<Small>();
    }
  } refusing;
  std::atomic<std::int64_t> done{0};
  const FileReport r = ProcessFile(tasks[0], setup, effective, false, refusing, done);
  EXPECT_FALSE(r.done);
  // Marks the plug-in as the cause, as opposed to a file that could not be read or written.
  EXPECT_TRUE(r.moduleFault);
  EXPECT_EQ(r.error, dir / "a.wav: plug-in failed: block too long");
  // Neither out.wav nor a hidden temporary file may remain.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.wav"});
}

TEST(CliCurve, FollowsTheGainTableAtSteadyLevels) {
  // A constant input settles the smoother on the table gain, so the plotted
  // curve must match the reference's steady state.
  const ExpanderState state{{5.0, 5.0, -35.0, 6.0, -1.0}, false};
  const TransferCurve curve(state);
  OruTest::ExpanderReference ref({5.0, 5.0, -35.0, 6.0, -1.0}, 48000);
  // The 2.5 dB step is exact in binary, so the loop hits 0 dB precisely and covers 29 levels on
  // both sides of the threshold.
  for (double db = -70.0; db <= 0.0; db += 2.5) {
    const double x = std::pow(10.0, db / 20.0);
    // The table is looked up by power, hence the squared amplitude.
    const double g = ref.TableGain(x * x);
    // A gain of zero has no finite decibel value, and EXPECT_NEAR cannot compare infinities, so
    // this case is checked for equality.
    if (g == 0.0) {
      EXPECT_EQ(curve.GainDb(db), -INFINITY) << db;
    } else {
      EXPECT_NEAR(curve.GainDb(db), 20.0 * std::log10(g), 1e-6) << db;
    }
  }
  EXPECT_NEAR(curve.FloorDb(), -35.0 - 30.103, 1e-3);
  double lo = 0, hi = 0;
  ASSERT_TRUE(curve.KneeRange(lo, hi));
  EXPECT_LT(lo, -35.0);
  EXPECT_GT(hi, -35.0);
  // At the knee's ends the curve has turned 90 % and 10 % of the way to unity.
  auto rise = [&](double db) {
    // Slope in dB per dB as a central difference: the change over a 2e-4 dB span around the level,
    // divided by that span.
    return (curve.SmoothGainDb(db + 1e-4) - curve.SmoothGainDb(db - 1e-4)) / 2e-4;
  };
  // Well below the threshold the output falls 6 dB for each input dB, so the gain itself falls 5.
  // Ninety percent of that is 4.5 at the low end of the knee, ten percent is 0.5 at the high end.
  EXPECT_NEAR(rise(lo), 0.9 * 5.0, 1e-4);
  EXPECT_NEAR(rise(hi), 0.1 * 5.0, 1e-4);
  // Far enough from the knee, 25 dB under the threshold, the smooth curve must have joined the
  // hard one.
  EXPECT_NEAR(curve.SmoothGainDb(-60.0), curve.HardKneeGainDb(-60.0), 0.05);
  const ExpanderState bypassed{{5.0, 5.0, -35.0, 6.0, -1.0}, true};
  // -80 dB lies below the floor checked above, so bypass has to win over everything the other
  // parameters would do there.
  EXPECT_EQ(TransferCurve(bypassed).GainDb(-80.0), 0.0);
}

TEST(CliPlot, AFileNameStaysWellFormedText) {
  TimeOverview overview(100, 1, 48000.0, 10);
  const std::vector<double> in(100, 0.5), out(100, 0.25);
  overview.Add(0, 0, in.data(), out.data(), 100);
  LevelStats stats;
  // These are the energies of the samples above: 100 × 0.5² = 25 in and 100 × 0.25² = 6.25 out.
  stats.AddFrame(25.0, 6.25, 100);
  PlotInput plot;
  plot.overview = &overview;
  plot.stats = &stats;
  // Two characters that are markup in XML, then three control characters; the former must be
  // escaped, the latter each become a question mark.
  plot.fileName = "a<b&\x01\x1b\n.wav";
  const std::string svg = RenderPlot(plot);
  EXPECT_NE(svg.find("a&lt;b&amp;???.wav"), std::string::npos);
  // Outside line ends, no control character may reach the XML.
  for (char c : svg) {
    // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would otherwise
    // be negative and count as control characters.
    const bool control = c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7f);
    ASSERT_FALSE(control) << static_cast<int>(c);
  }
}

namespace {

// The summary's figures computed the plain way, straight from the samples.
struct Figures {
  double levelDb = 0, medianDb = 0, p95Db = 0, gatedShare = 0;
  std::size_t frames = 0;
};

// Splits the audio into 50 ms frames and pools all channels of a frame before taking its
// reduction. Both files must have the same channels and length, and at least one frame must be
// above the near-silence limit, since the percentiles and the share are taken over those frames.
Figures IndependentFigures(const Audio& in, const Audio& out) {
  const std::size_t n = in.channels[0].size();
  // At 44100 Hz this is 2205 samples; the last frame may be shorter.
  const std::size_t frame = static_cast<std::size_t>(std::lround(in.sampleRate * 0.05));
  double inAll = 0, outAll = 0;
  std::vector<double> reductions;
  for (std::size_t start = 0; start < n; start += frame) {
    double e = 0, f = 0, count = 0;
    for (std::size_t c = 0; c < in.channels.size(); ++c)
      for (std::size_t k = start; k < std::min(n, start + frame); ++k) {
        e += in.channels[c][k] * in.channels[c][k];
        f += out.channels[c][k] * out.channels[c][k];
        ++count;
      }
    inAll += e;
    outAll += f;
    // The test comes after the totals are updated, so quiet frames count towards the overall level
    // but not towards the percentiles, the share or the frame count. The limit is an RMS of about
    // 3.2e-5.
    if (std::sqrt(e / count) <= std::pow(10.0, -90.0 / 20.0)) continue;  // near-silent
    // A frame silenced completely would give an infinite reduction, so it is entered as 120 dB,
    // which is also the cap for the others.
    reductions.push_back(f > 0 ? std::min(120.0, 10.0 * std::log10(e / f)) : 120.0);
  }
  std::sort(reductions.begin(), reductions.end());
  // Interpolates between neighbouring sorted values. With 60 frames and p = 0.95 the position is
  // 0.95 × 59 = 56.05, so the result lies 5 % of the way from entry 56 to entry 57. Clamping `hi`
  // keeps p = 1 inside the vector.
  auto at = [&](double p) {
    const double x = p * static_cast<double>(reductions.size() - 1);
    const std::size_t lo = static_cast<std::size_t>(x);
    const std::size_t hi = std::min(lo + 1, reductions.size() - 1);
    return reductions[lo] + (reductions[hi] - reductions[lo]) * (x - static_cast<double>(lo));
  };
  Figures fig;
  fig.levelDb = 10.0 * std::log10(outAll / inAll);
  fig.medianDb = at(0.5);
  fig.p95Db = at(0.95);
  // Strictly more than 3 dB counts as gated; a frame at exactly 3 dB does not.
  fig.gatedShare = static_cast<double>(std::count_if(reductions.begin(), reductions.end(),
                                                     [](double r) { return r > 3.0; })) /
                   static_cast<double>(reductions.size());
  fig.frames = reductions.size();
  return fig;
}

}  // namespace

TEST(CliRunner, LevelFiguresMatchAPlainComputation) {
  ScratchDir dir;
  SpeechLikeShape shape;
  shape.sampleRate = 44100;
  shape.seconds = 3.0;
  const struct {
    std::string name;
    std::vector<std::vector<double>> channels;
    int block;
  } fixtures[] = {
      // Speech with pauses: some frames open, some gated; a frame spans blocks.
      {"speech", {SpeechLike(shape)}, 300},
      // Two channels with different material share each frame; one block is longer than a frame.
      {"stereo", {SpeechLike(shape), Tone(44100, 3.0, 200.0, -40.0)}, 4096},
      // Leading digital silence: those frames are left out, the level still counts them.
      {"silent-start",
       {[&] {
         auto v = SpeechLike(shape);
         // One second is exactly 20 frames of 2205 samples, so no frame is part silence and part
         // speech at the border.
         std::fill(v.begin(), v.begin() + 44100, 0.0);
         return v;
       }()},
       512},
  };
  for (const auto& f : fixtures) {
    const Audio in{44100, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, f.channels};
    OruTest::WriteAudio(dir / (f.name + ".wav"), in);
    OruTest::ReferenceExpanderFactory factory;
    const InstanceSetup setup = GateSetup(f.block);
    const auto tasks = PlanTasks(OptionsFor({dir / (f.name + ".wav"), "-o", dir / (f.name + "-out.wav")}));
    std::atomic<std::int64_t> done{0};
    const FileReport r =
        ProcessFile(tasks[0], setup, EffectiveState(factory, setup), false, factory, done, 2);
    ASSERT_TRUE(r.done) << r.error;
    // Reads the written output back instead of using the pipeline's buffers; with 64-bit float
    // files this loses nothing, which permits the 1e-9 tolerances.
    const Figures want = IndependentFigures(in, OruTest::ReadAudio(dir / (f.name + "-out.wav")));
    double level = 0;
    ASSERT_TRUE(r.stats.LevelChangeDb(level));
    EXPECT_NEAR(level, want.levelDb, 1e-9) << f.name;
    EXPECT_EQ(r.stats.Frames(), want.frames) << f.name;
    EXPECT_NEAR(r.stats.MedianDb(), want.medianDb, 1e-9) << f.name;
    EXPECT_NEAR(r.stats.Percentile95Db(), want.p95Db, 1e-9) << f.name;
    EXPECT_DOUBLE_EQ(r.stats.GatedShare(), want.gatedShare) << f.name;
    // The fixtures are meant to exercise both sides of the 3 dB line.
    EXPECT_GT(want.gatedShare, 0.05) << f.name;
    // A fixture with nearly all frames on one side would let a wrong threshold pass unnoticed.
    EXPECT_LT(want.gatedShare, 0.95) << f.name;
  }
}

TEST(CliRunner, TruncatedDataWarnsAndEmptyDataFails) {
  ScratchDir dir;
  // A 16-bit mono WAV whose data chunk claims 96000 bytes.
  auto wav = [&](const std::string& name, std::uint32_t claimed, std::size_t held) {
    std::string bytes = "RIFF";
    // Appends the lowest n bytes of v, least significant first, as RIFF requires: le(48000, 4)
    // gives 80 bb 00 00.
    auto le = [&](std::uint32_t v, int n) {
      for (int b = 0; b < n; ++b) bytes.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
    };
    le(36 + claimed, 4);
    bytes += "WAVEfmt ";
    le(16, 4);
    le(1, 2);
    le(1, 2);
    le(48000, 4);
    le(96000, 4);
    le(2, 2);
    le(16, 2);
    bytes += "data";
    le(claimed, 4);
    // Low byte 0x00 then high byte 0x10 makes every sample 0x1000, or 4096 / 32768 = 0.125, so the
    // data is not silence.
    for (std::size_t k = 0; k < held; ++k) bytes.push_back(static_cast<char>(k % 2 ? 0x10 : 0x00));
    std::ofstream(dir / name, std::ios::binary) << bytes;
  };
  wav("short.wav", 96000, 200);
  wav("empty.wav", 96000, 0);
  wav("whole.wav", 200, 200);
  OruTest::ReferenceExpanderFactory factory;
  const InstanceSetup setup = GateSetup(64);
  const struct {
    std::string name;
    bool done;
    std::vector<std::string> warnings;
    std::string error;
  } cases[] = {
      {"short.wav", true, {dir / "short.wav: data ends early: 48000 frames expected, 100 read"}, ""},
      {"whole.wav", true, {}, ""},
      {"empty.wav", false, {}, dir / "empty.wav: no audio data could be read (48000 frames expected)"},
  };
  for (const auto& c : cases) {
    const auto tasks = PlanTasks(OptionsFor({dir / c.name, "-o", dir / ("out-" + c.name)}));
    std::atomic<std::int64_t> done{0};
    const FileReport r = ProcessFile(tasks[0], setup, EffectiveState(factory, setup), false, factory, done);
    EXPECT_EQ(r.done, c.done) << c.name;
    EXPECT_EQ(r.warnings, c.warnings) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    // The output exists exactly when the file succeeded, so the empty input must not leave one
    // behind.
    EXPECT_EQ(PathExists(dir / ("out-" + c.name)), c.done) << c.name;
  }
}

TEST(CliRunner, NonFiniteInputIsCountedAndNeverWritten) {
  ScratchDir dir;
  std::vector<double> v = Tone(48000, 0.5, 300.0, -20.0);
  // All three bad samples are in the first channel; the second is an undisturbed copy of the tone.
  v[100] = std::nan("");
  v[5000] = INFINITY;
  v[20000] = -INFINITY;
  OruTest::WriteAudio(dir / "nan.wav",
                      Audio{48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {v, Tone(48000, 0.5, 300.0, -20.0)}});
  // An expander that passes what it gets, as a plug-in without protection would.
  struct Passing : OruTest::ReferenceExpanderFactory {
    std::unique_ptr<MonoExpander> Create() override {
      struct Through : OruTest::ReferenceMonoExpander {
        // Copies the block untouched, so any replacement seen in the output must come from the
        // pipeline around the expander.
        void Process(const double* in, double* out, int n) override { std::copy(in, in + n, out); }
      };
      return std::make_unique<Through>();
    }
  } passing;
  const InstanceSetup setup = GateSetup(512);
  const auto tasks = PlanTasks(OptionsFor({dir / "nan.wav", "-o", dir / "out.wav"}));
  std::atomic<std::int64_t> done{0};
  const FileReport r = ProcessFile(tasks[0], setup, EffectiveState(passing, setup), false, passing, done);
  ASSERT_TRUE(r.done) << r.error;
  EXPECT_EQ(r.stats.nonFinite, 3);
  EXPECT_NE(SummaryLine(r).find(", 3 non-finite input samples replaced by silence"), std::string::npos)
      << SummaryLine(r);
  const Audio out = OruTest::ReadAudio(dir / "out.wav");
  for (const auto& ch : out.channels)
    for (double x : ch) ASSERT_TRUE(std::isfinite(x));
  EXPECT_EQ(out.channels[0][100], 0.0);
  double level = 0;
  ASSERT_TRUE(r.stats.LevelChangeDb(level));
  // Output equals input once the bad samples are replaced, hence 0 dB. A single NaN in the energy
  // sums would have spread into this figure.
  EXPECT_NEAR(level, 0.0, 1e-6);  // the figures stay finite too
}

TEST(CliRunner, MemoryCeilingLowersParallelism) {
  ScratchDir dir;
  OruTest::WriteAudio(dir / "a.wav", Audio{48000,
                                           SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                           {std::vector<double>(64, 0.2), std::vector<double>(64, 0.2)}});
  std::vector<std::string> args;
  for (int i = 0; i < 6; ++i) {
    const std::string name = dir / ("in" + std::to_string(i) + ".wav");
    // Hard links give six distinct input names for one stereo file without writing the audio
    // again.
    ASSERT_EQ(::link((dir / "a.wav").c_str(), name.c_str()), 0) << name;
    args.push_back(name);
  }
  // The outputs of the first ceiling still exist when the later ones run, so planning would refuse
  // them without -f.
  args.insert(args.end(), {"-o", dir / "out", "-f"});
  ::mkdir((dir / "out").c_str(), 0777);
  const InstanceSetup setup = GateSetup(512);
  // Estimated for two channels and a block of 512, matching the input and the setup, so the
  // ceilings below are multiples of what a file here really asks for.
  const std::int64_t oneFile = FileMemory(2, 512);
  const struct {
    std::int64_t ceiling;
    // A stereo file holds two instances, so room for one file means 2 and room for two means 4.
    // Six jobs are requested, which could reach 12 without a ceiling.
    int most;  // instances alive at once, at most
  } cases[] = {{oneFile, 2}, {2 * oneFile, 4}, {oneFile / 2, 2} /* one file alone always runs */};
  for (const auto& c : cases) {
    CountingFactory counting(20);
    const auto tasks = PlanTasks(OptionsFor(args));
    const auto reports =
        ProcessAll(tasks, setup, EffectiveState(counting, setup), true, counting, 6, nullptr, c.ceiling);
    for (const auto& r : reports) ASSERT_TRUE(r.done) << r.error;
    EXPECT_LE(counting.most.load(), c.most) << c.ceiling;
    // Both channels of a file are alive together, so even the smallest ceiling reaches 2.
    EXPECT_GE(counting.most.load(), 2) << c.ceiling;
  }
}

namespace {

// Frames of known level in a scrambled order, fed in pieces that cross the
// frames' edges: one channel at the level, the other silent, so the mean over
// both lies 3 dB lower; a loud partial frame at the end is left out.
TEST(CliNoiseFloor, IsTheTenthPercentileOfFrameLevelsOverAllChannels) {
  const double rate = 8000;
  const int frame = 400;  // 50 ms
  std::vector<double> inter;
  for (int i = 0; i < 100; ++i) {
    // 37 and 100 have no common factor, so each step from 0 to 99 occurs once: the levels run from
    // -80 to -30.5 dB, starting -80, -61.5, -43.
    const double db = -80.0 + 0.5 * ((i * 37) % 100);
    const double a = std::pow(10.0, db / 20.0);
    // A square wave of ±a has an RMS of exactly a, so the frame's level is known without rounding
    // from a sine's phase.
    for (int k = 0; k < frame; ++k) inter.insert(inter.end(), {k % 2 ? a : -a, 0.0});
  }
  // One sample short of a frame, at full scale on both channels.
  for (int k = 0; k < frame - 1; ++k) inter.insert(inter.end(), {1.0, 1.0});
  NoiseFloor floor(2, rate);
  const auto frames = static_cast<std::int64_t>(inter.size() / 2);
  // 123 does not divide 400, so pieces straddle frame edges; the last one is cut to the 55 frames
  // that remain.
  for (std::int64_t at = 0; at < frames; at += 123)
    floor.Add(inter.data() + 2 * at, std::min<std::int64_t>(123, frames - at));
  // Sorted, the 10th percentile of 100 lies at 9.9: between -75.5 and -75 dB.
  EXPECT_NEAR(floor.PercentileDb(kFloorPercentile), -75.05 - 10.0 * std::log10(2.0), 1e-9);
  // The lowest frame: -80 dB less 3.01 dB for the silent second channel.
  EXPECT_NEAR(floor.PercentileDb(0.0), -80.0 - 10.0 * std::log10(2.0), 1e-9);

  NoiseFloor silent(1, rate), empty(1, rate), brief(1, rate);
  const std::vector<double> zeros(1000, 0.0), half(100, 0.5);
  // Two full frames of 400 and half of a third, all zero; the result must be the fixed silent
  // value, not minus infinity.
  silent.Add(zeros.data(), 1000);
  brief.Add(half.data(), 100);
  EXPECT_EQ(silent.PercentileDb(kFloorPercentile), kSilentDb);
  EXPECT_EQ(empty.PercentileDb(kFloorPercentile), kSilentDb);
  // Shorter than a frame: what there is.
  EXPECT_NEAR(brief.PercentileDb(kFloorPercentile), 20.0 * std::log10(0.5), 1e-9);
}

// Builds a state whose values are looked up by id instead of by position, the form that the gate's
// curve, plot and record tests use.
ExpanderState GateState(std::vector<std::pair<std::uint32_t, double>> values) {
  ExpanderState s;
  s.tagged = true;
  s.byId = std::move(values);
  return s;
}

// Both ways through the hysteresis, down to the range; Duck the other way round.
TEST(CliGateCurve, OpensAtTheThresholdAndClosesBelowTheHysteresisToTheRange) {
  const GateCurve gate(GateState({{0, -30.0}, {1, 6.0}, {2, -60.0}}));
  const struct {
    double key;
    double rising, falling;
  } points[] = {{-20, 0, 0}, {-30, 0, 0}, {-33, -60, 0}, {-36, -60, 0}, {-36.5, -60, -60}, {-70, -60, -60}};
  // At -33 dB the direction decides: rising, the gate is still closed at -60 dB; falling, it is
  // still open. Both limits count as open, at -30 when rising and at -36 when falling, and half a
  // dB lower it is closed either way.
  for (const auto& p : points) {
    EXPECT_DOUBLE_EQ(gate.GainDb(p.key, true), p.rising) << p.key;
    EXPECT_DOUBLE_EQ(gate.GainDb(p.key, false), p.falling) << p.key;
  }
  const GateCurve duck(GateState({{0, -30.0}, {1, 0.0}, {2, -100.0}, {12, 1.0}, {14, 50.0}, {15, 6.0}}));
  // A range of -100 stands for complete silence, not for 100 dB of reduction.
  EXPECT_TRUE(std::isinf(duck.RangeDb()));
  // Half mix of silence and the dry signal, 6 dB up.
  EXPECT_NEAR(duck.GainDb(-10, true), 20.0 * std::log10(0.5) + 6.0, 1e-12);
  // Below the threshold a ducker leaves the signal alone, so wet and dry are equal, the mix has no
  // effect and only the 6 dB remain.
  EXPECT_NEAR(duck.GainDb(-50, true), 6.0, 1e-12);
}

TEST(CliPlot, TheGateShowsBothThresholdsAndItsRange) {
  PlotInput plot;
  // Only the state is set, so the plot has to render without an overview, statistics or a file
  // name.
  plot.state = GateState({{0, -30.0}, {1, 6.0}, {2, -60.0}});
  const std::string svg = RenderPlot(plot);
  // The labels use the typographic minus U+2212, so searching for an ASCII hyphen would find
  // nothing. The closing level is the threshold less the hysteresis: -30 - 6 = -36.
  for (const char* text : {"OruGate", "opens \u221230.0 dB", "closes \u221236.0 dB",
                           "closed: range \u221260.0 dB", "close threshold"})
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  plot.state = GateState({{0, -30.0}, {2, -100.0}, {8, 1.0}, {12, 1.0}});
  const std::string keyed = RenderPlot(plot);
  for (const char* text : {"key level (dBFS)", "ducked by silence", "external key"})
    EXPECT_NE(keyed.find(text), std::string::npos) << text;
}

TEST(CliState, TheTaggedRecordRoundTripsAndAnythingLessIsRefused) {
  const ExpanderState s = GateState({{0, -35.5}, {6, 2.5}, {99, 1.0}});
  ExpanderState back;
  std::vector<std::uint8_t> bytes = EncodeState(s);
  // 12 bytes before the entries, 12 for each of the three pairs (a 4-byte id and an 8-byte double)
  // and 4 after them: 52 in total.
  ASSERT_EQ(bytes.size(), 12u + 3 * 12 + 4);
  ASSERT_TRUE(DecodeState(bytes, back));
  EXPECT_TRUE(back.tagged);
  EXPECT_EQ(back.byId, s.byId);
  EXPECT_EQ(*back.Value(6), 2.5);
  // An id that was not stored yields an empty result, so callers must check before dereferencing.
  EXPECT_FALSE(back.Value(7));
  // One byte short is enough to be refused, even though all three entries are still complete.
  std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1), other = bytes;
  other[4] = 2;  // a version this tool does not know
  EXPECT_FALSE(DecodeState(cut, back));
  EXPECT_FALSE(DecodeState(other, back));
}

}  // namespace
