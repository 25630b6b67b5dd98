#!/usr/bin/python3
"""Draws the editors' pictures.

OruExpander:
  resources/img/Background.png   369 x 100, 8-bit RGB: the panel with title,
                                 captions and range marks
  resources/img/KNB02uni43.png   43 x 1849, 8-bit RGBA: 43 knob frames of 43 x 43,
                                 value 0 (pointer at seven o'clock, ring dark)
                                 to value 1 (five o'clock, ring fully lit)
  resources/img/Background@2x.png, KNB02uni43@2x.png and the @3x pair: the
                                 same pictures drawn at two and three times the
                                 size, for high-density screens
  resources/img/ReadoutFont.png  the editor kit's glyph atlas for value read-outs:
                                 printable ASCII (32..126) in DejaVu Sans Mono Bold,
                                 one cell of 6 x 11 per character side by side,
                                 white with coverage as alpha; ReadoutFont@2x.png
                                 and @3x.png are the same at 12 x 22 and 18 x 33
OruGate (its knobs are OruExpander's filmstrip):
  resources/img/gate/Background.png  600 x 220, 8-bit RGB: title, four sections,
                                     captions, range marks, switch entries, meter scale
  resources/img/gate/Switch.png      14 x 52, RGBA: two frames of a lever, up
                                     (the list's first entry) and down (the second)
  resources/img/gate/LevelMeter.png  12 x 240, RGBA: the key level meter, unlit
                                     then lit (green, yellow, red), 4-pixel segments
  resources/img/gate/GainMeter.png   12 x 240, RGBA: the gain-reduction meter,
                                     unlit then lit (amber)
  resources/img/gate/Marks.png       18 x 10, RGBA: the open and the close
                                     threshold marks over the level meter
  resources/img/gate/Light.png       12 x 24, RGBA: the "open" light, off then on
  and each of these drawn at two and three times the size (@2x, @3x)
The gate's drawing takes a scale factor (every coordinate and size times s).

Needs only Debian packages: python3-pil and fonts-dejavu-core. The output is
deterministic (fixed noise seed), so re-running it changes nothing.

  /usr/bin/python3 tools/make-artwork.py [output folder]
"""

import math
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
WIDTH, HEIGHT = 369, 100
KNOB = 43
FRAMES = 43
KNOB_TOP = 31
SS = 8  # supersampling factor of the knob drawing

CAPTIONS = [
    ("Attack", "1ms", "100ms"),
    ("Release", "1ms", "100ms"),
    ("Threshold", "-60dB", "0dB"),
    ("Slope", "1", "100"),
    ("Softness", "hard", "soft"),
]


def font(name, size):
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


def knob_left(k):
    return 25 + 69 * k


# ---- background -------------------------------------------------------------

def olive_panel(scale):
    """Brushed olive-green metal, lighter towards the middle."""
    return brushed_panel(WIDTH * scale, HEIGHT * scale, 1957, (104, 112, 54))


