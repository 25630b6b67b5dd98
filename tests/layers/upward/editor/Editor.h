// Downward, allowed.
#include "framework/Core.h"
