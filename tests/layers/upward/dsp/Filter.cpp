// Upward through a relative path: dsp links nothing of ours.
#include "../platform/Lock.h"