def brushed_panel(width, height, seed, base, streak=6):
    """Brushed metal of the base colour, lighter towards the middle."""
    rng = random.Random(seed)
    # Horizontal streaks: per-pixel noise smeared along x.
    noise = Image.new("L", (width, height))
    noise.putdata([128 + int(rng.gauss(0, 22)) for _ in range(width * height)])
    streaks = noise.resize((width // streak, height), Image.BILINEAR)
    streaks = streaks.resize((width, height), Image.BICUBIC)
    fine = Image.new("L", (width, height))
    fine.putdata([128 + int(rng.gauss(0, 5)) for _ in range(width * height)])
    row_tone = [rng.gauss(0, 3) for _ in range(height)]

    cx, cy = width / 2.0, height * 0.55
    out = Image.new("RGB", (width, height))
    px = out.load()
    sp = streaks.load()
    fp = fine.load()
    for y in range(height):
        for x in range(width):
            dx = (x - cx) / (width * 0.62)
            dy = (y - cy) / (height * 1.3)
            glow = max(0.0, 1.0 - (dx * dx + dy * dy))
            light = 0.72 + 0.42 * glow ** 1.4
            tex = (sp[x, y] - 128) * 0.32 + (fp[x, y] - 128) * 0.8 + row_tone[y]
            px[x, y] = tuple(max(0, min(255, int(c * light + tex * (0.55 + 0.45 * light)))) for c in base)
    return out


def hline(d, x0, x1, y, fill, scale):
    """A line one final pixel thick: at scale s, s rows of pixels."""
    if scale == 1:
        d.line([(x0, y), (x1, y)], fill=fill)
    else:
        d.rectangle([x0 * scale, y * scale, (x1 + 1) * scale - 1, (y + 1) * scale - 1], fill=fill)


def vline(d, x, y0, y1, fill, scale):
    if scale == 1:
        d.line([(x, y0), (x, y1)], fill=fill)
    else:
        d.rectangle([x * scale, y0 * scale, (x + 1) * scale - 1, (y1 + 1) * scale - 1], fill=fill)


def bevel(img, scale):
    d = ImageDraw.Draw(img)
    w, h = WIDTH, HEIGHT
    if scale == 1:
        d.rectangle([0, 0, w - 1, h - 1], outline=(30, 33, 14))
    else:
        d.rectangle([0, 0, w * scale - 1, h * scale - 1], outline=(30, 33, 14), width=scale)
    hline(d, 1, w - 2, 1, (168, 176, 110), scale)
    vline(d, 1, 1, h - 2, (150, 158, 96), scale)
    hline(d, 1, w - 2, h - 2, (52, 57, 24), scale)
    vline(d, w - 2, 1, h - 2, (58, 63, 28), scale)


def engraved_text(img, xy, text, fnt, fill, scale, anchor="la", shadow=(26, 29, 10), lift=(190, 198, 140)):
    """Light text pressed into the panel: dark edge above-left, faint light edge below."""
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    x, y = xy[0] * scale, xy[1] * scale
    d.text((x, y + scale), text, font=fnt, fill=lift + (70,), anchor=anchor)
    d.text((x, y - scale), text, font=fnt, fill=shadow + (150,), anchor=anchor)
    d.text((x, y), text, font=fnt, fill=fill + (255,), anchor=anchor)
    img.paste(Image.alpha_composite(img.convert("RGBA"), layer).convert("RGB"))


def small_text(img, xy, text, fnt, fill, scale, anchor):
    """Small print stays crisp with a plain drop shadow instead of engraving."""
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    x, y = xy[0] * scale, xy[1] * scale
    d.text((x, y + scale), text, font=fnt, fill=(30, 33, 12, 170), anchor=anchor)
    d.text((x, y), text, font=fnt, fill=fill + (255,), anchor=anchor)
    img.paste(Image.alpha_composite(img.convert("RGBA"), layer).convert("RGB"))


def groove(img, y, x0, x1, scale):
    d = ImageDraw.Draw(img)
    hline(d, x0, x1, y, (48, 53, 22), scale)
    hline(d, x0, x1, y + 1, (150, 158, 98), scale)


def make_background(scale=1):
    img = olive_panel(scale)
    bevel(img, scale)
    cream = (240, 238, 214)
    title_font = font("DejaVuSans-Bold.ttf", 15 * scale)
    engraved_text(img, (10, 5), "OruExpander", title_font, cream, scale)
    # The subtitle follows the title's width as drawn at 1x, so every scale
    # places it alike.
    title_w = ImageDraw.Draw(img).textlength("OruExpander", font=font("DejaVuSans-Bold.ttf", 15))
    engraved_text(img, (10 + title_w + 8, 17), "expander / noise gate",
                  font("DejaVuSans.ttf", 10 * scale), (214, 216, 170), scale, anchor="ls")
    groove(img, 25, 10, WIDTH - 11, scale)

    caption_font = font("DejaVuSans-Bold.ttf", 10 * scale)
    mark_font = font("DejaVuSansCondensed-Bold.ttf", 8 * scale)
    for k, (name, low, high) in enumerate(CAPTIONS):
        x0 = knob_left(k)
        x1 = x0 + KNOB
        small_text(img, (x0 - 3, 83), low, mark_font, (246, 244, 222), scale, anchor="ls")
        small_text(img, (x1 + 3, 83), high, mark_font, (246, 244, 222), scale, anchor="rs")
        engraved_text(img, (x0 + KNOB / 2.0, 96), name, caption_font, cream, scale, anchor="ms")
    return img


# ---- knob -------------------------------------------------------------------

SEGMENTS = 21
START = math.radians(-150)  # seven o'clock, clockwise from twelve
SWEEP = math.radians(300)   # to five o'clock


def polar(cx, cy, r, a):
    return (cx + r * math.sin(a), cy - r * math.cos(a))


def radial_disc(size, centre, radius, inner, outer, focus=(0.0, 0.0)):
    """A disc shaded from inner (at centre shifted by focus) to outer at the rim."""
    disc = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    px = disc.load()
    cx, cy = centre
    fx, fy = cx + focus[0] * radius, cy + focus[1] * radius
    step = 2
    for y in range(int(cy - radius) - 1, int(cy + radius) + 2, step):
        for x in range(int(cx - radius) - 1, int(cx + radius) + 2, step):
            if (x - cx) ** 2 + (y - cy) ** 2 > radius * radius:
                continue
            t = min(1.0, math.hypot(x - fx, y - fy) / (radius * 1.35))
            c = tuple(int(inner[i] + (outer[i] - inner[i]) * t) for i in range(3)) + (255,)
            for yy in range(y, y + step):
                for xx in range(x, x + step):
                    if 0 <= xx < size and 0 <= yy < size and (xx - cx) ** 2 + (yy - cy) ** 2 <= radius * radius:
                        px[xx, yy] = c
    return disc


def segment(d, c, a, u, grow, fill):
    """One ring segment: a short radial bar with rounded ends."""
    r0, r1 = 17.2 * u - grow * u * 0.4, 20.4 * u + grow * u * 0.4
    w = (1.9 + (grow - 1.0) * 0.9) * u
    p0, p1 = polar(c, c, r0, a), polar(c, c, r1, a)
    d.line([p0, p1], fill=fill, width=int(w))
    for p in (p0, p1):
        d.ellipse([p[0] - w / 2, p[1] - w / 2, p[0] + w / 2, p[1] + w / 2], fill=fill)


def knob_base(S):
    """Everything that does not turn: shadow, ring sockets, body, rim, cap."""
    c = S / 2.0
    u = S / float(KNOB)  # one final pixel
    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))

    # Soft shadow under the body, kept inside the circle of radius 21.
    shadow = Image.new("L", (S, S), 0)
    ImageDraw.Draw(shadow).ellipse([c - 15.5 * u, c - 14.5 * u, c + 15.5 * u, c + 16.8 * u], fill=150)
    shadow = shadow.filter(ImageFilter.GaussianBlur(1.6 * u))
    img = Image.alpha_composite(img, Image.merge("RGBA", [Image.new("L", (S, S), 8)] * 3 + [shadow]))

    # Dark sockets of the ring segments.
    d = ImageDraw.Draw(img)
    for i in range(SEGMENTS):
        segment(d, c, START + SWEEP * i / (SEGMENTS - 1), u, 1.0, (22, 24, 14, 235))

    # Body: dark, lit from the top left, with a bright rim edge.
    rim = radial_disc(S, (c, c), 15.0 * u, (92, 94, 90), (18, 19, 18), focus=(-0.55, -0.65))
    img = Image.alpha_composite(img, rim)
    body = radial_disc(S, (c, c), 13.6 * u, (40, 41, 40), (20, 21, 21), focus=(0.3, 0.4))
    img = Image.alpha_composite(img, body)
    # Grip: fine radial grooves near the edge.
    d = ImageDraw.Draw(img)
    for i in range(48):
        a = 2 * math.pi * i / 48
        p0 = polar(c, c, 11.8 * u, a)
        p1 = polar(c, c, 13.4 * u, a)
        d.line([p0, p1], fill=(12, 12, 12, 150), width=max(1, int(0.45 * u)))
    # Cap: a slightly raised inner disc.
    cap = radial_disc(S, (c, c), 10.8 * u, (66, 67, 65), (30, 31, 30), focus=(-0.5, -0.6))
    img = Image.alpha_composite(img, cap)
    return img


