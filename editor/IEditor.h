// The editor model of a plug-in. (Placeholder with the two operations the
// plug-in base calls; the editor layer fills it in.)
#pragma once

class IPluginCore;

class IEditor {
public:
  IEditor(IPluginCore* plug, int width, int height, int frameRate);
  virtual ~IEditor();

  // [audio or main thread, under PlugLock; never allocates]
  void ShowParamValue(int paramIndex, double value, bool isNormalized);
  // [main thread] creates the off-screen bitmap.
  void PrepareDrawing();
};
