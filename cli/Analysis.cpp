#include "cli/Analysis.h"

#include <algorithm>
#include <cmath>

namespace OruCli {

double ReductionDb(double input, double output) {
  const double ratio = std::fabs(output) / std::fabs(input);
  if (!(ratio > 0.0)) return kMaxReductionDb;
  return std::clamp(-20.0 * std::log10(ratio), 0.0, kMaxReductionDb);
}

void GainStats::Add(double input, double output) {
  if (!(std::fabs(input) > kSilenceFloor)) return;
  const double db = ReductionDb(input, output);
  sumDb += db;
  maxDb = std::max(maxDb, db);
  ++count;
}

void GainStats::Merge(const GainStats& other) {
  sumDb += other.sumDb;
  maxDb = std::max(maxDb, other.maxDb);
  count += other.count;
}

TimeOverview::TimeOverview(std::int64_t frames, int channelCount, double rate, int columnCount)
    : totalFrames(std::max<std::int64_t>(frames, 1)), channels(channelCount), sampleRate(rate) {
  const int n = static_cast<int>(std::clamp<std::int64_t>(frames, 1, columnCount));
  columns.resize(static_cast<std::size_t>(n));
  for (Column& c : columns) {
    c.inEnergy.assign(static_cast<std::size_t>(channels), 0.0);
    c.outEnergy.assign(static_cast<std::size_t>(channels), 0.0);
  }
}

void TimeOverview::Add(std::int64_t frame, int channel, double input, double output) {
  const std::int64_t n = static_cast<std::int64_t>(columns.size());
  const std::int64_t i = std::clamp<std::int64_t>(frame * n / totalFrames, 0, n - 1);
  Column& c = columns[static_cast<std::size_t>(i)];
  c.inMin = std::min(c.inMin, input);
  c.inMax = std::max(c.inMax, input);
  c.outMin = std::min(c.outMin, output);
  c.outMax = std::max(c.outMax, output);
  c.inEnergy[static_cast<std::size_t>(channel)] += input * input;
  c.outEnergy[static_cast<std::size_t>(channel)] += output * output;
}

bool TimeOverview::ColumnGainDb(int column, int channel, double& db) const {
  const Column& c = At(column);
  const double in = c.inEnergy[static_cast<std::size_t>(channel)];
  const double out = c.outEnergy[static_cast<std::size_t>(channel)];
  // Compare against the floor as an energy per sample of the column.
  const double frames = static_cast<double>(totalFrames) / static_cast<double>(columns.size());
  if (!(in > kSilenceFloor * kSilenceFloor * std::max(frames, 1.0))) return false;
  db = out > 0.0 ? std::max(10.0 * std::log10(out / in), -kMaxReductionDb) : -kMaxReductionDb;
  db = std::min(db, 0.0);
  return true;
}

}  // namespace OruCli
