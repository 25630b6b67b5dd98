#include "dsp/ApplyGainFilter.h"

#include <cfloat>
#include <cmath>

#if defined(__SSE2__) || defined(__x86_64__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ORU_HAVE_SSE2 1
#endif

namespace Oru {

ApplyGainFilter::ApplyGainFilter(int32_t channelCount)
    : TypedBaseFilter<double>(channelCount > 0 ? 2 * channelCount : 0, channelCount) {
  outputHistory = 1;
}

void ApplyGainFilter::ComputeRange(int64_t begin, int64_t end) {
  for (int32_t c = 0; c < outputPortCount; ++c) {
    const double* gain = inputBlock[static_cast<size_t>(2 * c)];
    const double* signal = inputBlock[static_cast<size_t>(2 * c + 1)];
    double* y = outputBlock[static_cast<size_t>(c)];
    // A sample that is not a number or infinite has no level to scale: it becomes silence.
    int64_t k = begin;
#if ORU_HAVE_SSE2
    // Two samples at a time; the output storage never overlaps the inputs.
    const __m128d largest = _mm_set1_pd(DBL_MAX);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    for (; k + 2 <= end; k += 2) {
      const __m128d s = _mm_loadu_pd(signal + k);
      const __m128d finite = _mm_cmple_pd(_mm_and_pd(s, magnitude), largest);
      _mm_storeu_pd(y + k, _mm_and_pd(_mm_mul_pd(s, _mm_loadu_pd(gain + k)), finite));
    }
#endif
    for (; k < end; ++k) {
      const double s = signal[k];
      y[k] = s * gain[k];
      if (!(std::fabs(s) <= DBL_MAX)) y[k] = 0.0;
    }
  }
}

}  // namespace Oru
