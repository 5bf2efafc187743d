#!/usr/bin/env python3
"""Renders every piece of the Ambrel art with Blender (art/scene.py) and turns
the renders into the files the page loads, plus the proof sheets in docs/art.

    art/build.py                 render everything, then write the files
    art/build.py --post          only rebuild the files from the last renders
    art/build.py --only knob     render one piece (then rebuild the files)
    art/build.py --quick         a fast low-sample pass for looking at changes

Renders land in build/art/raw as .npz (linear, premultiplied RGBA and the base
colour); everything after that is plain numpy and Pillow, deterministic.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import artlib  # noqa: E402

RAW = os.path.join(ROOT, "build", "art", "raw")
ASSETS = os.path.join(ROOT, "Ambrel", "ui", "assets")
DOCS = os.path.join(ROOT, "docs", "art")

# piece -> samples of the final render
SAMPLES = {
    "chassis": 96, "chassis-unlit": 96, "drawer": 64, "knob": 256, "knobs": 256, "lever": 128,
    "ball": 128, "thumb": 128, "button": 128, "rail": 64, "crest-logo": 96,
}

# The power window: the part of the body art that the unlit glass replaces.
ON_OFF = {"x": 412, "y": 668, "w": 54, "h": 94}
LOGO = {"w": 187.5, "h": 74.0, "pad": 6}

# file -> (piece, format, size)
FILES = {
    "chassis.webp": ("chassis", "webp", (1536, 1024)),
    "drawer.webp": ("drawer", "webp", (2019, 448)),
    "crest-logo.webp": ("crest-logo", "webp", (750, 296)),
    "knob-albedo.webp": ("knob", "webp-lossless", (400, 400)),
    "knob-light.png": ("knob", "light", (400, 400)),
    "knobs-albedo.webp": ("knobs", "webp-lossless", (260, 260)),
    "knobs-light.png": ("knobs", "light", (260, 260)),
    "lever.webp": ("lever", "webp", (120, 254)),
    "on-off.webp": ("chassis-unlit", "webp", (54, 94)),
    "ball.webp": ("ball", "webp", (120, 120)),
    "thumb.webp": ("thumb", "webp", (200, 113)),
    "rail.webp": ("rail", "webp", (1497, 187)),
    "button.webp": ("button", "webp", (300, 305)),
}


def font_ttf():
    """The logo's lettering: Josefin Sans 700 from the pinned npm package,
    unpacked from WOFF2 to TrueType for Blender."""
    src = os.path.join(ROOT, "node_modules", "@fontsource", "josefin-sans", "files",
                       "josefin-sans-latin-700-normal.woff2")
    if not os.path.exists(src):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=ROOT, check=True)
    dst = os.path.join(ROOT, "build", "art", "josefin-sans-700.ttf")
    if not os.path.exists(dst):
        from fontTools.ttLib import TTFont
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        f = TTFont(src)
        f.flavor = None
        f.save(dst)
    return dst


def render(name, samples):
    piece, variant, border = name, "", ""
    if name == "chassis-unlit":
        piece, variant = "chassis", "unlit"
        x, y, w, h = ON_OFF["x"], ON_OFF["y"], ON_OFF["w"], ON_OFF["h"]
        border = f"{x - 8},{y - 8},{x + w + 8},{y + h + 8}"
    cmd = ["blender", "-b", "--factory-startup", "-noaudio", "-t", "4", "-P", os.path.join(HERE, "scene.py"),
           "--", "--piece", piece, "--samples", str(samples), "--out", RAW]
    if variant:
        cmd += ["--variant", variant]
    if border:
        cmd += ["--border", border]
    if piece == "crest-logo":
        cmd += ["--font", font_ttf()]
    t0 = time.time()
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0 or not os.path.exists(os.path.join(RAW, name + ".npz")):
        sys.stdout.write(r.stdout[-4000:])
        raise SystemExit(f"render of {name} failed")
    dt = time.time() - t0
    print(f"  {name:14s} {samples:4d} samples  {dt:6.1f} s", flush=True)
    return dt


def load(name):
    d = np.load(os.path.join(RAW, name + ".npz"))
    return d["rgba"], d["base"]


def save_webp(img, path, lossless=False):
    a = np.asarray(img).copy()
    a[a[..., 3] == 0, :3] = 0
    img = Image.fromarray(a, "RGBA")
    if lossless:
        img.save(path, "WEBP", lossless=True, quality=100, method=6, exact=True)
    else:
        img.save(path, "WEBP", quality=92, alpha_quality=100, method=6)


def post():
    os.makedirs(ASSETS, exist_ok=True)
    os.makedirs(DOCS, exist_ok=True)
    out = {}
    for fname, (piece, fmt, size) in FILES.items():
        rgba, base = load(piece)
        lit = artlib.to_srgb8(rgba)
        if piece == "chassis-unlit":
            x, y, w, h = ON_OFF["x"], ON_OFF["y"], ON_OFF["w"], ON_OFF["h"]
            lit = lit[y:y + h, x:x + w].copy()
            # a soft outermost pixel, so the glass blends into the bezel when it fades in
            lit[[0, -1], :, 3] = 160
            lit[:, [0, -1], 3] = 160
        if fmt == "light" or fmt == "webp-lossless":
            albedo, light = artlib.split_light(lit, artlib.to_srgb8_rgb(base))
            if fmt == "light":
                Image.fromarray(light, "L").save(os.path.join(ASSETS, fname), optimize=True)
                Image.fromarray(lit, "RGBA").save(os.path.join(DOCS, piece + "-lit.png"), optimize=True)
            else:
                save_webp(albedo, os.path.join(ASSETS, fname), lossless=True)
        else:
            save_webp(lit, os.path.join(ASSETS, fname))
        assert (lit.shape[1], lit.shape[0]) == size, (fname, lit.shape)
        out[fname] = size
    with open(os.path.join(ASSETS, "art.json"), "w") as f:
        json.dump({"on-off": ON_OFF, "logo": LOGO}, f, indent=2)
        f.write("\n")
    import proofs
    proofs.write_all(ASSETS, DOCS)
    print("files written to", os.path.relpath(ASSETS, ROOT), "and", os.path.relpath(DOCS, ROOT))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--post", action="store_true", help="only rebuild the files from the last renders")
    ap.add_argument("--only", action="append", default=[], help="render only this piece (repeatable)")
    ap.add_argument("--quick", action="store_true", help="eighth of the samples, for looking at changes")
    opt = ap.parse_args()
    if not opt.post:
        names = opt.only or list(SAMPLES)
        os.makedirs(RAW, exist_ok=True)
        total = 0.0
        print("rendering with Blender (Cycles, CPU, 4 threads):", flush=True)
        for n in names:
            s = SAMPLES[n] // 8 if opt.quick else SAMPLES[n]
            total += render(n, max(8, s))
        print(f"  total {total:.0f} s", flush=True)
    shutil.rmtree(os.path.join(RAW, "tmp"), ignore_errors=True)
    post()


if __name__ == "__main__":
    main()
