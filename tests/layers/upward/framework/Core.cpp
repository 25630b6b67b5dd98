// Upward: the core reaches its editor.
#include "editor/Editor.h"
