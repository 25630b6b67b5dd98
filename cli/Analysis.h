// What the tool reports about a processed file: the gain reduction it applied,
// measured from input against output sample by sample (samples of a
// near-silent input carry no usable ratio and are left out), and a reduced
// picture of the file over time for the plot.
#pragma once

#include <cstdint>
#include <vector>

namespace OruCli {

// Input samples quieter than this (-90 dBFS, about one 16-bit step) are not measured.
constexpr double kSilenceFloor = 3.1622776601683795e-5;
// Reductions beyond this are reported as "more than".
constexpr double kMaxReductionDb = 120.0;

class GainStats {
public:
  void Add(double input, double output);
  bool HasData() const { return count > 0; }
  double MeanDb() const { return count ? sumDb / static_cast<double>(count) : 0.0; }
  double MaxDb() const { return maxDb; }
  std::int64_t Count() const { return count; }
  void Merge(const GainStats& other);

private:
  double sumDb = 0.0;
  double maxDb = 0.0;
  std::int64_t count = 0;
};

// Reduction in dB (positive: quieter) of one sample pair, capped at kMaxReductionDb.
double ReductionDb(double input, double output);

// The file over time in a fixed number of columns: peak envelopes of input and
// output across channels, and each channel's gain (output against input energy).
class TimeOverview {
public:
  TimeOverview(std::int64_t totalFrames, int channels, double sampleRate, int columns = 1000);

  void Add(std::int64_t frame, int channel, double input, double output);

  struct Column {
    double inMin = 0.0, inMax = 0.0, outMin = 0.0, outMax = 0.0;
    std::vector<double> inEnergy, outEnergy;  // per channel
  };

  int Columns() const { return static_cast<int>(columns.size()); }
  const Column& At(int i) const { return columns[static_cast<std::size_t>(i)]; }
  int Channels() const { return channels; }
  double Seconds() const { return static_cast<double>(totalFrames) / sampleRate; }
  // Gain of one channel in one column in dB (<= 0 when reducing); false when the
  // column's input is near-silent.
  bool ColumnGainDb(int column, int channel, double& db) const;

private:
  std::int64_t totalFrames;
  int channels;
  double sampleRate;
  std::vector<Column> columns;
};

}  // namespace OruCli
