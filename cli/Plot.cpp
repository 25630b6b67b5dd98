/*
 * Builds an SVG picture as one string, for either an expander or a gate, chosen by the state's
 * `tagged` flag. RenderPlot picks the data ranges, lays out a Panel per diagram and passes one
 * shared Svg stream to the drawing functions. They append markup in call order, so later shapes
 * cover earlier ones. Each diagram draws its axes first, because that step also defines the clip
 * path its curves are then drawn through. Notes and legends follow outside the clipped group. With
 * a time overview, a waveform and a gain panel are added to the right of the static curve.
 */
#include "cli/Plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "cli/GateCurve.h"
#include "cli/TransferCurve.h"

namespace OruCli {

namespace {

// Goes unescaped into a double-quoted attribute, so it must hold no double quotes.
const char* const kFont = "DejaVu Sans, Helvetica, Arial, sans-serif";
// Indexed by channel in DrawTime, whose limit of 8 channels must match the number of entries here.
const char* const kChannelColours[] = {"#1f6fb4", "#d9480f", "#2b8a3e", "#862e9c",
                                       "#e67700", "#0b7285", "#c2255c", "#5c940d"};

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // The cast matters where char is signed: bytes of 0x80 and above would be negative there,
      // count as below 0x20, and turn every UTF-8 letter into question marks.
      case '"': out += "&quot;"; break;
      // XML has no way to carry these; a file name may hold them.
      default: out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    }
  }
  return out;
}

// Numbers with a real minus sign, as typeset text does.
std::string Num(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(v));
  // The sign follows the printed digits, not the value: -0.04 at one decimal prints "0.0" and gets
  // no minus. An infinite value prints letters, so its minus stays.
  const bool negative = v < 0.0 && std::string(buf).find_first_not_of("0.") != std::string::npos;
  return (negative ? "\u2212" : "") + std::string(buf);
}

