// What the key path accepts as audio. A sample that is not finite, or whose magnitude is beyond
// sampleLimit (+80 dBFS, where no real signal lives), is garbage for the recursive filters:
// they pass it on for that sample but never let it into their state, so one bad sample cannot
// ring on for seconds or turn every later output into NaN.
#pragma once

namespace Oru
{

constexpr double sampleLimit = 1e4;

// False for NaN too, since every comparison with NaN is false.
inline bool IsUsableSample(double x)
{
  return x <= sampleLimit && x >= -sampleLimit;
}

}  // namespace Oru
