/*
 * Keeps a shown level between calls and moves it by the time elapsed since the previous Step.
 */
#include "editor/MeterBallistics.h"

#include <algorithm>
#include <cmath>

MeterBallistics::MeterBallistics(double hold, double fallDbPerSecond, double rest)
    : holdMs(hold), fallPerMs(fallDbPerSecond / 1000.0), restDb(rest), shown(rest) {}

double MeterBallistics::Step(double db, int64_t nowMs) {
  // Without this, std::max below could pass the NaN on into shown.
  if (std::isnan(db)) db = restDb;
  if (db >= shown) {
    shown = db;
    holdUntil = nowMs + static_cast<int64_t>(holdMs);
  } else if (nowMs > holdUntil) {
    // The fall starts where the hold ended, or at the previous step.
    const int64_t from = std::max(lastMs, holdUntil);
    // At 20 dB/s, with the hold ended at 1000 and now 1050, the level drops 0.02 * 50 = 1 dB.
    shown = std::max(db, shown - fallPerMs * static_cast<double>(nowMs - from));
  }
  lastMs = nowMs;
  return shown;
}

void MeterBallistics::Rest() {
  shown = restDb;
  holdUntil = 0;
}
