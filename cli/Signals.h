// Generated test audio: a speech-like signal (voiced syllables grouped into
// words, with pauses) over a low noise floor, and simple tones. Deterministic
// for a given seed, so the demo and the tests see the same material each run.
#pragma once

#include <cstdint>
#include <vector>

namespace OruCli {

struct SpeechLikeShape {
  double sampleRate = 48000.0;
  double seconds = 8.0;
  double peakDb = -6.0;         // loudest syllable peak
  double noiseFloorDb = -60.0;  // RMS of the background noise
  std::uint32_t seed = 1;
};

std::vector<double> SpeechLike(const SpeechLikeShape& shape);

// A sine of the given level (peak, dBFS) and frequency.
std::vector<double> Tone(double sampleRate, double seconds, double frequency, double peakDb);

}  // namespace OruCli
