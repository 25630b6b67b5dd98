/*
 * Carries input from a window to the controls, their edits to the plug-in, and the result back to
 * pixels. A mouse or key handler picks a control through ControlIndexAt and calls it; the
 * control's edits come back through EditFromControl, which wraps them in a gesture, sends them to
 * the plug-in and passes them to the other controls. A repaint takes two calls in order:
 * CollectDirtyArea settles the read-out's text and field, then PaintArea draws the controls and
 * lays that field on top. Capture, hover, key focus and read-out remember controls by list index,
 * so reordering the list while they are set would redirect them.
 */
#include "editor/IEditor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/BitmapCache.h"
#include "editor/IControl.h"
#include "editor/IPictureControl.h"
#include "editor/IPopupMenu.h"
#include "editor/ReadoutFont.h"
#include "editor/bitmap/Blit.h"
#include "editor/bitmap/SysBitmap.h"
#include "framework/IPluginCore.h"

IEditor::IEditor(IPluginCore* plugIn, int w, int h, int rate)
    : plug(plugIn), width(w), height(h), frameRate(rate) {}

IEditor::~IEditor() {
  // A vector does not promise the order in which it destroys its elements, so the loop pops them
  // one by one to get last to first.
  keyCatcher.reset();
  while (!controls.empty()) controls.pop_back();
  drawBitmap.reset();
}

// The kit draws one face at one size (the read-out font), whatever the style asks.
bool IEditor::MeasureText(const TextStyle&, const char* text, Rect& rect) {
  const GlyphAtlas font = ReadoutFont(1);
  if (!text || !font.pixels) return false;
  rect = Rect(rect.left, rect.top, rect.left + TextWidth(font, text), rect.top + font.cellHeight);
  return true;
}
void IEditor::CancelTextEntry() {}
void IEditor::Resize(int, int) {}
bool IEditor::SetHostServices(void*) { return false; }

int64_t IEditor::NowMilliseconds() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- edit gestures --------------------------------------------------------------

void IEditor::BeginGesture(int paramIndex, Gesture kind) {
  // One gesture is open at a time, so a different parameter closes the old one first. A second
  // call for the same parameter sends the host no new begin and just changes the kind.
  if (gestureParam >= 0 && gestureParam != paramIndex) EndGesture();
  if (gestureParam < 0) {
    gestureParam = paramIndex;
    // Cleared for a new gesture, so that its first edit is compared with the parameter's own value
    // and not with what an earlier gesture sent.
    gestureSent = false;
    if (plug) plug->BeginParamEdit(paramIndex);
  }
  gestureKind = kind;
}

void IEditor::EndGesture() {
  if (gestureParam < 0) return;
  // The state is reset before the host is told, so a call that comes back in from EndParamEdit
  // finds no gesture open and cannot end this one twice.
  const int p = gestureParam;
  gestureParam = -1;
  gestureKind = Gesture::None;
  if (plug) plug->EndParamEdit(p);
}

// Runs from SingleEditScope's destructor on every return of a handler. Press and Wheel gestures
// pass through untouched because they outlive the handler that opened them.
void IEditor::EndSingleGesture() {
  if (gestureKind == Gesture::Single) EndGesture();
}

void IEditor::EditFromControl(int paramIndex, double normalized) {
  if (!plug || paramIndex < 0) return;
  // With a press or wheel gesture already open on this parameter the edit simply joins it. An edit
  // of another parameter closes that gesture and opens a Single one, which the running handler's
  // scope ends.
  if (gestureParam != paramIndex) BeginGesture(paramIndex, Gesture::Single);
  // A drag pinned at an end or moving sideways changes nothing: the host
  // hears of a value once.
  if (gestureSent && normalized == lastSent) return;
  // The first edit of a gesture is dropped if the parameter already has that value; later ones are
  // compared with lastSent. A drag from 0.50 to 0.52 and back to 0.50 therefore sends both moves,
  // although it ends where it began.
  if (!gestureSent) {
    const IPluginParameter* param = plug->ParamAt(paramIndex);
    if (param && param->ToNormalized(param->Value()) == normalized) return;
  }
  gestureSent = true;
  lastSent = normalized;
  plug->SetParamFromEditor(paramIndex, normalized);
  // Other controls showing the parameter (a meter's mark) follow at once.
  ShowParamValue(paramIndex, normalized, true);
}

void IEditor::HandleTick() {
  const int64_t now = NowMilliseconds();
  // The limit matches the one in HandleMouseWheel: at exactly 150 ms the burst is over in both
  // places.
  if (gestureKind == Gesture::Wheel && now - lastWheelMs >= kWheelBurstMs) EndGesture();
  // A held field or an open entry does not time out. Setting control to -1 empties the text, and
  // the dirty flag makes CollectDirtyArea repaint the place where the field was.
  if (readout.control >= 0 && !readout.held && !readout.entry && now >= readout.until) {
    readout.control = -1;
    readout.dirty = true;
  }
  // Meters and lights read what the audio thread published.
  for (const auto& control : controls) control->Idle();
}

// The press check leaves a wheel burst running; HandleTick ends that one when it goes quiet.
void IEditor::CancelPress() {
  if (gestureKind == Gesture::Press) EndGesture();
  DropCapture();
}

void IEditor::FinishGestures() {
  EndGesture();
  DropCapture();
  CloseValueEntry();
}

// ---- building ---------------------------------------------------------------

