// What the tool reports about a processed file, from energy sums so that a
// user can check it with any audio tool: the level change of the whole file,
// and the reduction over 50 ms frames whose input is not near-silent (median,
// 95th percentile, share reduced by more than 3 dB). Also a reduced picture of
// the file over time for the plot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace OruCli {

// Input quieter than this (-90 dBFS RMS, about one 16-bit step) carries no usable ratio.
constexpr double kSilenceFloor = 3.1622776601683795e-5;
// A frame reduced by more than this counts as muted.
constexpr double kMaxReductionDb = 120.0;
// A frame reduced by more than this counts as gated.
constexpr double kGatedDb = 3.0;
constexpr double kFrameSeconds = 0.05;

// Samples per channel in one analysis frame at this rate.
int FrameLength(double sampleRate);

// Energy sums of one channel: the whole run and the frames completed since the
// last Take. Feeding is per block; no logarithm is taken here.
class ChannelEnergy {
public:
  explicit ChannelEnergy(int frameLength);
  // Adds a block at the channel's running position; non-finite input samples
  // count as silence and are counted. Output samples that are not finite are
  // set to 0 (they are written that way).
  void Add(const double* input, double* output, std::int64_t n);
  // Ends the last, partial frame (at the end of the file).
  void Finish();

  struct Frame {
    double in = 0.0, out = 0.0;
    std::int64_t samples = 0;
  };
  // Frames completed since the last call, in order.
  std::vector<Frame>& Completed() { return completed; }
  double InputEnergy() const { return inTotal; }
  double OutputEnergy() const { return outTotal; }
  std::int64_t NonFinite() const { return nonFinite; }

private:
  void AddSegment(const double* input, double* output, std::int64_t n);
  std::int64_t frameLength;
  Frame current;
  std::vector<Frame> completed;
  double inTotal = 0.0, outTotal = 0.0;
  std::int64_t nonFinite = 0;
};

class LevelStats {
public:
  // One frame of the file: the sums over every channel.
  void AddFrame(double inEnergy, double outEnergy, std::int64_t samples);
  void SetTotals(double inEnergy, double outEnergy) {
    inTotal = inEnergy;
    outTotal = outEnergy;
  }

  // 10 log10(output energy / input energy) of the whole file; false when the input is silent.
  bool LevelChangeDb(double& db) const;
  bool HasFrames() const { return !reductions.empty(); }
  std::size_t Frames() const { return reductions.size(); }
  // Reduction in dB (positive: quieter) at fraction p (0..1) of the sorted
  // frame reductions, interpolated between neighbours; at most kMaxReductionDb.
  double ReductionPercentileDb(double p) const;
  double MedianDb() const { return ReductionPercentileDb(0.5); }
  double Percentile95Db() const { return ReductionPercentileDb(0.95); }
  // Share (0..1) of the measured frames reduced by more than kGatedDb.
  double GatedShare() const;

  std::int64_t nonFinite = 0;  // input samples that were not finite

private:
  std::vector<double> reductions;  // per measured frame; sorted on demand
  mutable bool sorted = true;
  mutable std::vector<double> order;
  double inTotal = 0.0, outTotal = 0.0;
};

// "62 %"-style figures for the summary and the plot: "1.2 dB", or "muted" at the cap.
std::string FormatReduction(double db);
// The level figures in one phrase, as the summary line ends.
std::string DescribeLevels(const LevelStats& stats);

// The file over time in a fixed number of columns: peak envelopes of input and
// output across channels, and each channel's gain (output against input energy).
// With an unknown length (a stream) the columns widen as the file goes on.
class TimeOverview {
public:
  // totalFrames <= 0: unknown.
  TimeOverview(std::int64_t totalFrames, int channels, double sampleRate, int columns = 1000);

  // A run of n samples of one channel starting at frame.
  void Add(std::int64_t frame, int channel, const double* input, const double* output, std::int64_t n);

  struct Column {
    double inMin = 0.0, inMax = 0.0, outMin = 0.0, outMax = 0.0;
    std::vector<double> inEnergy, outEnergy;  // per channel
    std::int64_t frames = 0;                  // frames per channel that landed here
  };

  int Columns() const;  // in use
  const Column& At(int i) const { return columns[static_cast<std::size_t>(i)]; }
  int Channels() const { return channels; }
  double Seconds() const;
  // Gain of one channel in one column in dB (<= 0 when reducing); false when the
  // column's input is near-silent.
  bool ColumnGainDb(int column, int channel, double& db) const;

private:
  void Widen();
  std::int64_t span;  // frames the columns cover
  bool known;
  std::int64_t seen = 0;
  int channels;
  double sampleRate;
  int limit;
  std::vector<Column> columns;
};

}  // namespace OruCli
