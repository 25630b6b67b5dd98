// IVst3Plugin, controller side: registration of the host parameters, the value
// queries and conversions, edit gestures and the host's context menu toward
// the component handler, and the editor views.
//
// The registered range parameters map through each parameter's own curve, so
// the default, normalizedParamToPlain and typed values agree with
// getParamNormalized, setParamNormalized and process.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/TextScan.h"
#include "framework/vst3/IVst3Plugin.h"
#include "framework/vst3/helpers/PluginView.h"
#include "framework/vst3/helpers/Vst3Support.h"

using namespace Vst3;

namespace {

constexpr size_t kHostTextSize = 128;  // 127 characters and the terminating 0

// A text that is exactly `word` apart from surrounding spaces and letter case.
bool IsWord(const char* text, const char* word) {
  // " On " matches "on", while "only" does not, because nothing but spaces may follow the word.
  const char* after = SkipWord(SkipSpaces(text), word);
  return after != nullptr && *SkipSpaces(after) == '\0';
}

}  // namespace

// Runs once, from the accepted initialize, and registers the preset choice, the bypass, the
// plug-in's parameters and the meters, in that order. A plug-in parameter's id is its index, so
// the other ids must stay clear of that range: the queries below test for them first and would
// hide a parameter with the same id.
void IVst3Plugin::RegisterParameters() {
  // The two forms scale their values differently, and getParamValueByString has to follow the same
  // choice.
  if (PresetCount() > 0 && presetsAsList) {
    auto list = std::make_unique<StringListParameter>("Preset", PresetParamId, "",
                                                      ParameterInfo::kIsProgramChange, kRootUnitId);
    for (int32_t i = 0; i < PresetCount(); ++i) list->AppendString(PresetAt(i)->name);
    parameters.AddParameter(std::move(list));
  } else if (PresetCount() > 0) {
    parameters.AddParameter(std::make_unique<Parameter>("Preset", PresetParamId, "", 0.0, PresetCount(),
                                                        ParameterInfo::kIsProgramChange, kRootUnitId));
  }
  if (!isInstrument) {
    auto bypass = std::make_unique<StringListParameter>(
        "Bypass", BypassParamId, nullptr, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass,
        kRootUnitId);
    // The order fixes the meaning: the first entry lies at 0.0 and the second at 1.0, the values
    // that getParamValueByString returns for the two words.
    bypass->AppendString("off");
    bypass->AppendString("on");
    parameters.AddParameter(std::move(bypass));
  }
  for (int32_t i = 0; i < ParamCount(); ++i) {
    const IPluginParameter* p = ParamAt(i);
    UnitID unit = kRootUnitId;
    if (p->Group()[0] != '\0') {
      // Groups are numbered in the order they first appear, and a name seen before is reused. With
      // "Filter" on the first parameter and "Amp" on the second, the units are 1 and 2, and a
      // third parameter in "Filter" gets 1 again. The 1 is added because unit 0 is the root.
      auto found = std::find(paramGroups.begin(), paramGroups.end(), p->Group());
      if (found == paramGroups.end()) found = paramGroups.insert(paramGroups.end(), p->Group());
      unit = static_cast<UnitID>(found - paramGroups.begin()) + 1;
    }
    const int32 flags = p->IsAutomatable() ? ParameterInfo::kCanAutomate : 0;
    // Hosts store automation under this id, so inserting or reordering parameters makes existing
    // projects drive the wrong ones.
    const auto id = static_cast<ParamID>(i);
    switch (p->Kind()) {
      case kParamStepped:
      case kParamContinuous: {
        auto range =
            std::make_unique<RangeParameter>(p->Name(), id, p->UnitForDisplay(), p->MinValue(), p->MaxValue(),
                                             p->DefaultValue(), 0, flags, unit, p->CurveExponent());
        range->SetPrecision(p->DisplayPrecision());
        parameters.AddParameter(std::move(range));
        break;
      }
      case kParamEnum:
      case kParamList: {
        auto list = std::make_unique<StringListParameter>(p->Name(), id, p->UnitForDisplay(), flags, unit);
        int32_t entries = p->DisplayTextCount();
        for (int32_t j = 0; j < entries; ++j) {
          const char* text = "";
          // Looks each text up by its value, since the texts may be declared in any order: 2
          // "High", 0 "Low", 1 "Mid" are appended as Low, Mid, High. A value without a text gets
          // an empty entry, which keeps the later ones in their places; of two texts with the same
          // value the first is used.
          for (int32_t e = 0; e < entries; ++e) {
            const DisplayText* d = p->DisplayTextAt(e);
            if (d->value == j) {
              text = d->text;
              break;
            }
          }
          list->AppendString(text);
        }
        parameters.AddParameter(std::move(list));
        break;
      }
      default: break;
    }
  }
  for (const auto& out : outputParams) {
    // The constructor takes its default in plain units, so the stored value is mapped back: 0.75
    // in a range of -60 to 0 becomes -15. Read-only, because the plug-in sets it and the host just
    // displays it.
    auto meter = std::make_unique<RangeParameter>(
        out->title.c_str(), out->id, out->units.c_str(), out->minPlain, out->maxPlain,
        out->minPlain + out->normalized.load() * (out->maxPlain - out->minPlain), 0,
        ParameterInfo::kIsReadOnly, kRootUnitId);
    meter->SetPrecision(1);
    parameters.AddParameter(std::move(meter));
  }
}

