/*
 * Takes its place from one frame of the picture and leaves both picking and blitting the frame to
 * DrawFrameOf.
 */
#include "editor/IPictureControl.h"

#include "editor/IEditor.h"

IPictureControl::IPictureControl(IPluginCore* plugIn, int x, int y, int index, const BitmapRecord& picture,
                                 int blendMode)
    : IControl(plugIn, FrameRect(x, y, picture), index, BlendSpec{blendMode, 1.0f}), bitmap(picture) {}

bool IPictureControl::Draw(IEditor& graphics) { return DrawFrameOf(graphics, bitmap); }