def knob_frame(base, value, S):
    c = S / 2.0
    u = S / float(KNOB)
    img = base.copy()

    # Lit segments with a soft glow; a segment lights once the value reaches it.
    lit = [i for i in range(SEGMENTS) if value * (SEGMENTS - 1) >= i - 1e-9] if value > 0 else []
    glow = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    leds = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    gd, ld = ImageDraw.Draw(glow), ImageDraw.Draw(leds)
    for i in lit:
        a = START + SWEEP * i / (SEGMENTS - 1)
        segment(gd, c, a, u, 2.0, (255, 214, 110, 110))
        segment(ld, c, a, u, 0.75, (255, 232, 160, 255))
        segment(ld, c, a, u, 0.25, (255, 251, 232, 255))
    if lit:
        img = Image.alpha_composite(img, glow.filter(ImageFilter.GaussianBlur(1.0 * u)))
        img = Image.alpha_composite(img, leds)

    # White pointer with a thin dark outline, from near the centre to the cap's edge.
    a = START + SWEEP * value
    p0 = polar(c, c, 3.0 * u, a)
    p1 = polar(c, c, 12.6 * u, a)
    d = ImageDraw.Draw(img)
    w_out, w_in = 3.4 * u, 2.1 * u
    d.line([p0, p1], fill=(8, 8, 8, 200), width=int(w_out))
    for p in (p0, p1):
        d.ellipse([p[0] - w_out / 2, p[1] - w_out / 2, p[0] + w_out / 2, p[1] + w_out / 2], fill=(8, 8, 8, 200))
    d.line([p0, p1], fill=(250, 250, 246, 255), width=int(w_in))
    for p in (p0, p1):
        d.ellipse([p[0] - w_in / 2, p[1] - w_in / 2, p[0] + w_in / 2, p[1] + w_in / 2], fill=(250, 250, 246, 255))
    return img