tresult IVst3Plugin::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
  return Guarded(kInternalError, [&] {
    if (string == nullptr) return kResultFalse;
    // Hosts may ask about any double: NaN means the default, the rest is clamped.
    const bool unknown = std::isnan(valueNormalized);
    // NaN needs its own branch because the clamp would return it unchanged. The 0.0 serves the
    // bypass, preset and meter texts; a plug-in parameter takes its real default further down.
    const double v = unknown ? 0.0 : std::clamp(valueNormalized, 0.0, 1.0);
    if (id == BypassParamId) {
      ToUtf16(v > 0.5 ? "On" : "Off", string, kHostTextSize);  // as process switches it
      return kResultOk;
    }
    if (id == PresetParamId) {
      if (PresetCount() <= 0) return kResultFalse;
      // The preset the value selects; the top of the range names the last one.
      const int32_t index = std::clamp(PresetIndexOf(v), 0, PresetCount() - 1);
      ToUtf16(PresetAt(index)->name, string, kHostTextSize);
      return kResultOk;
    }
    // OutputParamById only answers whether the id is a meter; the text comes from the registered
    // parameter, which knows the range and precision. If it is not registered yet, the pointer is
    // null and the search goes on below.
    if (const Parameter* meter = OutputParamById(id) != nullptr ? parameters.ById(id) : nullptr) {
      meter->ToString(v, string);
      return kResultOk;
    }
    if (!IsPluginParam(id)) return kResultFalse;
    const IPluginParameter* p = ParamAt(static_cast<int32_t>(id));
    char text[kHostTextSize];
    p->FormatValue(unknown ? p->ToNormalized(p->DefaultValue()) : v, true, true, text, sizeof text);
    ToUtf16(text, string, kHostTextSize);
    return kResultOk;
  });
}

// The reverse of getParamStringByValue. Where this method itself refuses a text, valueNormalized
// is left as the caller had it.
tresult IVst3Plugin::getParamValueByString(ParamID id, char16* string, ParamValue& valueNormalized) {
  return Guarded(kInternalError, [&] {
    if (string == nullptr) return kResultFalse;
    char text[kHostTextSize];
    FromUtf16(string, text, sizeof text);
    if (id == BypassParamId) {
      if (IsWord(text, "off"))
        valueNormalized = 0.0;
      else if (IsWord(text, "on"))
        valueNormalized = 1.0;
      else
        return kResultFalse;
      return kResultOk;
    }
    if (id == PresetParamId) {
      for (int32_t i = 0; i < PresetCount(); ++i) {
        // The comparison is exact, including letter case and spaces, unlike the bypass words. If
        // two presets share a name, the first one is chosen.
        if (std::strcmp(PresetAt(i)->name, text) == 0) {
          // Entry 2 of 5 lies at 2 / 4 = 0.5 in the list form and at 2 / 5 = 0.4 in the plain one.
          // A list with a single preset answers 0, which avoids dividing 0 by 0.
          valueNormalized = presetsAsList
                                ? (PresetCount() > 1 ? static_cast<double>(i) / (PresetCount() - 1) : 0.0)
                                : static_cast<double>(i) / PresetCount();
          return kResultOk;
        }
      }
      return SingleComponentEffect::getParamValueByString(id, string, valueNormalized);
    }
    if (!IsPluginParam(id)) return SingleComponentEffect::getParamValueByString(id, string, valueNormalized);
    const IPluginParameter* p = ParamAt(static_cast<int32_t>(id));
    double plain = 0.0;
    if (!p->TextToValue(text, plain)) return kResultFalse;
    valueNormalized = p->ToNormalized(plain);
    return kResultOk;
  });
}