void IEditor::AddControl(IControl* control) {
  std::unique_ptr<IControl> owned(control);  // owned even if the list cannot grow
  if (!owned) return;
  // The editor is set before the control joins the list, so a control reached through the list
  // already knows it.
  owned->SetEditor(this);
  controls.push_back(std::move(owned));
}

void IEditor::AddBackground(int resourceId, const char* name) {
  const BitmapRecord picture = LoadBitmapResource(resourceId, name, 1);
  auto background = std::make_unique<IPictureControl>(plug, 0, 0, -1, picture, BlendCopy);
  background->SetEditor(this);
  // Inserting at the front moves every other control up by one, so any index kept from before
  // would name its neighbour. HandleKeyDown relies on the background's place: it offers no key
  // directly to control 0.
  controls.insert(controls.begin(), std::move(background));
}

// The cache is searched by id alone. Once a picture is stored under an id, it is returned for that
// id whatever name is passed.
const MemBitmap* IEditor::CachedPicture(int resourceId, const char* name) {
  BitmapCache& cache = BitmapCache::Instance();
  const MemBitmap* pixels = cache.Find(resourceId);
  if (!pixels) pixels = cache.Add(LoadPngResource(resourceId, name), resourceId);
  return pixels;
}

BitmapRecord IEditor::LoadBitmapResource(int resourceId, const char* name, int frameCount) {
  const MemBitmap* pixels = CachedPicture(resourceId, name);
  BitmapRecord record;
  // The record keeps the 1x pixels and size at every scale; BlitBitmap swaps in the scaled art
  // through ScaledPixels when it draws. Controls can therefore lay themselves out in editor
  // pixels.
  record.pixels = pixels;
  record.width = pixels ? pixels->Width() : 0;
  record.height = pixels ? pixels->Height() : 0;
  // A frame count below one would divide by zero wherever frames are cut.
  record.frameCount = frameCount > 0 ? frameCount : 1;
  record.framesHorizontal = false;
  // Remembered for other scales; one loaded after the scale was set gets its art now.
  if (pixels &&
      std::none_of(pictures.begin(), pictures.end(), [&](const Picture& p) { return p.pixels == pixels; })) {
    pictures.push_back(Picture{resourceId, name ? name : "", pixels, pixels});
    ResolveScaled(pictures.back());
  }
  return record;
}

// ---- high-density screens -------------------------------------------------------

bool IEditor::SetContentScale(double factor, bool fromHost) {
  // Written as a negated range test so that NaN, for which every comparison is false, is refused
  // too.
  if (!(factor >= 1.0 && factor <= 3.0)) return false;
  // The window's own factor is dropped once the host has chosen one, but the answer is still true:
  // the factor was valid, just not applied.
  if (!fromHost && hostSetScale) return true;
  if (fromHost) hostSetScale = true;
  // Rounded to the nearest thousandth, so 1.25 becomes 1250. Two factors that round alike count as
  // the same scale and rebuild nothing.
  const int milli = static_cast<int>(factor * 1000.0 + 0.5);
  if (milli == scaleMilli) return true;
  scaleMilli = milli;
  contentScale = milli / 1000.0;
  // The next whole scale at or above the factor: 1250 and 2000 both draw at 2, 2001 draws at 3.
  artScale = milli == 1000 ? 1 : (milli <= 2000 ? 2 : 3);
  // Decoded here, never while drawing.
  LoadScaledPictures();
  // Before PrepareDrawing has run there is nothing to resize, and it will use the scale stored
  // above. At 1250 the art is drawn at 2000 thousandths, so a second bitmap is needed for the
  // filtered result; at 2000 the drawn bitmap already has the screen's size.
  if (drawBitmap) {
    drawBitmap = std::make_unique<SysBitmap>(width * artScale, height * artScale);
    screenBitmap.reset();
    if (milli != 1000 * artScale) screenBitmap = std::make_unique<SysBitmap>(ScreenWidth(), ScreenHeight());
  }
  // The new bitmaps do not hold the old picture, so every control and the read-out have to be
  // drawn again.
  MarkAllDirty();
  readout.dirty = true;
  // Called last, so a window that resizes in response finds the bitmaps and the reported size
  // already in agreement.
  ScreenSizeChanged();
  return true;
}

// The added 500 rounds to the nearest pixel: a width of 401 at 1500 gives 602000 / 1000 = 602,
// where plain division would give 601.
int IEditor::ScreenWidth() const { return (width * scaleMilli + 500) / 1000; }
int IEditor::ScreenHeight() const { return (height * scaleMilli + 500) / 1000; }

const SysBitmap* IEditor::ScreenBitmap() const {
  return screenBitmap ? screenBitmap.get() : drawBitmap.get();
}

namespace {

// Integer division in C++ cuts towards zero, which would round negative positions the wrong way.
// With b above zero, FloorDiv(-1, 1000) gives -((1 + 999) / 1000) = -1. CeilDiv mirrors it by
// negating twice: CeilDiv(1250, 1000) is 2.
int FloorDiv(int64_t a, int64_t b) { return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b)); }
int CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

}  // namespace