def downscale(img, size, scale):
    # Premultiplied, so transparent pixels do not bleed dark into the edges.
    small = img.convert("RGBa").resize((size, size), Image.BOX).convert("RGBA")
    # Corners outside the knob's circle are fully transparent, whatever rounding did.
    px = small.load()
    c = size / 2.0
    for y in range(size):
        for x in range(size):
            if math.hypot(x + 0.5 - c, y + 0.5 - c) > 21.4 * scale:
                px[x, y] = (0, 0, 0, 0)
    return small


def make_filmstrip(scale=1):
    # Drawn eight times the final size at 1x, four times at higher scales
    # (an even factor keeps the discs' 2-pixel cells whole).
    S = KNOB * SS if scale == 1 else KNOB * scale * 4
    size = KNOB * scale
    base = knob_base(S)
    strip = Image.new("RGBA", (size, size * FRAMES), (0, 0, 0, 0))
    for f in range(FRAMES):
        frame = downscale(knob_frame(base, f / (FRAMES - 1.0), S), size, scale)
        strip.paste(frame, (0, size * f))
    return strip


# ---- OruGate ----------------------------------------------------------------
# The layout at 1x, in editor pixels; gate/GateEditor.cpp places the controls
# at the same numbers.

GATE_W, GATE_H = 600, 220
GATE_BOX_TOP, GATE_BOX_BOTTOM = 31, 210
GATE_ROWS = (54, 134)  # knob tops
GATE_SECTIONS = [  # caption, left, right
    ("DETECTOR AND KEY", 8, 198),
    ("ENVELOPE", 204, 328),
    ("OUTPUT", 334, 524),
    ("METERS", 530, 592),
]
GATE_KNOBS = [  # caption, left, row, low mark, high mark
    ("Threshold", 16, 0, "-80dB", "0dB"),
    ("Hysteresis", 82, 0, "0dB", "20dB"),
    ("Key high-pass", 16, 1, "20Hz", "2k"),
    ("Key low-pass", 82, 1, "1k", "20k"),
    ("Attack", 216, 0, "0.01", "100ms"),
    ("Hold", 276, 0, "0", "2s"),
    ("Release", 216, 1, "1ms", "5s"),
    ("Lookahead", 276, 1, "0", "10ms"),
    ("Range", 346, 0, "-inf", "0dB"),
    ("Mix", 406, 0, "0%", "100%"),
    ("Stereo link", 346, 1, "0%", "100%"),
    ("Output", 406, 1, "-24", "+24"),
]
GATE_SWITCH = (14, 26)  # one frame
GATE_SWITCHES = [  # caption, lever left, cell top, first entry, second entry
    ("Detector", 140, 50, "Peak", "RMS"),
    ("Key", 140, 102, "Internal", "External"),
    ("Key listen", 140, 154, "Off", "On"),
    ("Mode", 466, 50, "Gate", "Duck"),
]
GATE_SWITCH_LEVER_DY = 14  # cell top to lever top
GATE_METER = (12, 120)  # one frame of either meter
GATE_METER_TOP = 72
GATE_LEVEL_LEFT, GATE_GAIN_LEFT = 548, 574
GATE_LEVEL_RANGE = (-80.0, 0.0)  # dBFS at the bottom and the top
GATE_SEGMENT = 4  # pixels per meter segment, the last one dark
GATE_MARK = (18, 5)  # one frame, centred on its level
GATE_LIGHT = (540, 52, 12)  # left, top, size


