#!/usr/bin/env python3
"""Checks the committed art against what the page expects of it: every file's
format, pixel size and alpha; the knob light maps' encoding (8-bit grey, and
colour map x light / 100 at angle 0 gives back the lit render); the crest
band's mirror axis; art.json. Reads only committed files."""

import json
import os
import sys
import unittest

import numpy as np
from PIL import Image

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "art"))
import artlib  # noqa: E402

ASSETS = os.path.join(ROOT, "Ambrel", "ui", "assets")
DOCS = os.path.join(ROOT, "docs", "art")

# file, format, size, alpha ("cutout": transparent corners / surround, "opaque")
FILES = [
    ("chassis.webp", "WEBP", (1536, 1024), "cutout"),
    ("drawer.webp", "WEBP", (2019, 448), "cutout"),
    ("crest-logo.webp", "WEBP", (750, 296), "cutout"),
    ("knob-albedo.webp", "WEBP", (400, 400), "cutout"),
    ("knobs-albedo.webp", "WEBP", (260, 260), "cutout"),
    ("lever.webp", "WEBP", (120, 254), "cutout"),
    ("on-off.webp", "WEBP", (54, 94), "opaque"),
    ("ball.webp", "WEBP", (120, 120), "cutout"),
    ("thumb.webp", "WEBP", (200, 113), "cutout"),
    ("rail.webp", "WEBP", (1497, 187), "cutout"),
    ("button.webp", "WEBP", (300, 305), "cutout"),
]
LIGHT = [("knob", 400, 0.9853), ("knobs", 260, 0.9786)]


def rgba(name):
    return np.asarray(Image.open(os.path.join(ASSETS, name)).convert("RGBA"))


class Files(unittest.TestCase):
    def test_format_size_alpha(self):
        for name, fmt, size, alpha in FILES:
            with self.subTest(name):
                im = Image.open(os.path.join(ASSETS, name))
                self.assertEqual(im.format, fmt)
                self.assertEqual(im.size, size)
                self.assertEqual(im.mode, "RGBA", "WebP must carry an alpha channel")
                a = np.asarray(im)[..., 3]
                if alpha == "opaque":
                    # solid glass with a soft outermost pixel
                    self.assertEqual(a[1:-1, 1:-1].min(), 255)
                    self.assertLess(a[0].max(), 255)
                else:
                    # transparent corners, a solid subject
                    for c in (a[0, 0], a[0, -1], a[-1, 0], a[-1, -1]):
                        self.assertEqual(c, 0)
                    self.assertGreater((a == 255).mean(), 0.1)

    def test_light_maps_are_8bit_grey_png(self):
        for base, n, _ in LIGHT:
            with self.subTest(base):
                im = Image.open(os.path.join(ASSETS, base + "-light.png"))
                self.assertEqual(im.format, "PNG")
                self.assertEqual(im.mode, "L")
                self.assertEqual(im.size, (n, n))

    def test_colour_times_light_gives_the_lit_render(self):
        for base, n, frac in LIGHT:
            with self.subTest(base):
                albedo = rgba(base + "-albedo.webp")
                light = np.asarray(Image.open(os.path.join(ASSETS, base + "-light.png")))
                lit = np.asarray(Image.open(os.path.join(DOCS, base + "-lit.png")).convert("RGBA"))
                self.assertEqual(lit.shape, (n, n, 4))
                out = artlib.rotor(albedo, light, 0).astype(int)
                inside = lit[..., 3] == 255
                self.assertGreater(inside.sum(), 0.6 * np.pi * (frac * n / 2) ** 2)
                err = np.abs(out[..., :3] - lit[..., :3].astype(int))[inside]
                self.assertLess(err.mean(), 1.5)
                self.assertLessEqual(np.percentile(err, 99.5), 4)
                self.assertTrue((np.abs(out[..., 3] - lit[..., 3].astype(int)) <= 1).all())
                # not a trivial split: the light map really carries the lighting
                g = light[inside].astype(int)
                self.assertGreater(g.max() - g.min(), 60)
                # outside the knob the gain is neutral
                self.assertTrue((light[lit[..., 3] == 0] == 100).all())

    def test_knob_body_spans_its_fraction(self):
        for base, n, frac in LIGHT:
            with self.subTest(base):
                a = rgba(base + "-albedo.webp")[..., 3]
                row = a[n // 2]
                cols = np.nonzero(row > 127)[0]
                span = cols[-1] - cols[0] + 1
                self.assertLessEqual(abs(span - frac * n), 3, span)

    def test_crest_band_mirror_axis(self):
        axis, _ = artlib.mirror_axis(rgba("chassis.webp"), (120, 230))
        self.assertLessEqual(abs(axis - 823), 1.0, axis)

    def test_power_window_matches_the_unlit_glass(self):
        meta = json.load(open(os.path.join(ASSETS, "art.json")))
        r = meta["on-off"]
        self.assertEqual((r["x"], r["y"], r["w"], r["h"]), (412, 668, 54, 94))
        body = rgba("chassis.webp")[r["y"]:r["y"] + r["h"], r["x"]:r["x"] + r["w"], :3].astype(int)
        glass = rgba("on-off.webp")[..., :3].astype(int)
        # lit window brighter than the unlit glass, same place (edges line up)
        self.assertGreater(artlib.luma(body).mean(), artlib.luma(glass).mean() + 25)
        self.assertEqual(meta["logo"], {"w": 187.5, "h": 74.0, "pad": 6})


class MirrorAxis(unittest.TestCase):
    """The axis finder itself, on images with a known axis."""

    def test_known_axes(self):
        rng = np.random.default_rng(7)
        for axis in (700.0, 700.5, 823.0, 823.5):
            with self.subTest(axis):
                w = 1536
                half = rng.integers(0, 255, (20, w, 3))
                img = np.zeros((20, w, 4), dtype=np.uint8)
                img[..., 3] = 255
                a = int(axis * 2)
                for i in range(w):
                    j = a - 1 - i
                    src = min(i, j) if 0 <= j < w else i
                    img[:, i, :3] = half[:, src]
                found, score = artlib.mirror_axis(img, (0, 19))
                self.assertEqual(found, axis)
                self.assertLess(score, 1e-9)


if __name__ == "__main__":
    unittest.main(verbosity=2)
