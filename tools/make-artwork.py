#!/usr/bin/python3
"""Draws the editor's pictures.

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
    rng = random.Random(1957)
    W, H = WIDTH * scale, HEIGHT * scale
    # Horizontal streaks: per-pixel noise smeared along x.
    noise = Image.new("L", (W, H))
    noise.putdata([128 + int(rng.gauss(0, 22)) for _ in range(W * H)])
    streaks = noise.resize((W // 6, H), Image.BILINEAR)
    streaks = streaks.resize((W, H), Image.BICUBIC)
    fine = Image.new("L", (W, H))
    fine.putdata([128 + int(rng.gauss(0, 5)) for _ in range(W * H)])
    row_tone = [rng.gauss(0, 3) for _ in range(H)]

    base = (104, 112, 54)
    cx, cy = W / 2.0, H * 0.55
    out = Image.new("RGB", (W, H))
    px = out.load()
    sp = streaks.load()
    fp = fine.load()
    for y in range(H):
        for x in range(W):
            dx = (x - cx) / (W * 0.62)
            dy = (y - cy) / (H * 1.3)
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


if __name__ == "__main__":
    main()