// Runs a plug-in parameter's value through its own curve.
ParamValue IVst3Plugin::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
  return Guarded(valueNormalized, [&] {
    if (!IsPluginParam(id)) return SingleComponentEffect::normalizedParamToPlain(id, valueNormalized);
    const IPluginParameter* p = ParamAt(static_cast<int32_t>(id));
    // NaN answers with the parameter's current value here, not with its default as in
    // getParamStringByValue.
    if (std::isnan(valueNormalized)) return p->Value();
    return p->FromNormalized(std::clamp(valueNormalized, 0.0, 1.0));
  });
}

// Ids that are not plug-in parameters get their value back unchanged.
ParamValue IVst3Plugin::plainParamToNormalized(ParamID id, ParamValue plainValue) {
  return Guarded(plainValue, [&] {
    if (!IsPluginParam(id)) return plainValue;
    return ParamAt(static_cast<int32_t>(id))->ToNormalized(plainValue);
  });
}

// Bypass and meters are answered from their stored normalized values. A plug-in parameter keeps
// its plain value, so it is converted anew on every call; an unknown id gives 0.
ParamValue IVst3Plugin::getParamNormalized(ParamID id) {
  return Guarded(0.0, [&] {
    if (id == BypassParamId) return bypassShown.load();
    if (OutputParam* meter = OutputParamById(id)) return meter->normalized.load();
    if (!IsPluginParam(id)) return 0.0;
    const IPluginParameter* p = ParamAt(static_cast<int32_t>(id));
    return p->ToNormalized(p->Value());
  });
}

// Sorts the id into bypass, meter, preset list or plug-in parameter; the first match ends the
// call. NaN is refused before any of them, as the clamps would pass it on.
tresult IVst3Plugin::setParamNormalized(ParamID id, ParamValue value) {
  return Guarded(kInternalError, [&] {
    // Hosts hand the output values of every block back here on the main
    // thread: the place to tell them a latency that automation moved.
    CatchUpLatency();
    if (std::isnan(value)) return kResultFalse;
    // The host's own bypass button: the controller answers what was set, the
    // processor follows the values that arrive in process.
    if (id == BypassParamId) {
      bypassShown = std::clamp(value, 0.0, 1.0);
      return kResultOk;
    }
    // Hosts hand the values a plug-in sent back to its controller.
    if (OutputParam* meter = OutputParamById(id)) {
      // Does not raise the pending flag as SetOutputValue does, so a value coming back from the
      // host is not queued for sending again.
      meter->normalized = std::clamp(value, 0.0, 1.0);
      return kResultOk;
    }
    // A preset list chosen in the host's controls: its values at once, so the
    // host reads them (and the latency) before the processor sees the change.
    if (id == PresetParamId && presetsAsList) {
      // The index is limited to the existing presets, so a value at the top of the range selects
      // the last one. A failed recall returns before the host is told anything.
      if (!RecallPreset(std::clamp(PresetIndexOf(value), 0, PresetCount() - 1))) return kResultFalse;
      // Any latency change is announced first, then the request to read the values again.
      UpdateLatency();
      if (IComponentHandler* handler = ComponentHandler()) handler->restartComponent(kParamValuesChanged);
      return kResultOk;
    }
    if (!IsPluginParam(id)) return kResultFalse;
    const auto index = static_cast<int32_t>(id);
    {
      IPluginParameter* p = ParamAt(index);
      ScopedLock lock(PlugLock);
      // The editor is given the value read back from the parameter, not the host's number, so it
      // shows what the parameter really took.
      p->SetFromNormalized(std::clamp(value, 0.0, 1.0));
      // The knob follows, painted by the editor's own timer like automation.
      if (PluginEditor* e = Editor()) e->ShowParamValue(index, p->ToNormalized(p->Value()), true);
    }
    // Stands outside the locked block because UpdateLatency calls the host, which must not happen
    // while PlugLock is held here.
    UpdateLatency();
    return kResultOk;
  });
}

