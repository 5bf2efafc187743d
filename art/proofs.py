"""Proof sheets in docs/art, made from the finished files in Ambrel/ui/assets:

- contact-sheet.png: every piece on the page backdrop with its name and size;
- layout-proof.png: the body art with the drawer open at its place, the knobs,
  lever, logo and slides placed the way the page places them, and the page's
  coordinates drawn over it (seats with their diameters, label centres, the
  lever, the power window, the plaque, the drawer's field centres);
- assembled.png: the same without the overlay, at 150 %;
- knob-turns.png: each knob as the page draws it (colour map turned, light
  map fixed, pointer groove on top) at -135, 0 and +135 degrees.
"""

import json
import math
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import artlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BG = (28, 28, 28)

# Page measurements, body pixels (the stage less the 122 px of the top rail).
CX = 823
SD, DCX, DAX, DY = 0.48, 800.0, 1009.5, 785.5


def dx(x):
    return DCX + (x - DAX) * SD


def dy(y):
    return DY + y * SD


# (name, centre, diameter, kind, label y)
KNOBS = [
    ("Low Gain", (521.5, 385), 118, "knob", 272), ("Mid Gain", (823, 385), 118, "knob", 272),
    ("High Gain", (1124.5, 385), 118, "knob", 272), ("Mid Frequency", (823, 539), 72, "knobs", 477),
    ("Drive", (635.6, 715.3), 102, "knob", 624), ("Mix", (946.8, 715.2), 102, "knob", 624),
    ("HPF Freq", (dx(425), dy(246)), 50, "knobs", dy(131)), ("LPF Freq", (dx(819), dy(246)), 50, "knobs", dy(131)),
]
FRAC = {"knob": 0.9853, "knobs": 0.9786}
CAP = {"knob": 352 / 401, "knobs": 229 / 275}
SLIDES = [("HPF", dx(265.5), 53.28), ("LPF", dx(659.5), 53.28), ("Curve", dx(1158.5), 53.28),
          ("Drive Mode", dx(1631.5), 115.68)]


def font(size):
    for p in (os.path.join(ROOT, "build", "art", "josefin-sans-700.ttf"),
              "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"):
        if os.path.exists(p):
            return ImageFont.truetype(p, size)
    return ImageFont.load_default()


def load(assets, name):
    return Image.open(os.path.join(assets, name)).convert("RGBA")


def place(canvas, img, cx, cy, w, h, scale=1.0):
    """Pastes img resized to w x h (stage pixels) centred on (cx, cy), with
    sub-pixel placement done by supersampling `scale`."""
    W, H = max(1, round(w * scale)), max(1, round(h * scale))
    im = img.resize((W, H), Image.LANCZOS)
    canvas.alpha_composite(im, (round((cx - w / 2) * scale), round((cy - h / 2) * scale)))


def pointer(img, kind, degrees):
    """The engraved pointer groove the page draws above the rotor."""
    n = img.size[0]
    R = FRAC[kind] * n / 2
    c = (n - 1) / 2
    r0, r1 = R * CAP[kind] * 0.42, R * CAP[kind] * 0.93
    w = max(2.4 * n / (FRAC[kind] * 2 * R / FRAC[kind]), 0.06 * R)
    t = math.radians(degrees)
    ux, uy = math.sin(t), -math.cos(t)
    d = ImageDraw.Draw(img)
    d.line([(c + ux * r0 + 1, c + uy * r0 + 1), (c + ux * r1 + 1, c + uy * r1 + 1)], fill=(255, 245, 225, 90),
           width=round(w))
    d.line([(c + ux * r0, c + uy * r0), (c + ux * r1, c + uy * r1)], fill=(18, 16, 14, 255), width=round(w))
    return img


def knob_image(assets, kind, degrees, groove=True):
    a = np.asarray(load(assets, kind + "-albedo.webp"))
    g = np.asarray(Image.open(os.path.join(assets, kind + "-light.png")))
    img = Image.fromarray(artlib.rotor(a, g, degrees), "RGBA")
    return pointer(img, kind, degrees) if groove else img


def assemble(assets, scale):
    """Body art with every control at its place, in body pixels times scale."""
    W, H = 1536, 1030
    cv = Image.new("RGBA", (round(W * scale), round(H * scale)), BG + (255,))
    drawer = load(assets, "drawer.webp")
    place(cv, drawer, dx(1009.5), dy(224), 2019 * SD, 448 * SD, scale)
    cv.alpha_composite(load(assets, "chassis.webp").resize((round(1536 * scale), round(1024 * scale)),
                                                           Image.LANCZOS), (0, 0))
    place(cv, load(assets, "crest-logo.webp"), CX, 70.5, 187.5, 74.0, scale)
    for _, (cx, cy), d, kind, _ in KNOBS:
        k = knob_image(assets, kind, 0)
        place(cv, k, cx, cy, d / FRAC[kind], d / FRAC[kind], scale)
    place(cv, load(assets, "lever.webp"), 438.5, 703.5, 21, 44.45, scale)
    ball = load(assets, "ball.webp")
    for i, (_, x, sw) in enumerate(SLIDES[:3]):
        place(cv, ball, x + (12.14 if i == 1 else -12.14), dy(246), 22, 22, scale)
    place(cv, load(assets, "thumb.webp"), SLIDES[3][1], dy(246), 40, 22.6, scale)
    return cv