// Unlike Num, this keeps the ASCII minus, which SVG needs in coordinates. Two decimals keep long
// paths compact.
std::string F(double v) {  // coordinates
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Rounds span / wanted up to 1, 2, 2.5, 5 or 10 times a power of ten, so there are about `wanted`
// steps or fewer. A span of 37 with 8 wanted gives 4.625, hence 5. The span must be above zero,
// since its logarithm is taken.
double NiceStep(double span, int wanted) {
  const double raw = span / std::max(wanted, 1);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (raw <= m * mag) return m * mag;
  // Reached when rounding in the logarithm leaves raw a hair above ten times mag.
  return 10.0 * mag;
}

int DecimalsFor(double step) {
  // The 1e-9 keeps a step of 0.1 at one decimal should its logarithm come out slightly past -1;
  // without it the ceiling would give two.
  return step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

// Maps data to pixels linearly. Py is flipped because SVG's y grows downwards. With x 80, w 400
// and a range of -90 to 0, Px(-45) is 280. Values outside the range are not clamped and land
// outside the panel, so callers clip or clamp them. Neither range may be empty, as both are
// divisors.
struct Panel {
  double x, y, w, h;      // pixels
  double x0, x1, y0, y1;  // data range; y1 at the top
  double Px(double v) const { return x + (v - x0) / (x1 - x0) * w; }
  double Py(double v) const { return y + (y1 - v) / (y1 - y0) * h; }
};

class Svg {
public:
  // Open to the drawing functions, which write shapes and paths straight into it. What goes in
  // this way is not escaped.
  std::ostringstream s;
  // The text is escaped, the attributes are not: attrs must already be valid markup.
  void Text(double x, double y, const std::string& text, const std::string& attrs = "") {
    s << "<text x=\"" << F(x) << "\" y=\"" << F(y) << "\" " << attrs << ">" << Escape(text) << "</text>\n";
  }
  void Line(double x1, double y1, double x2, double y2, const std::string& attrs) {
    s << "<line x1=\"" << F(x1) << "\" y1=\"" << F(y1) << "\" x2=\"" << F(x2) << "\" y2=\"" << F(y2) << "\" "
      << attrs << "/>\n";
  }
};

// Frame, grid and tick labels of a panel; clip id for its contents.
void DrawAxes(Svg& svg, const Panel& p, double xStep, double yStep, const std::string& xLabel,
              const std::string& yLabel, const std::string& clipId, const std::string& xUnitSuffix = "") {
  // The id must be unique within the picture. Both static curves use "clipCurve", which works
  // because RenderPlot draws one or the other. Defining the path clips nothing by itself; the
  // caller opens a group that refers to it.
  svg.s << "<clipPath id=\"" << clipId << "\"><rect x=\"" << F(p.x) << "\" y=\"" << F(p.y) << "\" width=\""
        << F(p.w) << "\" height=\"" << F(p.h) << "\"/></clipPath>\n";
  svg.s << "<rect x=\"" << F(p.x) << "\" y=\"" << F(p.y) << "\" width=\"" << F(p.w) << "\" height=\""
        << F(p.h) << "\" fill=\"#ffffff\"/>\n";
  const int xd = DecimalsFor(xStep), yd = DecimalsFor(yStep);
  // Starts at the first multiple of the step inside the range: from -95 in steps of 20 that is
  // -80. The 1e-9 on either end keeps a tick lying exactly on the edge despite rounding in the
  // division and in the repeated addition.
  for (double v = std::ceil(p.x0 / xStep - 1e-9) * xStep; v <= p.x1 + 1e-9; v += xStep) {
    const double px = p.Px(v);
    svg.Line(px, p.y, px, p.y + p.h, "stroke=\"#e3e6ea\" stroke-width=\"1\"");
    svg.Text(px, p.y + p.h + 16, Num(v, xd) + xUnitSuffix, "text-anchor=\"middle\" class=\"tick\"");
  }
  for (double v = std::ceil(p.y0 / yStep - 1e-9) * yStep; v <= p.y1 + 1e-9; v += yStep) {
    const double py = p.Py(v);
    svg.Line(p.x, py, p.x + p.w, py, "stroke=\"#e3e6ea\" stroke-width=\"1\"");
    svg.Text(p.x - 6, py + 4, Num(v, yd), "text-anchor=\"end\" class=\"tick\"");
  }
  // The frame is drawn again without a fill, after the grid, so grid lines ending at the border do
  // not cover it.
  svg.s << "<rect x=\"" << F(p.x) << "\" y=\"" << F(p.y) << "\" width=\"" << F(p.w) << "\" height=\""
        << F(p.h) << "\" fill=\"none\" stroke=\"#868e96\" stroke-width=\"1\"/>\n";
  svg.Text(p.x + p.w / 2, p.y + p.h + 34, xLabel, "text-anchor=\"middle\" class=\"label\"");
  // The translation comes first, so the text turns about its own anchor, 44 pixels left of the
  // panel, and reads upwards. Written here by hand because Svg::Text takes untransformed x and y,
  // hence the explicit Escape.
  svg.s << "<text transform=\"translate(" << F(p.x - 44) << " " << F(p.y + p.h / 2)
        << ") rotate(-90)\" text-anchor=\"middle\" class=\"label\">" << Escape(yLabel) << "</text>\n";
}

// An empty dash means a solid line. With box set, the key is a filled swatch instead of a line and
// the dash is ignored.
struct LegendItem {
  std::string colour, text, dash;
  bool box = false;
};

void DrawLegend(Svg& svg, double x, double y, const std::vector<LegendItem>& items) {
  double width = 0;
  // An estimate of 7 pixels a byte, as no font metrics are available here. The 44 added below
  // covers the 36 pixels before the text and a margin of 8.
  for (const auto& it : items) width = std::max(width, 7.0 * static_cast<double>(it.text.size()));
  const double w = width + 44, h = 8 + 18.0 * static_cast<double>(items.size());
  svg.s << "<rect x=\"" << F(x) << "\" y=\"" << F(y) << "\" width=\"" << F(w) << "\" height=\"" << F(h)
        << "\" rx=\"4\" fill=\"#ffffff\" fill-opacity=\"0.92\" stroke=\"#ced4da\"/>\n";
  double ly = y + 16;
  for (const auto& it : items) {
    if (it.box) {
      svg.s << "<rect x=\"" << F(x + 8) << "\" y=\"" << F(ly - 8) << "\" width=\"22\" height=\"10\" fill=\""
            << it.colour << "\" fill-opacity=\"0.6\"/>\n";
    } else {
      svg.Line(x + 8, ly - 3, x + 30, ly - 3,
               "stroke=\"" + it.colour + "\" stroke-width=\"2.2\"" +
                   (it.dash.empty() ? std::string() : " stroke-dasharray=\"" + it.dash + "\""));
    }
    svg.Text(x + 36, ly + 1, it.text, "class=\"legend\"");
    ly += 18;
  }
}

// A one-row legend ending at xRight, for panels whose whole area carries data.
void DrawLegendRow(Svg& svg, double xRight, double y, const std::vector<LegendItem>& items) {
  double width = 0;
  // Must stay equal to the advance at the end of the drawing loop, or the row no longer ends at
  // xRight. "input" takes 34 + 33 + 14 = 81 pixels.
  for (const auto& it : items) width += 34 + 6.6 * static_cast<double>(it.text.size()) + 14;
  double x = xRight - width;
  for (const auto& it : items) {
    if (it.box) {
      svg.s << "<rect x=\"" << F(x) << "\" y=\"" << F(y - 9) << "\" width=\"22\" height=\"10\" fill=\""
            << it.colour << "\" fill-opacity=\"0.75\"/>\n";
    } else {
      svg.Line(x, y - 4, x + 22, y - 4, "stroke=\"" + it.colour + "\" stroke-width=\"2.2\"");
    }
    svg.Text(x + 28, y, it.text, "class=\"legend\"");
    x += 34 + 6.6 * static_cast<double>(it.text.size()) + 14;
  }
}

void DrawCurve(Svg& svg, const TransferCurve& curve, const Panel& p) {
  DrawAxes(svg, p, 10.0, 10.0, "input level (dBFS)", "output level (dBFS)", "clipCurve");
  svg.s << "<g clip-path=\"url(#clipCurve)\">\n";

  double kneeLo = 0, kneeHi = 0;
  if (curve.KneeRange(kneeLo, kneeHi)) {
    // A narrow knee still gets a visible band.
    const double lo = p.Px(std::max(kneeLo, p.x0)), hi = p.Px(std::min(kneeHi, p.x1));
    // Widened about the knee's centre to at least 6 pixels, so the band does not shift when it is
    // enlarged.
    const double mid = (lo + hi) / 2, w = std::max(hi - lo, 6.0);
    svg.s << "<rect x=\"" << F(mid - w / 2) << "\" y=\"" << F(p.y) << "\" width=\"" << F(w) << "\" height=\""
          << F(p.h) << "\" fill=\"#f59f00\" fill-opacity=\"0.22\"/>\n";
  }
  if (!curve.Bypassed()) {
    const double floorDb = curve.FloorDb();
    // Shades from the left edge up to the floor. A floor at or left of the edge would give a zero
    // or negative width, so it is left out.
    if (floorDb > p.x0) {
      svg.s << "<rect x=\"" << F(p.x) << "\" y=\"" << F(p.y) << "\" width=\"" << F(p.Px(floorDb) - p.x)
            << "\" height=\"" << F(p.h) << "\" fill=\"#adb5bd\" fill-opacity=\"0.18\"/>\n";
    }
  }
  // Unity gain: the same level is passed to Px and Py, so the line stays right even if the two
  // axes cover different ranges.
  svg.Line(p.Px(p.x0), p.Py(p.x0), p.Px(p.x1), p.Py(p.x1),
           "stroke=\"#868e96\" stroke-width=\"1.4\" stroke-dasharray=\"5 4\"");
  if (!curve.Bypassed()) {
    const double t = curve.ThresholdDb();
    svg.Line(p.Px(t), p.y, p.Px(t), p.y + p.h,
             "stroke=\"#e03131\" stroke-width=\"1.4\" stroke-dasharray=\"6 3\"");
  }

  // The curve itself, sampled finely enough to show the table's steps near the floor.
  svg.s << "<path fill=\"none\" stroke=\"#1c5fa8\" stroke-width=\"2.6\" stroke-linejoin=\"round\" d=\"";
  // Six samples per pixel on the 400 pixel panel that RenderPlot passes in.
  const int steps = 2400;
  for (int i = 0; i <= steps; ++i) {
    const double in = p.x0 + (p.x1 - p.x0) * i / steps;
    double out = in + curve.GainDb(in);
    // Path data cannot hold "inf" or "nan", so silence is drawn 5 dB below the panel. The clip
    // path hides that part, and the curve appears to drop out through the bottom edge.
    if (!std::isfinite(out) || out < p.y0 - 5) out = p.y0 - 5;
    svg.s << (i ? " L" : "M") << F(p.Px(in)) << ' ' << F(p.Py(out));
  }
  svg.s << "\"/>\n</g>\n";

  if (!curve.Bypassed()) {
    const double t = curve.ThresholdDb();
    // The note moves to the left of its line when fewer than 120 pixels remain on the right. On a
    // -90 to 0 axis that happens from -27 dB upwards.
    const bool right = p.Px(t) < p.x + p.w - 120;
    svg.Text(
        p.Px(t) + (right ? 5 : -5), p.y + 16, "threshold " + Num(t, 1) + " dB",
        std::string("class=\"note\" fill=\"#c92a2a\" text-anchor=\"") + (right ? "start" : "end") + "\"");
    const double floorDb = curve.FloorDb();
    // Asks for more than the shading does: the floor must be over 8 dB inside the panel before the
    // note is written.
    if (floorDb > p.x0 + 8)
      svg.Text(p.x + 6, p.y + p.h - 8, "gated below " + Num(floorDb, 1), "class=\"note\" fill=\"#495057\"");
  }

  std::vector<LegendItem> items = {{"#1c5fa8", curve.Bypassed() ? "bypassed" : "expander", ""},
                                   {"#868e96", "unity (1:1)", "5 4"}};
  if (!curve.Bypassed()) {
    items.push_back({"#e03131", "threshold", "6 3"});
    double a, b;
    // Called for its result alone here; the two limits are not used.
    if (curve.KneeRange(a, b)) items.push_back({"#f59f00", "soft knee", "", true});
  }
  // The item count cancels against DrawLegend's own height, so the box ends 26 pixels above the
  // panel's bottom however many entries it has.
  DrawLegend(svg, p.x + p.w - 128, p.y + p.h - 14 - 18.0 * static_cast<double>(items.size()) - 20, items);
}

// OruGate: output level against a steady input level (against the key's
// level, as gain, with an external key), both ways through the hysteresis.
void DrawGateCurve(Svg& svg, const GateCurve& curve, const Panel& p) {
  const bool asGain = curve.ExternalKey();
  // A range over 100 dB gets a tick every 20 dB: -120 to 12 spans 132 dB and does, -90 to 0 keeps
  // steps of 10.
  DrawAxes(svg, p, 10.0, p.y1 - p.y0 > 100.0 ? 20.0 : 10.0,
           asGain ? "key level (dBFS)" : "input level (dBFS)", asGain ? "gain (dB)" : "output level (dBFS)",
           "clipCurve");
  svg.s << "<g clip-path=\"url(#clipCurve)\">\n";
  // Bypass and key listen leave the thresholds without effect on the drawing, so their lines, band
  // and notes are all tied to this flag.
  const bool active = !curve.Bypassed() && !curve.Listen();
  if (active && curve.CloseDb() < curve.OpenDb()) {
    // The hysteresis: between the two thresholds the gate keeps what it was doing.
    const double lo = p.Px(std::max(curve.CloseDb(), p.x0)), hi = p.Px(std::min(curve.OpenDb(), p.x1));
    svg.s << "<rect x=\"" << F(lo) << "\" y=\"" << F(p.y) << "\" width=\"" << F(std::max(hi - lo, 0.0))
          << "\" height=\"" << F(p.h) << "\" fill=\"#f59f00\" fill-opacity=\"0.18\"/>\n";
  }
  // The reference for no change: a level line at 0 dB when the axis shows gain, the diagonal when
  // it shows output level.
  if (asGain)
    svg.Line(p.x, p.Py(0.0), p.x + p.w, p.Py(0.0),
             "stroke=\"#868e96\" stroke-width=\"1.4\" stroke-dasharray=\"5 4\"");
  else
    svg.Line(p.Px(p.x0), p.Py(p.x0), p.Px(p.x1), p.Py(p.x1),
             "stroke=\"#868e96\" stroke-width=\"1.4\" stroke-dasharray=\"5 4\"");
  if (active) {
    svg.Line(p.Px(curve.OpenDb()), p.y, p.Px(curve.OpenDb()), p.y + p.h,
             "stroke=\"#e03131\" stroke-width=\"1.4\" stroke-dasharray=\"6 3\"");
    if (curve.CloseDb() < curve.OpenDb())
      svg.Line(p.Px(curve.CloseDb()), p.y, p.Px(curve.CloseDb()), p.y + p.h,
               "stroke=\"#e8590c\" stroke-width=\"1.4\" stroke-dasharray=\"2 3\"");
  }
  // The way down first, so the way up draws over it where they agree.
  for (bool rising : {false, true}) {
    svg.s << "<path fill=\"none\" stroke=\"" << (rising ? "#1c5fa8" : "#74c0fc") << "\" stroke-width=\""
          << (rising ? "2.6" : "2.2") << "\" stroke-linejoin=\"round\""
          << (rising ? "" : " stroke-dasharray=\"7 4\"") << " d=\"";
    const int steps = 1600;
    for (int i = 0; i <= steps; ++i) {
      const double in = p.x0 + (p.x1 - p.x0) * i / steps;
      // With an external key the gain is plotted by itself, otherwise it is added to the input
      // level. Key listen counts as 0 dB of gain. `rising` selects the branch of the hysteresis.
      double out = (asGain ? 0.0 : in) + (curve.Listen() ? 0.0 : curve.GainDb(in, rising));
      // As in DrawCurve: silence goes just below the panel, where the clip path hides it, and
      // keeps the path data numeric.
      if (!std::isfinite(out) || out < p.y0 - 5) out = p.y0 - 5;
      svg.s << (i ? " L" : "M") << F(p.Px(in)) << ' ' << F(p.Py(out));
    }
    svg.s << "\"/>\n";
  }
  svg.s << "</g>\n";
  if (active) {
    const double t = curve.OpenDb();
    const bool right = p.Px(t) < p.x + p.w - 120;
    svg.Text(
        p.Px(t) + (right ? 5 : -5), p.y + 16, "opens " + Num(t, 1) + " dB",
        std::string("class=\"note\" fill=\"#c92a2a\" text-anchor=\"") + (right ? "start" : "end") + "\"");
    // Placed 16 pixels lower than the "opens" note and to the left of its line, so the two stay
    // readable when the thresholds are close together.
    if (curve.CloseDb() < curve.OpenDb())
      svg.Text(p.Px(curve.CloseDb()) - 5, p.y + 32, "closes " + Num(curve.CloseDb(), 1) + " dB",
               "class=\"note\" fill=\"#d9480f\" text-anchor=\"end\"");
    const double r = curve.RangeDb();
    svg.Text(p.x + 6, p.y + p.h - 8,
             std::string(curve.Duck() ? "ducked by " : "closed: range ") +
                 (std::isfinite(r) ? Num(r, 1) + " dB" : std::string("silence")),
             "class=\"note\" fill=\"#495057\"");
  }
  std::vector<LegendItem> items;
  if (curve.Bypassed())
    items.push_back({"#1c5fa8", "bypassed", ""});
  else if (curve.Listen())
    items.push_back({"#1c5fa8", "key listen", ""});
  else {
    items.push_back({"#1c5fa8", curve.Duck() ? "duck, level rising" : "gate, level rising", ""});
    items.push_back({"#74c0fc", "level falling", "7 4"});
  }
  items.push_back({"#868e96", asGain ? "0 dB" : "unity (1:1)", "5 4"});
  if (active) {
    items.push_back({"#e03131", "open threshold", "6 3"});
    if (curve.CloseDb() < curve.OpenDb()) items.push_back({"#e8590c", "close threshold", "2 3"});
  }
  DrawLegend(svg, p.x + p.w - 148, p.y + p.h - 14 - 18.0 * static_cast<double>(items.size()) - 20, items);
}

void DrawTime(Svg& svg, const TimeOverview& ov, const Panel& wave, const Panel& gain) {
  const int n = ov.Columns();
  // frac 0.5 gives the middle of a column. Called from loops over the columns alone, so an
  // overview without columns does not divide by zero.
  auto columnX = [&](const Panel& p, int i, double frac) { return p.x + (i + frac) / n * p.w; };

  // Waveform: input envelope behind the output envelope.
  const double tStep = NiceStep(ov.Seconds(), 8);
  // Has no time label of its own: the gain panel below uses the same time step and carries it.
  DrawAxes(svg, wave, tStep, NiceStep(wave.y1 - wave.y0, 4), "", "amplitude", "clipWave");
  svg.s << "<g clip-path=\"url(#clipWave)\">\n";
  // One closed shape: the maxima from left to right, then the minima back from right to left. The
  // thin stroke keeps columns visible where both coincide and the fill has no area. The input is
  // drawn first, so the output lies over it.
  auto envelope = [&](bool input, const char* fill, double opacity) {
    svg.s << "<path fill=\"" << fill << "\" fill-opacity=\"" << opacity << "\" stroke=\"" << fill
          << "\" stroke-width=\"0.6\" d=\"";
    for (int i = 0; i < n; ++i) {
      const auto& c = ov.At(i);
      svg.s << (i ? " L" : "M") << F(columnX(wave, i, 0.5)) << ' ' << F(wave.Py(input ? c.inMax : c.outMax));
    }
    for (int i = n - 1; i >= 0; --i) {
      const auto& c = ov.At(i);
      svg.s << " L" << F(columnX(wave, i, 0.5)) << ' ' << F(wave.Py(input ? c.inMin : c.outMin));
    }
    svg.s << " Z\"/>\n";
  };
  envelope(true, "#adb5bd", 0.75);
  envelope(false, "#1f6fb4", 0.85);
  svg.s << "</g>\n";
  std::vector<LegendItem> row = {{"#adb5bd", "input", "", true}, {"#1f6fb4", "output", "", true}};

  DrawAxes(svg, gain, tStep, NiceStep(gain.y1 - gain.y0, 4), "time (s)", "gain (dB)", "clipGain");
  svg.s << "<g clip-path=\"url(#clipGain)\">\n";
  // The colour table has 8 entries; further channels get neither a line nor a legend entry.
  const int shown = std::min(ov.Channels(), 8);
  for (int ch = 0; ch < shown; ++ch) {
    const char* colour = kChannelColours[ch];
    svg.s << "<path fill=\"none\" stroke=\"" << colour
          << "\" stroke-width=\"1.6\" stroke-linejoin=\"round\" d=\"";
    // Tells whether the line is under way. After a silent column the next point starts with a
    // move, so the gap stays open instead of being bridged by a straight line.
    bool pen = false;
    for (int i = 0; i < n; ++i) {
      double db = 0;
      if (!ov.ColumnGainDb(i, ch, db)) {
        pen = false;  // silent input: no gain to show
        continue;
      }
      // Deep gains are held 2 dB below the panel, out of sight behind the clip path.
      svg.s << (pen ? " L" : " M") << F(columnX(gain, i, 0.5)) << ' '
            << F(gain.Py(std::max(db, gain.y0 - 2)));
      pen = true;
    }
    svg.s << "\"/>\n";
    row.push_back({colour, ov.Channels() == 1 ? "gain applied" : "gain ch " + std::to_string(ch + 1), ""});
  }
  svg.s << "</g>\n";
  // Drawn last because the row gains an entry for each channel shown.
  DrawLegendRow(svg, wave.x + wave.w, wave.y - 12, row);
}

// The settings as two halves, shown on one line or, when narrow, on two.
std::pair<std::string, std::string> SettingsText(const ExpanderState& s) {
  const char* sep = "  \u00b7  ";
  std::string first =
      "attack " + Num(s.values[kAttack], 1) + " ms" + sep + "release " + Num(s.values[kRelease], 1) + " ms";
  std::string second =
      "threshold " + Num(s.values[kThreshold], 1) + " dB" + sep + "slope " +
      Num(s.values[kSlope], std::fabs(s.values[kSlope] - std::round(s.values[kSlope])) < 1e-9 ? 0 : 1) + sep +
      "softness " + Num(s.values[kSoftness], 1);
  if (s.bypassed) second += std::string(sep) + "bypassed";
  return {first, second};
}

std::pair<std::string, std::string> GateSettingsText(const GateCurve& g) {
  const char* sep = "  \u00b7  ";
  using I = GateCurve::Id;
  const double range = g.Value(I::kRange, -80.0);
  std::string first = "threshold " + Num(g.OpenDb(), 1) + " dB" + sep + "hysteresis " +
                      Num(g.Value(I::kHysteresis, 3.0), 1) + " dB" + sep + "range " +
                      (range <= -100.0 ? std::string("-inf") : Num(range, 1) + " dB") +
                      (g.Duck() ? std::string(sep) + "duck" : "");
  std::string second = "attack " + Num(g.Value(I::kAttack, 0.5), 2) + " ms" + sep + "hold " +
                       Num(g.Value(I::kHold, 50.0), 0) + " ms" + sep + "release " +
                       Num(g.Value(I::kRelease, 150.0), 0) + " ms" + sep + "lookahead " +
                       Num(g.Value(I::kLookahead, 0.0), 1) + " ms" +
                       (g.ExternalKey() ? std::string(sep) + "external key" : "");
  if (g.Bypassed()) second += std::string(sep) + "bypassed";
  return {first, second};
}

}  // namespace

// Returns the complete document. Both curves are built from the same state, and `tagged` decides
// which of them is drawn. in.overview and in.stats are read during the call and may each be null;
// without an overview the stats are not shown.
std::string RenderPlot(const PlotInput& in) {
  const TransferCurve curve(in.state);
  const GateCurve gate(in.state);
  const bool isGate = in.state.tagged;
  const bool withTime = in.overview != nullptr;
  // Without a time part the picture is half as wide and a little taller, because the settings then
  // take two lines and the curve starts at 110 instead of 96.
  const double width = withTime ? 1040 : 520, height = withTime ? 560 : 574;

  Svg svg;
  svg.s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\" font-family=\"" << kFont << "\">\n"
        << "<style>.title{font-size:18px;font-weight:bold;fill:#212529}.sub{font-size:12.5px;fill:#495057}"
           ".tick{font-size:11px;fill:#495057}.label{font-size:12.5px;fill:#343a40}"
           ".legend{font-size:11.5px;fill:#343a40}.note{font-size:11px}"
           ".head{font-size:13.5px;font-weight:bold;fill:#343a40}</style>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#f8f9fa\"/>\n";

  const std::string product = isGate ? "OruGate" : "OruExpander";
  svg.Text(24, 30, withTime ? product + " \u2014 " + in.fileName : product + " \u2014 transfer curve",
           "class=\"title\"");
  const auto settings = isGate ? GateSettingsText(gate) : SettingsText(in.state);
  if (withTime) {
    // The gate's settings take a line of their own.
    std::string sub = isGate ? settings.second : settings.first + "  \u00b7  " + settings.second;
    if (isGate) svg.Text(24, 50, settings.first, "class=\"sub\"");
    double change = 0.0;
    if (in.stats && in.stats->LevelChangeDb(change))
      sub +=
          "  \u00b7  level " + (change <= -kMaxReductionDb ? std::string("muted") : Num(change, 1) + " dB");
    if (in.stats && in.stats->HasFrames())
      sub += ", median frame reduction " + FormatReduction(in.stats->MedianDb()) + ", gated " +
             Num(100.0 * in.stats->GatedShare(), 0) + " % of the time";
    svg.Text(24, isGate ? 67 : 50, sub, "class=\"sub\"");
  } else {
    svg.Text(24, 50, settings.first, "class=\"sub\"");
    svg.Text(24, 67, settings.second, "class=\"sub\"");
  }

  // The lower end of the level axis: 45 dB below the threshold, at least down to -90, rounded down
  // to tens and stopped at -120. A threshold of -40 gives -90, -60 gives -110, and -80 would give
  // -130 and stops at -120. The gate uses its close threshold, so that the falling branch has room
  // too.
  const double threshold = isGate ? gate.CloseDb() : in.state.values[kThreshold];
  double lo = std::floor((std::min(threshold - 45.0, -90.0)) / 10.0) * 10.0;
  lo = std::max(lo, -120.0);
  const double top = withTime ? 96 : 110;
  if (isGate && gate.ExternalKey()) {
    // Gain against the key: down to the range, or silence.
    const double r = gate.RangeDb();
    // 10 dB of room below the closed gain, output gain included. A range of -40 with no output
    // gain gives -50; one of -6 gives -16 and is taken down to -20. Silence has no level to fit,
    // so it gets a fixed -110. The 12.0 at the top of the panel leaves space above 0 dB.
    const double deepest =
        std::isfinite(r) ? std::min(r + gate.Value(GateCurve::Id::kOutput, 0.0) - 10.0, -20.0) : -110.0;
    const Panel gainPanel{80,  top, 400, 400, lo, 0.0, std::max(std::floor(deepest / 10.0) * 10.0, -120.0),
                          12.0};
    svg.Text(gainPanel.x, gainPanel.y - 12, "Static gain against the key", "class=\"head\"");
    DrawGateCurve(svg, gate, gainPanel);
  } else {
    // Starts with equal axes, and the gate may then lower y0 but not raise it. Closing at -43 with
    // a range of -80 and no output gain gives -133, so the axis goes down to -140; -160 is the
    // limit. With an infinite range it stays at lo.
    Panel curvePanel{80, top, 400, 400, lo, 0.0, lo, 0.0};
    // Deep enough to show the closed gate's level below the close threshold.
    if (isGate && std::isfinite(gate.RangeDb()))
      curvePanel.y0 = std::max(std::min(lo, std::floor((gate.CloseDb() + gate.RangeDb() +
                                                        gate.Value(GateCurve::Id::kOutput, 0.0) - 10.0) /
                                                       10.0) *
                                                10.0),
                               -160.0);
    svg.Text(curvePanel.x, curvePanel.y - 12, "Static transfer curve", "class=\"head\"");
    if (isGate)
      DrawGateCurve(svg, gate, curvePanel);
    else
      DrawCurve(svg, curve, curvePanel);
  }

  if (withTime) {
    const TimeOverview& ov = *in.overview;
    double peak = 0;
    for (int i = 0; i < ov.Columns(); ++i) peak = std::max({peak, std::fabs(ov.At(i).inMin), ov.At(i).inMax});
    // The input's peak plus 5 percent, rounded up: 0.3 gives 0.315 and an axis of ±0.5. Silence
    // takes 1.0 instead, since NiceStep needs a span above zero.
    const double amp = peak > 0 ? NiceStep(peak * 1.05, 1) : 1.0;
    // Starts at 6, so slight gain changes are not blown up to fill the panel.
    double deepest = 6.0;
    for (int ch = 0; ch < ov.Channels(); ++ch)
      for (int i = 0; i < ov.Columns(); ++i) {
        double db = 0;
        // Gains are negative when the level is reduced, so the sign is turned to compare depths.
        // Columns without a gain are passed over, as in DrawTime.
        if (ov.ColumnGainDb(i, ch, db)) deepest = std::max(deepest, -db);
      }
    const double gStep = NiceStep(deepest, 4);
    // Rounds down to a whole grid step, so the lowest line falls on the edge: 23 dB gives steps of
    // 10 and a bottom of 30. kMaxReductionDb caps it.
    const double bottom = std::min(std::ceil(deepest / gStep) * gStep, kMaxReductionDb);
    // Both panels share x, width and time range, so a moment in the waveform stands directly above
    // its gain.
    const Panel wave{580, 96, 430, 170, 0.0, ov.Seconds(), -amp, amp};
    const Panel gain{580, 300, 430, 196, 0.0, ov.Seconds(), -bottom, 0.0};
    DrawTime(svg, ov, wave, gain);
  }
  svg.s << "</svg>\n";
  return svg.s.str();
}

}  // namespace OruCli