// Left and top round down, right and bottom round up, so screen pixels that are partly covered are
// included. At 1250 an area from 1 to 3 spans 1.25 to 3.75 and becomes 1 to 4. The products are 64
// bits wide so that they cannot overflow.
Rect IEditor::ToScreen(const Rect& area) const {
  if (area.Empty() || scaleMilli == 1000) return area;
  return Rect(FloorDiv(int64_t{area.left} * scaleMilli, 1000), FloorDiv(int64_t{area.top} * scaleMilli, 1000),
              CeilDiv(int64_t{area.right} * scaleMilli, 1000),
              CeilDiv(int64_t{area.bottom} * scaleMilli, 1000));
}

// Also rounds outwards, so going to the screen and back may grow an area but does not shrink it:
// at 1250, 1 to 3 becomes 1 to 4 on the screen and 0 to 4 on return.
Rect IEditor::FromScreen(const Rect& area) const {
  if (area.Empty() || scaleMilli == 1000) return area;
  return Rect(FloorDiv(int64_t{area.left} * 1000, scaleMilli), FloorDiv(int64_t{area.top} * 1000, scaleMilli),
              CeilDiv(int64_t{area.right} * 1000, scaleMilli),
              CeilDiv(int64_t{area.bottom} * 1000, scaleMilli));
}

int IEditor::FromScreenX(int x) const {
  // Rounding down keeps a pointer left of or above the editor outside it: at 1250, screen position
  // -1 maps to -1, while cutting towards zero would give 0 and hit the edge.
  return scaleMilli == 1000 ? x : FloorDiv(int64_t{x} * 1000, scaleMilli);
}

const MemBitmap* IEditor::ScaledPixels(const MemBitmap* pixels) const {
  if (artScale == 1 || !pixels) return pixels;
  for (const Picture& p : pictures)
    if (p.pixels == pixels) return p.scaled;
  // At scales above 1 a bitmap that did not come through LoadBitmapResource has no entry here, and
  // BlitBitmap then draws nothing for it.
  return nullptr;
}

// Between the clear and the end of the loop some scaled pointers refer to freed enlargements, so
// nothing may draw in that time.
void IEditor::LoadScaledPictures() {
  enlarged.clear();  // every picture is resolved afresh below
  for (Picture& p : pictures) ResolveScaled(p);
}

void IEditor::ResolveScaled(Picture& p) {
  p.scaled = p.pixels;
  if (artScale == 1) return;
  const MemBitmap* art = CachedPicture(ScaledResourceId(p.resourceId, artScale), p.name.c_str());
  // The size has to match exactly because BlitBitmap multiplies 1x source positions by artScale.
  // Art of another size would be read at the wrong places, so it is passed over and the 1x picture
  // is enlarged instead.
  if (art && art->Width() == p.pixels->Width() * artScale && art->Height() == p.pixels->Height() * artScale) {
    p.scaled = art;
    return;
  }
  // No art at this scale: the 1x pixels enlarged, each one a square.
  auto big = std::make_unique<MemBitmap>(p.pixels->Width() * artScale, p.pixels->Height() * artScale);
  for (int y = 0; y < big->Height(); ++y)
    for (int x = 0; x < big->Width(); ++x)
      std::memcpy(big->PixelAt(x, y), p.pixels->PixelAt(x / artScale, y / artScale), 4);
  // The bitmap itself stays where it is when its unique_ptr moves into the list or the list grows,
  // so this pointer holds until LoadScaledPictures clears enlarged.
  p.scaled = big.get();
  enlarged.push_back(std::move(big));
}

// Each screen pixel is the average of the drawn pixels it covers, each
// weighted by the part of it that it covers: in thousandths of a screen
// pixel, drawn pixel i spans [i * scaleMilli / artScale, ...), exactly.
void IEditor::ResampleToScreen(const Rect& area) {
  if (!screenBitmap || !drawBitmap) return;
  // Outward rounding can reach past the bitmap, so the area is cut to it. Border pixels also draw
  // on neighbours outside area, which drawBitmap still holds from earlier paints.
  const Rect out = ToScreen(area).Intersect(Rect(0, 0, screenBitmap->Width(), screenBitmap->Height()));
  if (out.Empty() || out.Width() <= 0 || out.Height() <= 0) return;
  const int64_t unit = scaleMilli;       // one drawn pixel, in thousandths of a screen pixel / artScale
  const int64_t span = 1000 * artScale;  // one screen pixel in the same units
  struct Tap {
    int index;
    int64_t weight;
  };
  // Lists the drawn pixels under screen pixel o along one axis, with the length of each overlap.
  // At 1250 with art at 2, unit is 1250 and span 2000: screen pixel 0 takes 1250 of drawn pixel 0
  // and 750 of pixel 1; screen pixel 1 takes 500, 1250 and 250 of pixels 1, 2 and 3.
  auto taps = [&](int o, int limit, std::vector<Tap>& list) {
    list.clear();
    const int64_t lo = int64_t{o} * span, hi = lo + span;
    for (int i = static_cast<int>(lo / unit); i < limit && int64_t{i} * unit < hi; ++i) {
      const int64_t w = std::min(hi, (i + 1) * unit) - std::max(lo, i * unit);
      if (w > 0) list.push_back(Tap{i, w});
    }
  };
  std::vector<Tap> xs, ys;
  std::vector<int64_t> row(static_cast<size_t>(out.Width()) * 4);
  for (int oy = out.top; oy < out.bottom; ++oy) {
    taps(oy, drawBitmap->Height(), ys);
    std::fill(row.begin(), row.end(), 0);
    int64_t total = 0;
    for (const Tap& ty : ys) total += ty.weight;
    for (int ox = out.left; ox < out.right; ++ox) {
      taps(ox, drawBitmap->Width(), xs);
      // At art scale 3 the weights add up to as much as 3000 * 3000, and times 255 that is about
      // 2.3 billion, more than a signed 32-bit integer holds.
      int64_t sum[4] = {0, 0, 0, 0};
      int64_t totalX = 0;
      for (const Tap& tx : xs) totalX += tx.weight;
      for (const Tap& ty : ys) {
        const uint8_t* src = drawBitmap->PixelAt(0, ty.index);
        for (const Tap& tx : xs)
          for (int c = 0; c < 4; ++c) sum[c] += ty.weight * tx.weight * src[4 * tx.index + c];
      }
      // Divides by the weight actually found, not by span squared. At the right or bottom edge the
      // drawn pixels may run out early: 401 wide at 1500 gives 802 drawn pixels, and the last of
      // 602 screen pixels is only half covered. A fixed divisor would darken it.
      const int64_t d = total * totalX;
      uint8_t* dst = screenBitmap->PixelAt(ox, oy);
      // Adding half the divisor rounds to nearest. The result is a weighted mean of bytes, so it
      // stays within 0 to 255.
      for (int c = 0; c < 4; ++c) dst[c] = d > 0 ? static_cast<uint8_t>((sum[c] + d / 2) / d) : 0;
    }
  }
}

