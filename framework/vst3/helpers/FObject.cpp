/*
 * Ends the isTypeOf chain: the root class matches its own name only.
 */
#include "framework/vst3/helpers/FObject.h"

#include "framework/vst3/helpers/Vst3Support.h"

namespace Vst3 {

bool FObject::isTypeOf(const char* name, bool /*askBase*/) const { return SameText(name, "FObject"); }

}  // namespace Vst3
