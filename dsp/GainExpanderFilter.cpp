#include "dsp/GainExpanderFilter.h"

#include <cmath>
#include <stdexcept>

namespace Oru
{

GainExpanderFilter::GainExpanderFilter(int32_t channelCount) : TypedBaseFilter<double>(channelCount, channelCount)
{
  gainTable.reserve(tableSize);
  RebuildGainTable();
}

void GainExpanderFilter::SetThreshold(double t)
{
  if(!(t > 0.0))
    throw std::out_of_range("Threshold factor must be strictly positive value");
  thresholdInverse = 1.0 / t;
}

void GainExpanderFilter::SetSlope(double s)
{
  if(!(s >= 1.0))
    throw std::out_of_range("Slope factor must be higher than or equal to 1");
  slope = s;
  RebuildGainTable();
}

void GainExpanderFilter::SetSoftness(double s)
{
  if(!(s > 0.0))
    throw std::out_of_range("Softness factor must be strictly positive value");
  softness = s;
  RebuildGainTable();
}

void GainExpanderFilter::RebuildGainTable()
{
  // The capacity reserved at construction stays, so refilling never reallocates.
  gainTable.clear();
  // More than about 30 dB below the threshold: closed, whatever the slope.
  gainTable.push_back(0.0);
  for(int32_t i = 1; i < tableSize; ++i)
  {
    const double r = i * 0.0009765625;
    const double L = std::log10(r) * -10.0;
    const double q = std::sqrt(L * L + softness);
    const double e = (q + L) / -40.0;
    gainTable.push_back(std::pow(10.0, (slope - 1.0) * e));
  }
}

void GainExpanderFilter::ComputeBlock(int64_t size)
{
  const double* table = gainTable.data();
  for(int32_t c = 0; c < outputPortCount; ++c)
  {
    const double* x = inputBlock[static_cast<size_t>(c)];
    double* y = outputBlock[static_cast<size_t>(c)];
    for(int64_t k = 0; k < size; ++k)
      y[k] = table[TableIndex((x[k] * thresholdInverse) * tableResolution)];
  }
}

}  // namespace Oru
