/*
 * Reduces audio to sums of squares and reads level figures from them. ChannelEnergy cuts blocks of
 * varying size into frames of fixed length and needs Finish for a last partial one; frame sums
 * added over the channels go to LevelStats, which turns them into dB and words. TimeOverview is
 * fed separately, by absolute frame position, and folds samples into plot columns. It uses output
 * samples as they are, so it should get a block after ChannelEnergy::Add has zeroed the non-finite
 * ones.
 */
#include "cli/Analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace OruCli {

int FrameLength(double sampleRate) {
  return std::max(1, static_cast<int>(std::lround(sampleRate * kFrameSeconds)));
}

// ---- per channel sums ----

ChannelEnergy::ChannelEnergy(int length) : frameLength(std::max(1, length)) {}

// The open frame holds fewer than frameLength samples on entry, so room is at least 1 and the loop
// advances. With a length of 2400 and 1000 samples held, a block of 3000 gives 1400 to close the
// frame and 1600 to the next.
void ChannelEnergy::Add(const double* input, double* output, std::int64_t n) {
  while (n > 0) {
    const std::int64_t room = frameLength - current.samples;
    const std::int64_t take = std::min(room, n);
    AddSegment(input, output, take);
    input += take;
    output += take;
    n -= take;
    if (current.samples == frameLength) {
      completed.push_back(current);
      current = Frame{};
    }
  }
}

void ChannelEnergy::AddSegment(const double* input, double* output, std::int64_t n) {
  // Four partial sums keep the additions independent (and the loop fast).
  double i0 = 0, i1 = 0, i2 = 0, i3 = 0, o0 = 0, o1 = 0, o2 = 0, o3 = 0;
  std::int64_t k = 0;
  for (; k + 4 <= n; k += 4) {
    i0 += input[k] * input[k];
    i1 += input[k + 1] * input[k + 1];
    i2 += input[k + 2] * input[k + 2];
    i3 += input[k + 3] * input[k + 3];
    o0 += output[k] * output[k];
    o1 += output[k + 1] * output[k + 1];
    o2 += output[k + 2] * output[k + 2];
    o3 += output[k + 3] * output[k + 3];
  }
  for (; k < n; ++k) {
    i0 += input[k] * input[k];
    o0 += output[k] * output[k];
  }
  // Squares cannot cancel out, so one NaN or infinity anywhere in the run shows in the sum and a
  // single test covers it.
  double in = (i0 + i1) + (i2 + i3), out = (o0 + o1) + (o2 + o3);
  if (!std::isfinite(in) || !std::isfinite(out)) {
    // Rare: look at each sample. A value whose square does not fit counts as silence too.
    in = 0.0;
    out = 0.0;
    // Squares are tested one by one here: 1e200 is finite, so it is neither counted nor altered,
    // but its square overflows and is left out.
    for (k = 0; k < n; ++k) {
      if (!std::isfinite(input[k])) ++nonFinite;
      if (!std::isfinite(output[k])) output[k] = 0.0;
      const double si = input[k] * input[k], so = output[k] * output[k];
      if (std::isfinite(si)) in += si;
      if (std::isfinite(so)) out += so;
    }
  }
  current.in += in;
  current.out += out;
  current.samples += n;
  inTotal += in;
  outTotal += out;
}

// A run that ends exactly on a frame border adds no empty frame.
void ChannelEnergy::Finish() {
  if (current.samples > 0) completed.push_back(current);
  current = Frame{};
}

// ---- file figures ----

void LevelStats::AddFrame(double inEnergy, double outEnergy, std::int64_t samples) {
  // The floor is a mean square, about 1e-9, scaled to the frame: 2400 samples need more than
  // 2.4e-6. The negated comparison also drops NaN.
  if (samples <= 0 || !(inEnergy > kSilenceFloor * kSilenceFloor * static_cast<double>(samples))) return;
  // Positive means quieter: a quarter of the energy gives 6.02 dB. A louder output gives a
  // negative value.
  const double db = outEnergy > 0.0 ? 10.0 * std::log10(inEnergy / outEnergy) : kMaxReductionDb;
  reductions.push_back(std::min(db, kMaxReductionDb));
  sorted = false;
}

