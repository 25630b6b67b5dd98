// Parameter objects registered with the controller: what a host reads through
// getParameterInfo, and the per-parameter mapping between normalised values,
// plain values and display texts. A RangeParameter maps through a power curve
// (exponent 1 is linear) so it can agree with the plug-in's own records.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/vst3/sdk/Vst3Controller.h"

namespace Vst3 {

class Parameter {
public:
  // [main thread; allocates]
  Parameter(const char* title, ParamID id, const char* units, ParamValue defaultNormalized, int32 stepCount,
            int32 flags, UnitID unitId);
  virtual ~Parameter() = default;

  const ParameterInfo& GetInfo() const { return info; }
  // [any thread; no allocation] display text of a normalised value.
  virtual void ToString(ParamValue normalized, String128 out) const;
  // [any thread] the normalised value of a typed text; false when unreadable.
  virtual bool FromString(const char16* text, ParamValue& normalized) const;
  virtual ParamValue ToPlain(ParamValue normalized) const;
  virtual ParamValue ToNormalized(ParamValue plain) const;

  ParamValue GetNormalized() const { return valueNormalized; }
  void SetNormalized(ParamValue v);
  void SetPrecision(int32 decimals) { precision = decimals; }

protected:
  ParameterInfo info{};
  ParamValue valueNormalized = 0.0;
  int32 precision = 4;
};

class RangeParameter : public Parameter {
public:
  RangeParameter(const char* title, ParamID id, const char* units, ParamValue minPlain, ParamValue maxPlain,
                 ParamValue defaultPlain, int32 stepCount, int32 flags, UnitID unitId,
                 double curveExponent = 1.0);

  void ToString(ParamValue normalized, String128 out) const override;
  bool FromString(const char16* text, ParamValue& normalized) const override;
  ParamValue ToPlain(ParamValue normalized) const override;
  ParamValue ToNormalized(ParamValue plain) const override;

private:
  ParamValue minPlain;
  ParamValue maxPlain;
  double curve;
};

class StringListParameter : public Parameter {
public:
  StringListParameter(const char* title, ParamID id, const char* units, int32 flags, UnitID unitId);
  // [main thread; allocates] one more entry; the step count follows.
  void AppendString(const char* text);

  void ToString(ParamValue normalized, String128 out) const override;
  bool FromString(const char16* text, ParamValue& normalized) const override;
  ParamValue ToPlain(ParamValue normalized) const override;
  ParamValue ToNormalized(ParamValue plain) const override;

private:
  std::vector<std::string> strings;
};

// The registered parameters in registration order.
class ParameterContainer {
public:
  // [main thread; allocates] takes ownership; none when `p` is none.
  Parameter* AddParameter(std::unique_ptr<Parameter> p);
  int32 Count() const { return static_cast<int32>(list.size()); }
  Parameter* AtIndex(int32 index) const;
  Parameter* ById(ParamID id) const;
  void RemoveAll() { list.clear(); }

private:
  std::vector<std::unique_ptr<Parameter>> list;
};

}  // namespace Vst3