def gate_panel(s):
    # The seed is one whose pictures hold no byte run that reads as a misspelt
    # word to the package checker (the modules carry the bytes as they are).
    return brushed_panel(GATE_W * s, GATE_H * s, 2233, (64, 80, 98))


def gate_engraved_box(img, s, left, top, right, bottom):
    d = ImageDraw.Draw(img)
    d.rectangle([left * s, top * s, right * s - 1, bottom * s - 1], outline=(26, 33, 42), width=s)
    d.rectangle([(left + 1) * s, (top + 1) * s, right * s, bottom * s], outline=(120, 138, 158), width=s)
    d.rectangle([left * s, top * s, right * s - 1, bottom * s - 1], outline=(30, 38, 48), width=s)


def gate_bevel(img, s):
    d = ImageDraw.Draw(img)
    w, h = img.size
    for i in range(s):
        d.rectangle([i, i, w - 1 - i, h - 1 - i], outline=(18, 22, 28))
    d.line([(s, s), (w - 1 - s, s)], fill=(150, 166, 186), width=s)
    d.line([(s, s), (s, h - 1 - s)], fill=(132, 148, 168), width=s)
    d.line([(s, h - 1 - s), (w - 1 - s, h - 1 - s)], fill=(34, 42, 52), width=s)
    d.line([(w - 1 - s, s), (w - 1 - s, h - 1 - s)], fill=(38, 46, 58), width=s)


def gate_text(img, s, xy, text, fnt, fill, anchor, engraved):
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    x, y = xy[0] * s, xy[1] * s
    if engraved:
        d.text((x, y + s), text, font=fnt, fill=(170, 186, 204, 70), anchor=anchor)
        d.text((x, y - s), text, font=fnt, fill=(14, 18, 24, 150), anchor=anchor)
    else:
        d.text((x, y + s), text, font=fnt, fill=(12, 16, 22, 170), anchor=anchor)
    d.text((x, y), text, font=fnt, fill=fill + (255,), anchor=anchor)
    img.paste(Image.alpha_composite(img.convert("RGBA"), layer).convert("RGB"))


def gate_level_y(db):
    """Editor row of a level on the key meter (its top edge is 0 dBFS)."""
    lo, hi = GATE_LEVEL_RANGE
    return GATE_METER_TOP + GATE_METER[1] * (hi - db) / (hi - lo)


