/*
 * Synthesizes test audio as double samples, from a seeded random generator or, for the plain sine,
 * from arithmetic alone. Both random signals are built the same way: a time cursor steps through
 * the buffer, events are added onto what is already there, and noise and a clamp to -1..1 come
 * last. Levels in dB become linear factors through 10^(dB/20). One generator feeds all the draws
 * of a signal, so adding or dropping a draw changes what is generated after it.
 */
#include "cli/Signals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace OruCli {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

std::vector<double> SpeechLike(const SpeechLikeShape& shape) {
  const auto total = static_cast<std::size_t>(shape.seconds * shape.sampleRate);
  std::vector<double> out(total, 0.0);
  std::mt19937 rng(shape.seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);

  // Words of 2-5 syllables; each syllable a harmonic tone with a gliding pitch
  // and a smooth envelope, shaped by two formant-like weights.
  const double peak = std::pow(10.0, shape.peakDb / 20.0);
  double t = 0.4;
  while (t < shape.seconds - 0.5) {
    // The draw lies in [0, 1), so the cast yields 0 to 3: a draw of 0.6 gives 2, hence 4
    // syllables.
    const int syllables = 2 + static_cast<int>(uni(rng) * 4.0);
    for (int s = 0; s < syllables && t < shape.seconds - 0.3; ++s) {
      const double length = 0.08 + 0.17 * uni(rng);
      const double f0 = 110.0 + 110.0 * uni(rng);
      const double glide = (uni(rng) - 0.5) * 0.3;
      const double level = peak * (0.35 + 0.65 * uni(rng));
      const double formant1 = 400.0 + 500.0 * uni(rng), formant2 = 1200.0 + 1200.0 * uni(rng);
      const auto start = static_cast<std::size_t>(t * shape.sampleRate);
      const auto count = static_cast<std::size_t>(length * shape.sampleRate);
      double phase = 0.0;
      for (std::size_t k = 0; k < count && start + k < total; ++k) {
        const double u = static_cast<double>(k) / static_cast<double>(count);
        // Zero at the start and close to zero at the end, so a syllable begins and stops without a
        // click. u stays below 1, which keeps the base of the fractional power from going
        // negative.
        const double env = std::pow(std::sin(kPi * u), 1.5);
        const double f = f0 * (1.0 + glide * u);
        // Summed step by step because the pitch glides; the harmonics use multiples of this one
        // phase and stay locked together.
        phase += 2.0 * kPi * f / shape.sampleRate;
        double v = 0.0, norm = 0.0;
        for (int h = 1; h <= 12; ++h) {
          const double fh = f * h;
          const double w = 1.0 / (1.0 + std::pow((fh - formant1) / 250.0, 2)) +
                           0.6 / (1.0 + std::pow((fh - formant2) / 400.0, 2)) + 0.05;
          v += w * std::sin(phase * h);
          norm += w;
        }
        // Dividing by the sum of the weights bounds the mix to 1, so a syllable stays within 1.6 *
        // level, about 0.8 for a -6 dB peak.
        out[start + k] += level * env * v / norm * 1.6;
      }
      t += length + 0.02 + 0.06 * uni(rng);
    }
    t += 0.15 + 0.45 * uni(rng);  // pause between words
  }

  const double noise = std::pow(10.0, shape.noiseFloorDb / 20.0);
  for (double& v : out) v = std::clamp(v + noise * gauss(rng), -1.0, 1.0);
  return out;
}

std::vector<double> DrumLike(const DrumLikeShape& shape) {
  const auto frames = static_cast<std::size_t>(shape.seconds * shape.sampleRate);
  const auto channels = static_cast<std::size_t>(std::max(1, shape.channels));
  std::vector<double> out(frames * channels, 0.0);
  std::mt19937 rng(shape.seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);
  // Half a beat in seconds: 30 / 110 is about 0.273.
  const double eighth = 30.0 / shape.tempo;
  const double peak = std::pow(10.0, shape.peakDb / 20.0);
  const double bleed = std::pow(10.0, shape.bleedDb / 20.0) * 2.5;  // its hits' peak for the RMS wanted
  auto hit = [&](double start, double level, double pitch, double decay, double pan) {
    const auto first = static_cast<std::size_t>(start * shape.sampleRate);
    // After six decay constants the body is down to e^-6, about 0.25 %, so ending there leaves
    // hardly a step.
    const auto length = static_cast<std::size_t>(6.0 * decay * shape.sampleRate);
    double phase = 0.0;
    for (std::size_t k = 0; k < length && first + k < frames; ++k) {
      const double t = static_cast<double>(k) / shape.sampleRate;
      phase += 2.0 * kPi * pitch * (1.0 + 0.6 * std::exp(-t / 0.01)) / shape.sampleRate;
      const double v =
          level * (std::exp(-t / decay) * std::sin(phase) + 0.5 * std::exp(-t / 0.004) * gauss(rng));
      // A pan of 0.1 scales the first channel by 0.9 and the others by 1.1.
      for (std::size_t c = 0; c < channels; ++c)
        out[(first + k) * channels + c] += v * (c == 0 ? 1.0 - pan : 1.0 + pan);
    }
  };
  for (double t = 0.25; t < shape.seconds - 0.3; t += eighth) {
    // The close drum on most beats, louder on the downbeats.
    if (uni(rng) < 0.7) hit(t, peak * (0.4 + 0.6 * uni(rng)), 150.0 + 40.0 * uni(rng), 0.05, 0.1);
    // Bleed from the rest of the kit, in between and duller.
    hit(t + eighth * (0.3 + 0.4 * uni(rng)), bleed * (0.5 + 0.5 * uni(rng)), 300.0 + 200.0 * uni(rng), 0.03,
        0.3 * (uni(rng) - 0.5));
  }
  const double noise = std::pow(10.0, shape.noiseFloorDb / 20.0);
  for (double& v : out) v = std::clamp(v + noise * gauss(rng), -1.0, 1.0);
  return out;
}

// Not clamped: a peakDb above 0 gives samples beyond full scale. The phase comes from the sample
// index, so rounding errors don't build up.
std::vector<double> Tone(double sampleRate, double seconds, double frequency, double peakDb) {
  const auto total = static_cast<std::size_t>(seconds * sampleRate);
  std::vector<double> out(total);
  const double a = std::pow(10.0, peakDb / 20.0);
  for (std::size_t k = 0; k < total; ++k)
    out[k] = a * std::sin(2.0 * kPi * frequency * static_cast<double>(k) / sampleRate);
  return out;
}

}  // namespace OruCli