// The sign is opposite to the frame reductions: a quarter of the energy is -6.02 dB. When the
// result is false, db is left untouched.
bool LevelStats::LevelChangeDb(double& db) const {
  if (!(inTotal > 0.0)) return false;
  db = outTotal > 0.0 ? std::max(10.0 * std::log10(outTotal / inTotal), -kMaxReductionDb) : -kMaxReductionDb;
  return true;
}

// Sorts a copy and keeps it until AddFrame marks it stale. The method is const but writes this
// cache, so threads sharing an object need a lock.
double LevelStats::ReductionPercentileDb(double p) const {
  if (reductions.empty()) return 0.0;
  if (!sorted) {
    order = reductions;
    std::sort(order.begin(), order.end());
    sorted = true;
  }
  // For 0, 1, 2, 4, 8 and p = 0.95 the position is 3.8, giving 4 + (8 - 4) * 0.8 = 7.2.
  const double at = std::clamp(p, 0.0, 1.0) * static_cast<double>(order.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(at));
  const std::size_t hi = std::min(lo + 1, order.size() - 1);
  return order[lo] + (order[hi] - order[lo]) * (at - static_cast<double>(lo));
}

double LevelStats::GatedShare() const {
  if (reductions.empty()) return 0.0;
  const auto gated =
      std::count_if(reductions.begin(), reductions.end(), [](double db) { return db > kGatedDb; });
  return static_cast<double>(gated) / static_cast<double>(reductions.size());
}

std::string FormatReduction(double db) {
  // AddFrame caps at exactly this value, so equality is enough to find muted frames.
  if (db >= kMaxReductionDb) return "muted";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f dB", db);
  return buf;
}

std::string DescribeLevels(const LevelStats& s) {
  std::string text;
  double change = 0.0;
  char buf[200];
  if (!s.LevelChangeDb(change)) {
    text = "input silent";
  } else if (change <= -kMaxReductionDb) {
    text = "level muted";
  } else {
    std::snprintf(buf, sizeof buf, "level %+.2f dB", change);
    text = buf;
  }
  if (s.HasFrames()) {
    std::snprintf(buf, sizeof buf,
                  ", 50 ms frames reduced by median %s, 95th percentile %s, gated %.0f %% of the time",
                  FormatReduction(s.MedianDb()).c_str(), FormatReduction(s.Percentile95Db()).c_str(),
                  100.0 * s.GatedShare());
    text += buf;
  } else if (s.LevelChangeDb(change)) {
    // Reached when the file has some energy but no frame rose above the floor.
    text += ", no frame measured (input near-silent)";
  }
  if (s.nonFinite > 0)
    text += ", " + std::to_string(s.nonFinite) + " non-finite input sample" + (s.nonFinite == 1 ? "" : "s") +
            " replaced by silence";
  return text;
}

// ---- overview ----

TimeOverview::TimeOverview(std::int64_t frames, int channelCount, double rate, int columnCount)
    : known(frames > 0), channels(channelCount), sampleRate(rate), limit(std::max(2, columnCount)) {
  // A stream starts at a tenth of a second per column and widens as needed.
  span =
      known ? frames : static_cast<std::int64_t>(limit) * std::max<std::int64_t>(1, std::llround(rate * 0.1));
  // A known length of 300 frames gets 300 columns, so none stays empty for lack of frames.
  const int n = static_cast<int>(std::clamp<std::int64_t>(span, 1, limit));
  columns.resize(static_cast<std::size_t>(n));
  for (Column& c : columns) {
    c.inEnergy.assign(static_cast<std::size_t>(channels), 0.0);
    c.outEnergy.assign(static_cast<std::size_t>(channels), 0.0);
  }
}