def make_gate_background(s=1):
    img = gate_panel(s)
    gate_bevel(img, s)
    cream = (236, 238, 226)
    pale = (206, 216, 226)
    title = font("DejaVuSans-Bold.ttf", 15 * s)
    gate_text(img, s, (10, 5), "OruGate", title, cream, "la", True)
    title_w = ImageDraw.Draw(img).textlength("OruGate", font=title) / s
    gate_text(img, s, (10 + title_w + 8, 17), "noise gate", font("DejaVuSans.ttf", 10 * s), pale, "ls", True)
    d = ImageDraw.Draw(img)
    d.line([(10 * s, 25 * s), ((GATE_W - 11) * s, 25 * s)], fill=(32, 40, 50), width=s)
    d.line([(10 * s, 26 * s), ((GATE_W - 11) * s, 26 * s)], fill=(128, 146, 166), width=s)

    section_font = font("DejaVuSansCondensed-Bold.ttf", 8 * s)
    for name, left, right in GATE_SECTIONS:
        gate_engraved_box(img, s, left, GATE_BOX_TOP, right, GATE_BOX_BOTTOM)
        gate_text(img, s, ((left + right) / 2.0, 44), name, section_font, pale, "ms", True)

    caption_font = font("DejaVuSansCondensed-Bold.ttf", 9 * s)
    mark_font = font("DejaVuSansCondensed-Bold.ttf", 8 * s)
    mark_colour = (240, 244, 236)
    for name, left, row, low, high in GATE_KNOBS:
        top = GATE_ROWS[row]
        right = left + KNOB
        gate_text(img, s, (left - 3, top + 52), low, mark_font, mark_colour, "ls", False)
        gate_text(img, s, (right + 3, top + 52), high, mark_font, mark_colour, "rs", False)
        gate_text(img, s, (left + KNOB / 2.0, top + 63), name, caption_font, cream, "ms", True)

    entry_font = font("DejaVuSansCondensed-Bold.ttf", 8 * s)
    lw, lh = GATE_SWITCH
    for name, left, top, first, second in GATE_SWITCHES:
        gate_text(img, s, (left - 2, top + 9), name, caption_font, cream, "ls", True)
        lever_top = top + GATE_SWITCH_LEVER_DY
        # A recess the lever sits in.
        d = ImageDraw.Draw(img)
        d.rounded_rectangle([(left - 1) * s, (lever_top - 1) * s, (left + lw + 1) * s - 1, (lever_top + lh + 1) * s - 1],
                            radius=3 * s, fill=(22, 28, 36))
        gate_text(img, s, (left + lw + 5, lever_top + 9), first, entry_font, mark_colour, "ls", False)
        gate_text(img, s, (left + lw + 5, lever_top + lh - 2), second, entry_font, mark_colour, "ls", False)

    # The meters: sockets, the key meter's dB scale, captions.
    mw, mh = GATE_METER
    scale_font = font("DejaVuSansCondensed-Bold.ttf", 7 * s)
    d = ImageDraw.Draw(img)
    for left in (GATE_LEVEL_LEFT, GATE_GAIN_LEFT):
        d.rectangle([(left - 1) * s, (GATE_METER_TOP - 1) * s, (left + mw + 1) * s - 1, (GATE_METER_TOP + mh + 1) * s - 1],
                    fill=(16, 20, 26))
    for db in (0, -20, -40, -60, -80):
        y = gate_level_y(db)
        d = ImageDraw.Draw(img)
        d.line([((GATE_LEVEL_LEFT - 4) * s, y * s), ((GATE_LEVEL_LEFT - 2) * s, y * s)], fill=(220, 228, 236), width=s)
        gate_text(img, s, (GATE_LEVEL_LEFT - 5, y + 3), str(db), scale_font, mark_colour, "rs", False)
    gate_text(img, s, (GATE_GAIN_LEFT + mw + 2, GATE_METER_TOP + 6), "0", scale_font, mark_colour, "ls", False)
    gate_text(img, s, (GATE_LEVEL_LEFT + mw / 2.0, GATE_METER_TOP + mh + 12), "key", caption_font, cream, "ms", True)
    gate_text(img, s, (GATE_GAIN_LEFT + mw / 2.0, GATE_METER_TOP + mh + 12), "gain", caption_font, cream, "ms", True)
    lx, ly, ls = GATE_LIGHT
    d = ImageDraw.Draw(img)
    d.ellipse([(lx - 1) * s, (ly - 1) * s, (lx + ls + 1) * s - 1, (ly + ls + 1) * s - 1], fill=(16, 20, 26))
    gate_text(img, s, (lx + ls + 5, ly + 9), "open", caption_font, cream, "ls", True)
    return img


