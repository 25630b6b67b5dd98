// Allowed: its own folder.
#include "platform/Lock.h"