def layout_proof(assets, docs):
    s = 1.0
    cv = assemble(assets, s)
    ov = Image.new("RGBA", cv.size, (0, 0, 0, 0))
    d = ImageDraw.Draw(ov)
    f = font(13)
    cyan, gold, red = (90, 230, 255, 255), (255, 217, 112, 255), (255, 80, 90, 255)

    def cross(x, y, col, r=6):
        d.line([(x - r, y), (x + r, y)], fill=col, width=1)
        d.line([(x, y - r), (x, y + r)], fill=col, width=1)

    def label(x, y, text, col, anchor="mm"):
        d.text((x, y), text, fill=col, font=f, anchor=anchor, stroke_width=2, stroke_fill=(0, 0, 0, 200))

    for yy in range(0, 1030, 12):
        d.line([(CX, yy), (CX, yy + 6)], fill=(255, 255, 255, 110), width=1)
    label(CX + 4, 1018, "axis x 823", (255, 255, 255, 200), "lm")
    # crest
    d.rectangle([CX - 93.75, 70.5 - 37, CX + 93.75, 70.5 + 37], outline=gold)
    for y, t in ((70.5, "logo 187.5 x 74 @ y 70.5"), (168, "name y 168"), (205, "subtitle y 205")):
        cross(CX, y, gold)
        label(CX + 110 if y == 70.5 else CX + 190, y, t, gold, "lm")
    for y in (168, 205):
        d.line([(CX - 170, y), (CX + 170, y)], fill=gold, width=1)
    # knobs and their labels
    for name, (cx, cy), dd, kind, ly in KNOBS:
        r = dd / 2
        d.ellipse([cx - r, cy - r, cx + r, cy + r], outline=cyan, width=1)
        cross(cx, cy, cyan)
        cross(cx, ly, gold, 4)
        label(cx, ly - 11 if cy < 780 else ly - 9, f"{name}  y {ly:g}", gold)
        label(cx, cy + r + 9, f"d {dd} @ ({cx:g}, {cy:g})", cyan)
    # lever, power window, plaque
    d.rectangle([438.5 - 10.5, 703.5 - 22.2, 438.5 + 10.5, 703.5 + 22.2], outline=red)
    cross(438.5, 703.5, red)
    label(438.5, 650, "On y 650", gold)
    d.rectangle([412, 668, 412 + 54, 668 + 94], outline=cyan)
    label(439, 773, "window 412,668 54x94", cyan)
    d.rectangle([1210 - 94, 706.5 - 26, 1210 + 94, 706.5 + 26], outline=cyan)
    cross(1210, 706.5, cyan)
    label(1210, 744, "plaque 188 x 52 @ (1210, 706.5)", cyan)
    # drawer fields
    for name, x, sw in SLIDES:
        d.rectangle([x - sw / 2, dy(246) - 11, x + sw / 2, dy(246) + 11], outline=red)
        cross(x, dy(246), red)
        cross(x, dy(131), gold, 4)
        label(x, dy(131) - 10, f"{name} x {x:.1f}", gold)
    d.line([(dx(0), dy(246)), (dx(2019), dy(246))], fill=(255, 80, 90, 90), width=1)
    cv.alpha_composite(ov)
    cv.convert("RGB").save(os.path.join(docs, "layout-proof.png"), optimize=True)
    assemble(assets, 1.5).convert("RGB").save(os.path.join(docs, "assembled.png"), optimize=True)


def knob_turns(assets, docs):
    angles = (-135, 0, 135)
    cell = 420
    cv = Image.new("RGB", (cell * 3, cell * 2 + 40), BG)
    d = ImageDraw.Draw(cv)
    f = font(18)
    for row, kind in enumerate(("knob", "knobs")):
        for col, a in enumerate(angles):
            k = knob_image(assets, kind, a)
            x = col * cell + (cell - k.size[0]) // 2
            y = row * (cell + 20) + 20 + (cell - 20 - k.size[1]) // 2
            cv.paste(k, (x, y), k)
            d.text((col * cell + cell / 2, row * (cell + 20) + 14), f"{kind}  {a:+d}\u00b0", fill=(230, 220, 200),
                   font=f, anchor="mm")
    cv.save(os.path.join(docs, "knob-turns.png"), optimize=True)


def contact_sheet(assets, docs):
    names = ["chassis.webp", "drawer.webp", "rail.webp", "crest-logo.webp", "knob-albedo.webp", "knob-light.png",
             "knobs-albedo.webp", "knobs-light.png", "button.webp", "lever.webp", "on-off.webp", "ball.webp",
             "thumb.webp"]
    W = 1600
    f = font(16)
    tiles = []
    for n in names:
        im = Image.open(os.path.join(assets, n))
        size = im.size
        im = im.convert("RGBA")
        maxw = 1560 if size[0] > 700 else 360
        s = min(1.0, maxw / size[0], 420 / size[1])
        tiles.append((n, size, im.resize((max(1, round(size[0] * s)), max(1, round(size[1] * s))), Image.LANCZOS)))
    # flow layout
    x, y, rowh, placed = 20, 20, 0, []
    for n, size, im in tiles:
        if x + im.size[0] > W - 20:
            x, y, rowh = 20, y + rowh + 40, 0
        placed.append((n, size, im, x, y))
        x += max(im.size[0], 160) + 30
        rowh = max(rowh, im.size[1])
    H = y + rowh + 50
    cv = Image.new("RGBA", (W, H), BG + (255,))
    d = ImageDraw.Draw(cv)
    for n, size, im, x, y in placed:
        cv.alpha_composite(im, (x, y))
        d.text((x, y + im.size[1] + 8), f"{n}  {size[0]} x {size[1]}", fill=(230, 220, 200, 255), font=f)
    cv.convert("RGB").save(os.path.join(docs, "contact-sheet.png"), optimize=True)


def write_all(assets, docs):
    contact_sheet(assets, docs)
    layout_proof(assets, docs)
    knob_turns(assets, docs)