def make_gate_switch(s=1):
    """Two frames of a lever in its recess: up, then down."""
    w, h = GATE_SWITCH[0] * s, GATE_SWITCH[1] * s
    strip = Image.new("RGBA", (w, 2 * h), (0, 0, 0, 0))
    for f in range(2):
        S = SS
        big = Image.new("RGBA", (w * S, h * S), (0, 0, 0, 0))
        d = ImageDraw.Draw(big)
        u = s * S
        d.rounded_rectangle([0, 0, w * S - 1, h * S - 1], radius=3 * u, fill=(34, 40, 48, 255))
        d.rounded_rectangle([1 * u, 1 * u, w * S - 1 - u, h * S - 1 - u], radius=2.5 * u, fill=(20, 24, 30, 255))
        # The lever's cap, lit at the top, with a light line that shows the state.
        top = (1.5 if f == 0 else 13.0) * u
        cap = [2 * u, top, w * S - 2 * u, top + 11.5 * u]
        d.rounded_rectangle(cap, radius=2 * u, fill=(178, 186, 196, 255))
        d.rounded_rectangle([cap[0] + u, cap[1] + u, cap[2] - u, cap[3] - 2 * u], radius=1.5 * u, fill=(214, 220, 228, 255))
        d.line([(cap[0] + 2 * u, (cap[1] + cap[3]) / 2), (cap[2] - 2 * u, (cap[1] + cap[3]) / 2)],
               fill=(255, 196, 90, 255), width=int(1.6 * u))
        frame = big.convert("RGBa").resize((w, h), Image.BOX).convert("RGBA")
        strip.paste(frame, (0, f * h))
    return strip


def make_gate_meter(s, lit_colour):
    """Two frames of a segmented bar: every segment dark, then every segment lit
    in the colour lit_colour gives for a segment's top edge (0 top, 1 bottom)."""
    w, h = GATE_METER[0] * s, GATE_METER[1] * s
    seg = GATE_SEGMENT * s
    strip = Image.new("RGBA", (w, 2 * h), (0, 0, 0, 0))
    d = ImageDraw.Draw(strip)
    for f in range(2):
        for top in range(0, h, seg):
            c = (40, 46, 44) if f == 0 else lit_colour(top / float(h))
            box = [0, f * h + top, w - 1, f * h + top + seg - s - 1]
            d.rectangle(box, fill=c + (255,))
            # A lighter upper edge gives each segment some depth.
            edge = tuple(min(255, v + 40) for v in c) + (255,)
            d.line([(box[0], box[1]), (box[2], box[1])], fill=edge, width=1)
    return strip


def level_colour(t):
    lo, hi = GATE_LEVEL_RANGE
    db = hi - t * (hi - lo)
    if db > -6:
        return (236, 64, 48)
    if db > -18:
        return (236, 206, 62)
    return (84, 214, 96)


def gain_colour(t):
    return (246, 156, 48)


