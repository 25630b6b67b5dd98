// The one place that picks the platform's graphics context for a plug-in's
// editor, so the plug-in's constructor is the same code everywhere.
#pragma once

class IEditor;
class IPluginCore;

// [main thread] A new context owned by the caller (AttachEditor takes it).
IEditor* CreatePlatformEditor(IPluginCore* plug, int width, int height, int frameRate);
