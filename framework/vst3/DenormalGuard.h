// The guard is shared by every binding; it lives in the framework.
#pragma once

#include "framework/DenormalGuard.h"
