// A UI's own copy of the plug-in: the class itself, with the edit reports its
// editor makes sent to the LV2 UI binding instead of a VST3 host. The editor
// keeps talking to the plug-in object as everywhere else.
#pragma once

#include <cstdint>

// [UI thread] where edits go: the binding's write_function and touch.
class Lv2UiEdits {
public:
  virtual void BeginEdit(int32_t index) = 0;
  // The parameter already holds the new plain value.
  virtual void Edit(int32_t index) = 0;
  virtual void EndEdit(int32_t index) = 0;
  virtual ~Lv2UiEdits() = default;
};

template <class Plugin>
class Lv2UiPlugin : public Plugin {
public:
  explicit Lv2UiPlugin(Lv2UiEdits* sink) : edits(sink) {}
  void BeginParamEdit(int32_t index) override { edits->BeginEdit(index); }
  void ReportParamEdit(int32_t index, double) override { edits->Edit(index); }
  void EndParamEdit(int32_t index) override { edits->EndEdit(index); }
  // LV2 offers neither a parameter menu nor editor resizing.
  void ShowHostParamMenu(int32_t, int32_t, int32_t) override {}
  void ResizeEditor(int32_t, int32_t) override {}

private:
  Lv2UiEdits* edits;
};
