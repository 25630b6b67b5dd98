#include "dsp/TypedBaseFilter.h"

namespace Oru {

template class TypedBaseFilter<double>;

}  // namespace Oru
