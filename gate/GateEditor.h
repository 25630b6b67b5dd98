// OruGate's editor: one background picture carrying the title, the four
// sections' captions, range marks, switch entries and the meters' scale;
// twelve knobs from OruExpander's filmstrip, four switches for the list
// parameters, the key level meter with the open and close thresholds marked
// on it, the gain-reduction meter and the "open" light, which read the
// plug-in's GateMeters.
#pragma once

class IEditor;
class IPluginCore;
struct GateMeters;

namespace GateEditor {

constexpr int kWidth = 600;
constexpr int kHeight = 220;
constexpr int kFrameRate = 25;

// [main thread] The controls of the layout added to a context of kWidth x
// kHeight whose pictures come from its module instance; plug has the gate's
// parameters; meters outlives the context's ticks.
void LayOut(IEditor& editor, IPluginCore* plug, const GateMeters& meters);
// [main thread] The platform's context for plug, its pictures from this
// module, laid out; the caller owns it (AttachEditor takes it).
IEditor* Build(IPluginCore* plug, const GateMeters& meters);

}  // namespace GateEditor