// Returns null for a view name other than the editor's, and for a plug-in that has set no
// viewFactory.
IPluginView* IVst3Plugin::createView(FIDString name) {
  return Guarded(static_cast<IPluginView*>(nullptr), [&]() -> IPluginView* {
    if (!SameText(name, kEditorViewName) || viewFactory == nullptr) return nullptr;
    return viewFactory(this);
  });
}

// Opens an edit gesture. Hosts expect beginEdit, then any number of performEdit calls, then
// endEdit for the same parameter, and record automation on that basis, so each begin needs its
// EndParamEdit. The index is used directly as the host id, as registered above.
void IVst3Plugin::BeginParamEdit(int32_t index) {
  try {
    beginEdit(static_cast<ParamID>(index));
  } catch (...) {
  }
}

// Takes the normalized value and passes it on without clamping, so callers keep it within 0 to 1.
void IVst3Plugin::ReportParamEdit(int32_t index, double normalized) {
  try {
    performEdit(static_cast<ParamID>(index), normalized);
  } catch (...) {
  }
}

void IVst3Plugin::EndParamEdit(int32_t index) {
  try {
    endEdit(static_cast<ParamID>(index));
  } catch (...) {
  }
}

// Shows the host's own menu for a parameter, at the first open view. Without a handler, a view or
// support for IComponentHandler3, which is optional for hosts, nothing happens.
void IVst3Plugin::ShowHostParamMenu(int32_t index, int32_t x, int32_t y) {
  try {
    IComponentHandler* handler = ComponentHandler();
    if (handler == nullptr || views.empty()) return;
    auto* handler3 = QueryInterface<IComponentHandler3>(handler);
    if (handler3 == nullptr) return;
    const auto id = static_cast<ParamID>(index);
    if (IContextMenu* menu = handler3->createContextMenu(views.front(), &id)) {
      menu->popup(x, y);
      // The menu and handler3 each carry a reference that is given back here; the plain handler is
      // only borrowed and must not be released.
      menu->release();
    }
    handler3->release();
  } catch (...) {
  }
}

// Asks the host's frame for a new size instead of resizing directly. Nothing is sent without an
// editor, a view or a frame.
void IVst3Plugin::ResizeEditor(int32_t width, int32_t height) {
  try {
    if (Editor() == nullptr || views.empty()) return;
    CPluginView* view = views.front();
    IPluginFrame* frame = view->Frame();
    if (frame == nullptr) return;
    // Set before the request, because a host may call the view's onSize from within resizeView,
    // and the view must already know that the change is its own.
    view->SetExpectingResize(true);
    // The rectangle starts at 0, 0, so its right and bottom edges equal the width and height.
    ViewRect rect{0, 0, width, height};
    frame->resizeView(view, &rect);
  } catch (...) {
  }
}

// The list holds plain pointers and owns none of them, so a view has to be taken out with
// RemoveView before it is destroyed. The oldest entry is the one that the menu and resize calls
// use.
void IVst3Plugin::AddView(CPluginView* view) {
  if (view != nullptr) views.push_back(view);
}

void IVst3Plugin::RemoveView(CPluginView* view) {
  // Removes every entry for this view; a pointer that is not in the list changes nothing.
  views.erase(std::remove(views.begin(), views.end(), view), views.end());
}

CPluginView* IVst3Plugin::ViewAt(int32_t i) const {
  return i >= 0 && i < ViewCount() ? views[static_cast<size_t>(i)] : nullptr;
}

// Holds PlugLock throughout, so the editor cannot be shown a parameter by setParamNormalized while
// it is opening. With openWindow false the plug-in is told of the opening but no window is made.
bool IVst3Plugin::OpenEditorView(void* parent, bool openWindow) {
  ScopedLock lock(PlugLock);
  PluginEditor* e = Editor();
  if (e == nullptr) return false;
  if (openWindow) e->OpenEditorWindow(parent);
  EditorOpened();
  return true;
}

void IVst3Plugin::CloseEditorView() {
  ScopedLock lock(PlugLock);
  if (PluginEditor* e = Editor()) {
    // The reverse of the opening order: the plug-in hears of the closing while the window still
    // exists.
    EditorClosed();
    e->CloseEditorWindow();
  }
}

// Both sizes are 0 when there is no editor, so a caller has to treat 0 as "no size".
int32_t IVst3Plugin::EditorWidth() const { return Editor() != nullptr ? Editor()->Width() : 0; }
int32_t IVst3Plugin::EditorHeight() const { return Editor() != nullptr ? Editor()->Height() : 0; }