def make_gate_marks(s=1):
    """The open mark (white) and the close mark (orange): a line across the meter
    with a small wedge on each side."""
    w, h = GATE_MARK[0] * s, GATE_MARK[1] * s
    strip = Image.new("RGBA", (w, 2 * h), (0, 0, 0, 0))
    for f, colour in enumerate(((250, 252, 255), (255, 150, 60))):
        d = ImageDraw.Draw(strip)
        mid = f * h + h // 2
        d.rectangle([0, mid - (s - 1) // 2 - (s - 1) % 2, w - 1, mid + (s - 1) // 2], fill=colour + (255,))
        for side in (0, 1):
            x0 = 0 if side == 0 else w - 1
            dx = 1 if side == 0 else -1
            d.polygon([(x0, mid - 2 * s), (x0 + dx * 3 * s, mid), (x0, mid + 2 * s)], fill=colour + (255,))
    return strip


def make_gate_light(s=1):
    """The "open" light: dark green glass, then lit."""
    n = GATE_LIGHT[2] * s
    strip = Image.new("RGBA", (n, 2 * n), (0, 0, 0, 0))
    for f in range(2):
        S = SS
        big = Image.new("RGBA", (n * S, n * S), (0, 0, 0, 0))
        d = ImageDraw.Draw(big)
        if f == 0:
            d.ellipse([0, 0, n * S - 1, n * S - 1], fill=(18, 46, 24, 255))
            d.ellipse([n * S * 0.25, n * S * 0.18, n * S * 0.55, n * S * 0.42], fill=(60, 92, 66, 255))
        else:
            d.ellipse([0, 0, n * S - 1, n * S - 1], fill=(60, 220, 90, 255))
            d.ellipse([n * S * 0.12, n * S * 0.12, n * S * 0.88, n * S * 0.88], fill=(140, 255, 150, 255))
            d.ellipse([n * S * 0.25, n * S * 0.18, n * S * 0.55, n * S * 0.42], fill=(236, 255, 236, 255))
        frame = big.convert("RGBa").resize((n, n), Image.BOX).convert("RGBA")
        strip.paste(frame, (0, f * n))
    return strip


def save_gate(out_dir, s=1):
    os.makedirs(out_dir, exist_ok=True)
    suffix = "" if s == 1 else "@%dx" % s
    pictures = [
        ("Background", make_gate_background(s)),
        ("Switch", make_gate_switch(s)),
        ("LevelMeter", make_gate_meter(s, level_colour)),
        ("GainMeter", make_gate_meter(s, gain_colour)),
        ("Marks", make_gate_marks(s)),
        ("Light", make_gate_light(s)),
    ]
    for name, img in pictures:
        img.save(os.path.join(out_dir, name + suffix + ".png"), optimize=True)


# ---- read-out font --------------------------------------------------------------

GLYPH_W, GLYPH_H, GLYPH_SIZE, GLYPH_BASE = 6, 11, 9, 8  # at 1x: cell, font size, baseline
GLYPHS = [chr(c) for c in range(32, 127)]


def make_font_atlas(scale):
    """One row of character cells; the editor kit measures text as cells."""
    w, h = GLYPH_W * scale, GLYPH_H * scale
    fnt = font("DejaVuSansMono-Bold.ttf", GLYPH_SIZE * scale)
    cover = Image.new("L", (w * len(GLYPHS), h), 0)
    d = ImageDraw.Draw(cover)
    for i, ch in enumerate(GLYPHS):
        d.text((i * w + w / 2.0, GLYPH_BASE * scale), ch, font=fnt, fill=255, anchor="ms")
    atlas = Image.new("RGBA", cover.size, (255, 255, 255, 0))
    atlas.putalpha(cover)
    return atlas


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "img")
    os.makedirs(out_dir, exist_ok=True)
    for scale, suffix in ((1, ""), (2, "@2x"), (3, "@3x")):
        make_background(scale).save(os.path.join(out_dir, "Background%s.png" % suffix), optimize=True)
        make_filmstrip(scale).save(os.path.join(out_dir, "KNB02uni43%s.png" % suffix), optimize=True)
        make_font_atlas(scale).save(os.path.join(out_dir, "ReadoutFont%s.png" % suffix), optimize=True)
        save_gate(os.path.join(out_dir, "gate"), scale)


if __name__ == "__main__":
    main()