// ---- plug-in side -------------------------------------------------------------

IEditor* IEditor::Of(const IPluginCore& plug) { return dynamic_cast<IEditor*>(plug.Editor()); }

void IEditor::PrepareDrawing() {
  drawBitmap = std::make_unique<SysBitmap>(width * artScale, height * artScale);
  screenBitmap.reset();
  // Same rule as in SetContentScale: the second bitmap exists only while the factor lies between
  // whole scales, and ScreenBitmap chooses by its presence.
  if (scaleMilli != 1000 * artScale)
    screenBitmap = std::make_unique<SysBitmap>(ScreenWidth(), ScreenHeight());
}

void IEditor::ShowParamValue(int paramIndex, double value, bool isNormalized) {
  // A plain value needs the parameter for its conversion, so an unknown index ends here. A
  // normalized value goes straight to the controls without a lookup.
  if (!isNormalized) {
    const IPluginParameter* param = plug ? plug->ParamAt(paramIndex) : nullptr;
    if (!param) return;
    value = param->ToNormalized(value);
  }
  for (const auto& control : controls) {
    if (control->ParamIndex() == paramIndex) control->ReceiveValue(value);
    const int auxCount = control->AuxParamCount();
    for (int i = 0; i < auxCount; ++i) {
      // A control can receive the value both as its main parameter and as an auxiliary one, but in
      // at most one auxiliary slot: the lowest that matches.
      if (control->AuxParamIndex(i) == paramIndex) {
        control->ReceiveAuxValue(i, value);
        break;
      }
    }
  }
}

// ---- window side --------------------------------------------------------------

bool IEditor::CollectDirtyArea(Rect& area) {
  bool any = false;
  for (const auto& control : controls) {
    if (control->NeedsDraw()) {
      area = area.Union(control->GetRect());
      any = true;
    }
  }
  // The field follows its value (a drag, the host); it is repainted alone,
  // together with where it was.
  char text[sizeof readout.text];
  UpdateReadoutText(text, sizeof text);
  // Comparing the text catches changes that set no flag, such as the host moving the parameter
  // while its field shows.
  if (readout.dirty || std::strcmp(text, readout.text) != 0) {
    std::snprintf(readout.text, sizeof readout.text, "%s", text);
    const Rect field = ReadoutFieldFor(readout.text);
    // The old and new fields are joined because a shorter text gives a smaller field, and the
    // strip it gives up must be repainted by the controls below. With no field wanted, the new one
    // is empty and the old place is cleared.
    const Rect changed = readout.shown.Union(field);
    readout.shown = field;
    readout.dirty = false;
    if (!changed.Empty()) {
      area = area.Union(changed);
      any = true;
    }
  }
  return any;
}

bool IEditor::PaintArea(const Rect& area) {
  if (controls.empty()) return true;
  // Set before any control draws, because BlitBitmap and DrawReadout cut their output to it.
  drawArea = area;
  // Everything meeting the area is redrawn from the bottom up, clean controls too, since a changed
  // control may lie over or under them. Controls outside it are marked clean as well, so the area
  // passed in has to contain every dirty one, as CollectDirtyArea's result does.
  for (const auto& control : controls) {
    if (!control->Hidden() && area.Meets(control->GetRect())) control->Draw(*this);
    control->MarkClean();
  }
  if (area.Meets(readout.shown)) DrawReadout();
  if (scaleMilli == 1000) return PresentArea(area);
  // Does nothing at 2000 and 3000, where there is no screenBitmap and the drawn bitmap is
  // presented as it is.
  ResampleToScreen(area);
  return PresentArea(ToScreen(area));
}

int IEditor::ControlIndexAt(int x, int y, bool forHover) const {
  // While the mouse is captured the position is not looked at, so the answer may be a control the
  // pointer has left. HandleMouseUp makes its own HitTest for that reason.
  if (captureIndex >= 0) return captureIndex;
  // Searched from the top down, the reverse of drawing order, so of overlapping controls the
  // visible one is hit.
  for (int i = ControlCount() - 1; i >= 0; --i) {
    const IControl& c = *controls[static_cast<size_t>(i)];
    const bool eligible = !c.Grayed() || (forHover && c.HoverWhenGrayed());
    if (!c.Hidden() && eligible && c.HitTest(x, y)) return i;
  }
  return -1;
}