void TimeOverview::Widen() {
  // Pairs of columns merge into one; the second half starts empty.
  const std::size_t n = columns.size();
  // Merging in place works because column i reads 2i and 2i + 1, which the ascending loop has not
  // overwritten yet.
  for (std::size_t i = 0; i < n; ++i) {
    Column merged = columns[std::min(2 * i, n - 1)];
    if (2 * i >= n) merged = Column{};
    if (2 * i + 1 < n) {
      const Column& b = columns[2 * i + 1];
      merged.inMin = std::min(merged.inMin, b.inMin);
      merged.inMax = std::max(merged.inMax, b.inMax);
      merged.outMin = std::min(merged.outMin, b.outMin);
      merged.outMax = std::max(merged.outMax, b.outMax);
      for (std::size_t c = 0; c < merged.inEnergy.size(); ++c) {
        merged.inEnergy[c] += b.inEnergy[c];
        merged.outEnergy[c] += b.outEnergy[c];
      }
      merged.frames += b.frames;
    }
    // A fresh Column has no energy entries, but Add and ColumnGainDb index them by channel without
    // a check.
    if (merged.inEnergy.empty()) {
      merged.inEnergy.assign(static_cast<std::size_t>(channels), 0.0);
      merged.outEnergy.assign(static_cast<std::size_t>(channels), 0.0);
    }
    columns[i] = std::move(merged);
  }
  span *= 2;
}

void TimeOverview::Add(std::int64_t frame, int channel, const double* input, const double* output,
                       std::int64_t n) {
  const auto count = static_cast<std::int64_t>(columns.size());
  const auto ch = static_cast<std::size_t>(channel);
  for (std::int64_t k = 0; k < n; ++k) {
    const std::int64_t at = frame + k;
    while (!known && at >= span) Widen();
    // With 48000 frames in 1000 columns, frame 24000 lands in column 500. The clamp puts frames
    // beyond an announced length into the last column.
    const std::int64_t i = std::clamp<std::int64_t>(at * count / span, 0, count - 1);
    Column& c = columns[static_cast<std::size_t>(i)];
    const double x = std::isfinite(input[k]) ? input[k] : 0.0, y = output[k];
    c.inMin = std::min(c.inMin, x);
    c.inMax = std::max(c.inMax, x);
    c.outMin = std::min(c.outMin, y);
    c.outMax = std::max(c.outMax, y);
    c.inEnergy[ch] += x * x;
    c.outEnergy[ch] += y * y;
    // Counted through one channel only, or stereo would double the silence floor in ColumnGainDb.
    if (channel == 0) ++c.frames;
  }
  if (channel == 0) seen = std::max(seen, frame + n);
}

int TimeOverview::Columns() const {
  if (known) return static_cast<int>(columns.size());
  const auto n = static_cast<std::int64_t>(columns.size());
  // Rounds up: with 4800 frames per column, 4801 frames seen use two columns. Nothing seen still
  // gives one.
  return static_cast<int>(std::clamp<std::int64_t>((seen * n + span - 1) / span, 1, n));
}

double TimeOverview::Seconds() const {
  if (known) return static_cast<double>(span) / sampleRate;
  return static_cast<double>(Columns()) * static_cast<double>(span) / static_cast<double>(columns.size()) /
         sampleRate;
}

bool TimeOverview::ColumnGainDb(int column, int channel, double& db) const {
  const Column& c = At(column);
  const double in = c.inEnergy[static_cast<std::size_t>(channel)];
  const double out = c.outEnergy[static_cast<std::size_t>(channel)];
  // Compare against the floor as an energy per sample of the column.
  if (!(in > kSilenceFloor * kSilenceFloor * std::max<double>(static_cast<double>(c.frames), 1.0)))
    return false;
  db = out > 0.0 ? std::max(10.0 * std::log10(out / in), -kMaxReductionDb) : -kMaxReductionDb;
  // A column that became louder is reported as 0 dB.
  db = std::min(db, 0.0);
  return true;
}

}  // namespace OruCli
