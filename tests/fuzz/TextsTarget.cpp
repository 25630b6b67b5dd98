// texts: the fuzzer's bytes as UTF-16 text typed into every parameter
// (getParamValueByString). An accepted text gives a value within 0..1 whose
// shown text (getParamStringByValue) is accepted back and shows the same
// again. The first eight bytes also go in as a normalised value to show: any
// double, NaN and infinities included, shows as a text that reads back in 0..1.
#include <cmath>
#include <string>
#include <vector>

#include "tests/fuzz/ProductPlugin.h"

using namespace Vst3;

namespace {

std::string Shown(IEditController& c, ParamID id, double value) {
  String128 text{};
  ORU_FUZZ_CHECK(c.getParamStringByValue(id, value, text) == kResultOk, "parameter %u does not show %g",
                 static_cast<unsigned>(id), value);
  return Host::ToString(text);
}

bool Read(IEditController& c, ParamID id, const std::string& text, double& value) {
  std::u16string wide = Host::ToUtf16(text);
  return c.getParamValueByString(id, wide.data(), value) == kResultOk;
}

bool HasDigit(const String128 text) {
  for (int i = 0; i < 128 && text[i]; ++i)
    if (text[i] >= u'0' && text[i] <= u'9') return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto plugin = OruFuzz::NewPlugin();
  IEditController& c = *plugin->Controller();
  String128 typed{};
  const std::size_t units = std::min<std::size_t>(size / 2, 127);
  for (std::size_t i = 0; i < units; ++i) typed[i] = static_cast<char16>(data[2 * i] | data[2 * i + 1] << 8);
  const double asValue = OruFuzz::Bytes(data, size).Take<double>();

  for (const ParameterInfo& info : OruFuzz::Parameters(*plugin)) {
    const bool named = (info.flags & (ParameterInfo::kIsList | ParameterInfo::kIsBypass |
                                      ParameterInfo::kIsProgramChange)) != 0;
    String128 text;
    std::copy(std::begin(typed), std::end(typed), text);
    double value = -7.0;
    if (c.getParamValueByString(info.id, text, value) == kResultOk) {
      ORU_FUZZ_CHECK(value >= 0.0 && value <= 1.0, "parameter %u reads a text as %g",
                     static_cast<unsigned>(info.id), value);
      // Only switches and lists have words for values; a number has digits.
      ORU_FUZZ_CHECK(named || HasDigit(text), "parameter %u accepts a text with no digit as %g",
                     static_cast<unsigned>(info.id), value);
      const std::string shown = Shown(c, info.id, value);
      double again = -7.0;
      ORU_FUZZ_CHECK(Read(c, info.id, shown, again), "parameter %u refuses its own text '%s'",
                     static_cast<unsigned>(info.id), shown.c_str());
      ORU_FUZZ_CHECK(Shown(c, info.id, again) == shown, "parameter %u: '%s' reads back as '%s'",
                     static_cast<unsigned>(info.id), shown.c_str(), Shown(c, info.id, again).c_str());
#if defined(ORU_FUZZ_PLANT_TEXTS)
      ORU_FUZZ_PLANTED(shown.find('.') != std::string::npos && value > 0.0 && value < 0.1 &&
                           std::string(Host::ToString(text)).find('e') != std::string::npos,
                       "an exponent accepted near the bottom of a range with decimals");
#endif
    }
    const std::string shown = Shown(c, info.id, asValue);
    double back = -7.0;
    ORU_FUZZ_CHECK(Read(c, info.id, shown, back) && back >= 0.0 && back <= 1.0,
                   "parameter %u shows %g as '%s', which does not read back within 0..1",
                   static_cast<unsigned>(info.id), asValue, shown.c_str());
  }
  return 0;
}