IControl* IEditor::ControlAt(int index) const {
  if (index < 0 || index >= ControlCount()) return nullptr;
  return controls[static_cast<size_t>(index)].get();
}

void IEditor::DropCapture() {
  captureIndex = -1;
  captureX = -1;
  captureY = -1;
}

void IEditor::MarkAllDirty() {
  for (const auto& control : controls) control->MarkDirty(false);
}

void IEditor::HandleMouseDown(int x, int y, const MouseMods& mods) {
  SingleEditScope single{*this};
  if (mods.right && !mods.left) {
    HandleRightPress(x, y, mods);
    return;
  }
  EndGesture();  // a press ends a wheel burst
  // Must come before ControlIndexAt, which would otherwise return the control of a press that lost
  // its release.
  DropCapture();
  if (readout.entry) {
    CloseValueEntry();  // a click elsewhere cancels the typed entry
    return;
  }
  const int c = ControlIndexAt(x, y, false);
  if (c < 0) return;
  if (mods.alt && controls[static_cast<size_t>(c)]->ReadoutPlacement() != IControl::ReadoutNone &&
      controls[static_cast<size_t>(c)]->ParamIndex() >= 0) {
    OpenValueEntry(c);
    return;
  }
  ShowReadout(c, true);
  captureIndex = c;
  captureX = x;
  captureY = y;
  IControl& control = *controls[static_cast<size_t>(c)];
  const int p = control.ParamIndex();
  // Clicking a control without a parameter clears the key focus, so later keys do not step a knob
  // clicked earlier.
  keyIndex = p >= 0 ? c : -1;
  // The gesture opens before the control sees the press, so an edit it makes at once joins the
  // press and is not closed when this handler returns.
  if (p >= 0) BeginGesture(p, Gesture::Press);
  control.MouseDown(x, y, mods);
}

// The right button never takes the capture nor a gesture: during a left drag
// it is ignored; otherwise it opens the host's menu for the parameter (or the
// control's own prompt outside VST3).
void IEditor::HandleRightPress(int x, int y, const MouseMods& mods) {
  if (captureIndex >= 0 || gestureKind == Gesture::Press) return;
  CloseValueEntry();
  if (gestureKind == Gesture::Wheel) EndGesture();
  const int c = ControlIndexAt(x, y, false);
  if (c < 0) return;
  IControl& control = *controls[static_cast<size_t>(c)];
  const int p = control.ParamIndex();
  if (plug && plug->BindingKind() == kBindingVst3) {
    if (p >= 0) plug->ShowHostParamMenu(p, x, y);
    return;
  }
  // No capture and no gesture are set up for this press. If the control edits its parameter here,
  // EditFromControl opens a Single gesture that HandleMouseDown's scope closes.
  control.MouseDown(x, y, mods);
}

void IEditor::HandleMouseDrag(int x, int y, const MouseMods& mods) {
  SingleEditScope single{*this};
  if (captureIndex < 0) return;
  // The control gets the movement since the previous event, not since the press: a drag from 100
  // to 103 to 105 gives it 3 and then 2.
  const int dx = x - captureX;
  const int dy = y - captureY;
  if (dx == 0 && dy == 0) return;
  captureX = x;
  captureY = y;
  controls[static_cast<size_t>(captureIndex)]->MouseDrag(x, y, dx, dy, mods);
}

void IEditor::HandleMouseUp(int x, int y, const MouseMods& mods) {
  SingleEditScope single{*this};
  if (mods.right && !mods.left) return;  // the right button holds no gesture
  // Looked up before the capture is dropped, so the control that took the press also gets the
  // release when the pointer has moved off it.
  const int c = ControlIndexAt(x, y, false);
  DropCapture();
  if (c >= 0) controls[static_cast<size_t>(c)]->MouseUp(x, y, mods);
  // Released off the knob: its field goes as if the pointer had left it.
  if (readout.control >= 0 && readout.control == c && !controls[static_cast<size_t>(c)]->HitTest(x, y))
    ReleaseReadout();
  // The release ends the press's gesture (or a double click's); with none
  // open, as after the host's menu, there is nothing to end.
  EndGesture();
}

bool IEditor::HandleDoubleClick(int x, int y, const MouseMods& mods) {
  SingleEditScope single{*this};
  EndGesture();
  DropCapture();
  CloseValueEntry();
  const int c = ControlIndexAt(x, y, false);
  if (c < 0) return false;
  IControl& control = *controls[static_cast<size_t>(c)];
  // Ctrl+double-click opens the prompt; so does an Alt+click that came twice.
  if ((mods.ctrl || mods.alt) && control.ReadoutPlacement() != IControl::ReadoutNone &&
      control.ParamIndex() >= 0) {
    OpenValueEntry(c);
    return false;
  }
  // Such a control treats the second click as a fresh press, with its own capture and gesture, so
  // a drag can follow. The true result asks the window to capture the mouse until the release.
  if (control.DoubleClickAsDown()) {
    captureIndex = c;
    captureX = x;
    captureY = y;
    if (control.ParamIndex() >= 0) BeginGesture(control.ParamIndex(), Gesture::Press);
    control.MouseDown(x, y, mods);
    return true;
  }
  control.MouseDoubleClick(x, y, mods);
  return false;
}

