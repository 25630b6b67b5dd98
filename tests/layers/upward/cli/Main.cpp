// The product reaching into the tests.
#include "tests/Helper.h"
