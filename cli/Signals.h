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

struct DrumLikeShape {
  double sampleRate = 48000.0;
  double seconds = 6.0;
  int channels = 2;
  double tempo = 110.0;         // beats per minute; a hit on every eighth note
  double peakDb = -3.0;         // loudest hit
  double bleedDb = -36.0;       // the other drums in this microphone, RMS
  double noiseFloorDb = -66.0;  // RMS of the background noise
  std::uint32_t seed = 7;
};

// A close-miked drum: hits (a pitched body with a fast decay and a noisy
// attack) of varying strength, over bleed (softer, duller hits between them)
// and a noise floor; interleaved, the channels differing in bleed and noise.
std::vector<double> DrumLike(const DrumLikeShape& shape);

// A sine of the given level (peak, dBFS) and frequency.
std::vector<double> Tone(double sampleRate, double seconds, double frequency, double peakDb);

}  // namespace OruCli