void IEditor::HandleMouseWheel(int x, int y, const MouseMods& mods, int notches) {
  SingleEditScope single{*this};
  const int c = ControlIndexAt(x, y, false);
  if (c < 0) return;
  IControl& control = *controls[static_cast<size_t>(c)];
  const int p = control.ParamIndex();
  const int64_t now = NowMilliseconds();
  // Wheeling the parameter that is being pressed stays inside the press's gesture, which ends with
  // the release.
  if (p >= 0 && !(gestureParam == p && gestureKind == Gesture::Press)) {
    // Notches in quick succession over one control share a gesture.
    const bool sameBurst =
        gestureKind == Gesture::Wheel && gestureParam == p && now - lastWheelMs < kWheelBurstMs;
    if (!sameBurst) {
      EndGesture();
      BeginGesture(p, Gesture::Wheel);
    }
    // Renewed at each notch, so a burst can last longer than the limit: notches at 0, 100 and 200
    // ms share one gesture, which the first tick from 350 ms on ends.
    lastWheelMs = now;
  }
  CloseValueEntry();
  ShowReadout(c, false);
  control.MouseWheel(x, y, mods, notches);
}

bool IEditor::HandleKeyDown(int x, int y, int key, bool shift) {
  SingleEditScope single{*this};
  if (readout.entry) return HandleEntryKey(key);
  int c = ControlIndexAt(x, y, false);
  // The control under the pointer gets the key first. If it declines and has a parameter it is
  // stepped below; otherwise the control clicked last takes its place.
  if (c > 0 && controls[static_cast<size_t>(c)]->KeyDown(x, y, key)) return true;
  if (c <= 0 || controls[static_cast<size_t>(c)]->ParamIndex() < 0) c = keyIndex;
  IControl* control = ControlAt(c);
  if (!control || control->ParamIndex() < 0 || control->Hidden() || control->Grayed())
    return keyCatcher ? keyCatcher->KeyDown(x, y, key) : false;
  // The control clicked last may take the key itself (a switch steps its list).
  if (c != ControlIndexAt(x, y, false) && control->KeyDown(x, y, key)) return true;
  double v = control->Value();
  switch (key) {
    case KeyUp: v += shift ? 0.001 : 0.01; break;
    case KeyDown: v -= shift ? 0.001 : 0.01; break;
    case KeyPageUp: v += 0.1; break;
    case KeyPageDown: v -= 0.1; break;
    case KeyHome: v = 0.0; break;
    case KeyEnd: v = 1.0; break;
    case KeyDelete:
    case KeyBackspace:
      // A negative default means there is none to return to; the key is still taken, so it does
      // not reach the host.
      if (control->DefaultValue() < 0.0) return true;
      v = control->DefaultValue();
      break;
    default: return keyCatcher ? keyCatcher->KeyDown(x, y, key) : false;
  }
  // Steps stop at the ends: 0.995 plus 0.01 is held at 1.0.
  v = std::min(1.0, std::max(0.0, v));
  if (v == control->Value()) return true;  // at its end already: nothing to send
  // One gesture per key; a wheel burst or a drag in progress ends first.
  EndGesture();
  DropCapture();
  ShowReadout(c, false);
  control->SetValue(v);
  control->MarkDirty(true);
  return true;
}

bool IEditor::HandleMouseOver(int x, int y, const MouseMods& mods) {
  SingleEditScope single{*this};
  if (!hoverEnabled) return false;
  const int c = ControlIndexAt(x, y, true);
  if (c >= 0) {
    captureX = x;
    captureY = y;
    controls[static_cast<size_t>(c)]->MouseOver(x, y, mods);
    // The control being entered hears MouseOver before the one being left hears MouseOut, so
    // anything the two share must allow for that order.
    if (hoverIndex >= 0 && hoverIndex != c && hoverIndex < ControlCount())
      controls[static_cast<size_t>(hoverIndex)]->MouseOut();
    hoverIndex = c;
  }
  // During a drag the field stays with the dragged control, whatever the pointer crosses.
  if (captureIndex < 0) {
    if (c >= 0 && controls[static_cast<size_t>(c)]->ReadoutPlacement() != IControl::ReadoutNone)
      ShowReadout(c, true);
    else if (readout.control >= 0 && readout.held)
      ReleaseReadout();
  }
  return hoverEnabled;
}

void IEditor::HandleMouseOut() {
  // All controls are told, not just the one at hoverIndex, so none keeps its hover look after the
  // pointer leaves the window.
  for (const auto& control : controls) control->MouseOut();
  hoverIndex = -1;
  if (readout.control >= 0 && readout.held && captureIndex < 0) ReleaseReadout();
}

// ---- value read-out and typed entry -------------------------------------------

void IEditor::ShowReadout(int c, bool held) {
  IControl* control = ControlAt(c);
  if (!control || control->ReadoutPlacement() == IControl::ReadoutNone || control->ParamIndex() < 0) return;
  // Showing another control's field cancels an open entry, so merely moving the pointer onto
  // another knob does so too.
  if (readout.entry && readout.control != c) CloseValueEntry();
  if (readout.control != c) {
    readout.control = c;
    readout.held = false;
    readout.dirty = true;
  }
  // A false argument does not clear the flag: a wheel notch over a hovered knob leaves its field
  // held.
  if (held) readout.held = true;
  // A notch or key over a field that is not held keeps it for the full time.
  readout.until = NowMilliseconds() + kReadoutLingerMs;
}

