/*
 * Hands index, drag direction and gearing to IRotaryControl and keeps its own copy of the
 * filmstrip record, which Draw passes to DrawFrameOf.
 */
#include "editor/IFilmstripKnob.h"

#include "editor/IEditor.h"

IFilmstripKnob::IFilmstripKnob(IPluginCore* plugIn, int x, int y, int index, const BitmapRecord& filmstrip,
                               int dragDirection, double gear)
    : IRotaryControl(plugIn, FrameRect(x, y, filmstrip), index, BlendSpec{BlendAlpha, 1.0f}, dragDirection,
                     gear),
      bitmap(filmstrip) {}

bool IFilmstripKnob::Draw(IEditor& graphics) { return DrawFrameOf(graphics, bitmap); }
