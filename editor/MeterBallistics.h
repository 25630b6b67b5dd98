// How a meter's shown level follows its readings: it rises at once to a
// higher reading, holds that peak for a while, then falls at a fixed rate
// (never below the reading). Levels in dB; time from the caller's clock.
#pragma once

#include <cstdint>

class MeterBallistics {
public:
  MeterBallistics(double holdMs, double fallDbPerSecond, double restDb);

  // [main thread] One reading at nowMs; answers the level to show.
  double Step(double db, int64_t nowMs);
  // [main thread] Back to the rest level at once.
  void Rest();
  double Shown() const { return shown; }

private:
  double holdMs;
  double fallPerMs;
  double restDb;
  double shown;
  int64_t holdUntil = 0;
  int64_t lastMs = 0;
};