void IEditor::ReleaseReadout() {
  // An open entry keeps its field. CloseValueEntry therefore clears entry before it calls this.
  if (readout.control < 0 || readout.entry) return;
  readout.held = false;
  readout.until = NowMilliseconds() + kReadoutLingerMs;
}

Rect IEditor::ReadoutArea() const {
  char text[sizeof readout.text];
  UpdateReadoutText(text, sizeof text);
  return ReadoutFieldFor(text);
}

void IEditor::UpdateReadoutText(char* text, size_t size) const {
  // With no control to show, the text stays empty, which the other read-out methods take to mean
  // that there is no field.
  text[0] = '\0';
  const IControl* control = ControlAt(readout.control);
  if (!control) return;
  if (readout.entry)
    std::snprintf(text, size, "%s_", readout.typed.c_str());
  else
    control->ValueText(text, size);
}

// The field: the text in cells of the read-out font with 3 pixels on either
// side and 1 above and below, centred on the control beside the place it
// asks for, kept inside the editor.
Rect IEditor::ReadoutFieldFor(const char* text) const {
  const IControl* control = ControlAt(readout.control);
  if (!control || !text[0]) return Rect();
  const GlyphAtlas font = ReadoutFont(1);
  const int w = std::min(width, TextWidth(font, text) + 6);
  const int h = font.cellHeight + 2;
  const Rect& r = control->GetRect();
  // For a control from 10 to 50 and a field 30 wide, left is (60 - 30) / 2 = 15. For one from 0 to
  // 20 it would be -5 and is moved to 0. A field pushed back inside at the top or bottom may cover
  // part of its control.
  int left = (r.left + r.right - w) / 2;
  int top = control->ReadoutPlacement() == IControl::ReadoutAbove ? r.top - 1 - h : r.bottom + 1;
  left = std::max(0, std::min(left, width - w));
  top = std::max(0, std::min(top, height - h));
  return Rect(left, top, left + w, top + h);
}

void IEditor::DrawReadout() {
  if (!drawBitmap || readout.shown.Empty() || readout.control < 0) return;
  const int s = artScale;
  const Rect f = readout.shown;
  // These fills write into the bitmap directly and not through BlitBitmap, so the paint area has
  // to be passed to them scaled to drawn pixels.
  const int clip[4] = {drawArea.left * s, drawArea.top * s, drawArea.right * s, drawArea.bottom * s};
  // Read-out: light text on a dark field with a light edge; entry: the reverse.
  const PixelColour dark{22, 24, 14};
  const PixelColour light{240, 238, 214};
  const PixelColour edge{150, 158, 98};
  const PixelColour& fill = readout.entry ? light : dark;
  const PixelColour& ink = readout.entry ? dark : light;
  // The edge colour fills the whole field and the second fill leaves one editor pixel of it as a
  // frame. The text offsets of 3 and 1 match the margins ReadoutFieldFor adds.
  FillPixels(*drawBitmap, f.left * s, f.top * s, f.right * s, f.bottom * s, edge, clip);
  FillPixels(*drawBitmap, (f.left + 1) * s, (f.top + 1) * s, (f.right - 1) * s, (f.bottom - 1) * s, fill,
             clip);
  const GlyphAtlas font = ReadoutFont(s);
  DrawGlyphText(font, readout.text, *drawBitmap, (f.left + 3) * s, (f.top + 1) * s, ink, clip);
}

void IEditor::OpenValueEntry(int c) {
  IControl* control = ControlAt(c);
  if (!control || control->ParamIndex() < 0 || !plug || !plug->ParamAt(control->ParamIndex())) return;
  EndGesture();
  DropCapture();
  ShowReadout(c, true);
  // ShowReadout refuses a control that has no read-out place; without a field there is nowhere to
  // type, so no entry opens.
  if (readout.control != c) return;
  const IPluginParameter* param = plug->ParamAt(control->ParamIndex());
  char text[32];
  param->FormatValue(param->Value(), false, true, text, sizeof text);
  readout.typed = text;
  readout.entry = true;
  readout.fresh = true;
  readout.dirty = true;
}

void IEditor::CloseValueEntry() {
  if (!readout.entry) return;
  readout.entry = false;
  readout.dirty = true;
  ReleaseReadout();
}

bool IEditor::HandleTextInput(char typed) {
  if (!readout.entry) return false;
  // Characters outside printable ASCII are swallowed, not handed back, because the entry owns the
  // keyboard while it is open. The same goes for characters beyond the length limit.
  if (typed < 32 || typed > 126) return true;
  if (readout.fresh) readout.typed.clear();
  readout.fresh = false;
  if (static_cast<int>(readout.typed.size()) < kEntryMaxLength) readout.typed += typed;
  readout.dirty = true;
  return true;
}

bool IEditor::HandleEntryKey(int key) {
  switch (key) {
    case KeyReturn: CommitValueEntry(); break;
    case KeyEscape: CloseValueEntry(); break;
    case KeyBackspace:
      // Until something is typed the value's own text behaves like selected text: one Backspace
      // removes all of it, later ones a single character.
      if (readout.fresh)
        readout.typed.clear();
      else if (!readout.typed.empty())
        readout.typed.pop_back();
      readout.fresh = false;
      readout.dirty = true;
      break;
    default: break;
  }
  return true;
}

// Text the parameter refuses changes nothing and sends nothing; accepted text
// is one gesture of its own.
void IEditor::CommitValueEntry() {
  IControl* control = ControlAt(readout.control);
  const std::string typed = readout.typed;
  CloseValueEntry();
  IPluginParameter* param = control && plug ? plug->ParamAt(control->ParamIndex()) : nullptr;
  double plain = 0.0;
  if (!param || !param->TextToValue(typed.c_str(), plain)) return;
  // The edit arrives through HandleKeyDown, whose scope ends the gesture it opens. That is how
  // accepted text becomes a gesture of its own.
  control->SetValueFromEntry(param->ToNormalized(plain));
}

void IEditor::CommitTextEntry(IControl* control, IPluginParameter* param, const char* text) {
  SingleEditScope single{*this};
  if (!control) return;
  const char* t = text ? text : "";
  // ParseValueText gives a value for whatever text it gets, with no way to refuse it here, unlike
  // TextToValue in CommitValueEntry.
  if (param)
    control->SetValueFromEntry(param->ToNormalized(param->ParseValueText(t)));
  else
    control->TextEntered(t);
}

// ---- control side -------------------------------------------------------------

bool IEditor::BlitFrame(const BitmapRecord& bitmap, const Rect& destination, int frameIndex,
                        const BlendSpec* blend) {
  int sourceX = 0;
  int sourceY = 0;
  // Frame 1 starts at 0, and lower indices are treated like it. Each start is computed from the
  // full size and then rounded, so errors do not add up: 100 pixels in 3 frames start at 0, 33 and
  // 67.
  if (bitmap.frameCount > 1 && frameIndex > 1) {
    if (bitmap.framesHorizontal)
      sourceX =
          static_cast<int>(static_cast<double>(bitmap.width) * (frameIndex - 1) / bitmap.frameCount + 0.5);
    else
      sourceY =
          static_cast<int>(static_cast<double>(bitmap.height) * (frameIndex - 1) / bitmap.frameCount + 0.5);
  }
  return BlitBitmap(bitmap, destination, sourceX, sourceY, blend);
}

bool IEditor::BlitBitmap(const BitmapRecord& bitmap, const Rect& destination, int sourceX, int sourceY,
                         const BlendSpec* blend) {
  const Rect r = destination.Intersect(drawArea);
  // Having nothing to draw counts as success, which covers pictures that failed to load and
  // destinations outside the paint area.
  if (r.Empty() || !bitmap.pixels || !drawBitmap) return true;
  // The source moves by as much as clipping cut from the left and top: a destination at 10 with a
  // paint area from 14 starts 4 pixels further into the picture.
  sourceX += r.left - destination.left;
  sourceY += r.top - destination.top;
  const MemBitmap* pixels = ScaledPixels(bitmap.pixels);
  if (!pixels) return true;
  const int s = artScale;
  BlitMode mode;
  mode.op = BlitOp::Copy;
  mode.useAlpha = true;
  mode.weight = 1.0f;
  if (blend) {
    mode.weight = blend->weight;
    switch (blend->mode) {
      case BlendCopy: mode.useAlpha = false; break;
      case BlendAdd: mode.op = BlitOp::Add; break;
      case BlendDodge: mode.op = BlitOp::Dodge; break;
      default: break;  // alpha compositing
    }
  }
  // Source and destination are multiplied by the same factor, so pixels are copied one to one and
  // no scaling happens here.
  BlitPixels(*pixels, sourceX * s, sourceY * s, r.Width() * s, r.Height() * s, *drawBitmap, r.left * s,
             r.top * s, mode);
  return true;
}

void IEditor::PromptParamValue(IControl* control, IPluginParameter* param, const Rect& rect) {
  if (!control || !param) return;
  const ParamKind kind = param->Kind();
  const int count = param->DisplayTextCount();
  if (kind == kParamList || (kind == kParamEnum && count > 0)) {
    char current[32];
    param->FormatValue(param->Value(), false, true, current, sizeof current);
    IPopupMenu menu;
    // Items are placed by value, not in the order the texts are stored, so that the chosen index
    // is itself the plain value. Texts stored as value 1 and then value 0 still appear as 0, 1. A
    // value without a text gets an empty item, which keeps the later ones in step.
    for (int k = 0; k < count; ++k) {
      const char* text = "";
      for (int e = 0; e < count; ++e) {
        const DisplayText* entry = param->DisplayTextAt(e);
        if (entry && entry->value == k) {
          text = entry->text;
          break;
        }
      }
      menu.AddItem(text, std::strcmp(text, current) == 0 ? IPopupMenu::ItemChecked : IPopupMenu::ItemNormal);
    }
    IPopupMenu* chosen = ShowPopupMenu(&menu, rect);
    if (chosen && chosen->chosenItem >= 0) {
      const double v = param->ToNormalized(chosen->chosenItem);
      // Picking the entry already set makes no edit, so the host hears nothing of it.
      if (v != control->Value()) {
        control->SetValue(v);
        control->MarkDirty(true);
        control->SetRedrawAgain();
      }
    }
    // The menu took the release of the press that opened it.
    EndGesture();
    return;
  }
  char text[32];
  param->FormatCurrentValue(text, sizeof text);
  // The text box commits later through CommitTextEntry, after this handler's gesture scope has
  // ended; that call brings its own.
  ShowTextEntry(control, control->GetTextStyle(), rect, text, param);
}
