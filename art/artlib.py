"""Pixel arithmetic shared by the art build, the proof sheets and the tests.

Everything here works on 8-bit sRGB arrays with straight (un-premultiplied)
alpha, the space in which the page multiplies its knob maps.
"""

import numpy as np


def _encode(x):
    x = np.clip(x, 0.0, 1.0)
    return np.where(x <= 0.0031308, x * 12.92, 1.055 * np.power(x, 1 / 2.4) - 0.055)


def to_srgb8(rgba):
    """Linear premultiplied float RGBA (a render) -> 8-bit sRGB RGBA, straight alpha."""
    a = np.clip(rgba[..., 3:4], 0.0, 1.0)
    rgb = np.where(a > 1e-6, rgba[..., :3] / np.maximum(a, 1e-6), 0.0)
    out = np.concatenate([_encode(rgb), a], axis=-1)
    return np.floor(out * 255 + 0.5).astype(np.uint8)


def to_srgb8_rgb(rgb):
    return np.floor(_encode(rgb) * 255 + 0.5).astype(np.uint8)


def luma(rgb):
    rgb = np.asarray(rgb, dtype=np.float64)
    return 0.2126 * rgb[..., 0] + 0.7152 * rgb[..., 1] + 0.0722 * rgb[..., 2]


def split_light(lit, base):
    """Splits a lit knob render into the colour map that turns and the light map
    that stays: light byte L = 100 x luma(lit) / luma(base colour), and the
    colour map lit x 100 / L, so that colour x L / 100 gives the render back
    at angle 0. The colour map keeps the base colour's luma and the render's
    hue (a grey light cannot tint). Outside the knob L is 100."""
    lit = np.asarray(lit)
    a = lit[..., 3]
    yl = luma(lit[..., :3])
    yb = np.maximum(luma(base), 1.0)
    L = np.clip(np.floor(100.0 * yl / yb + 0.5), 0, 255)
    L[a == 0] = 100
    safe = np.maximum(L, 1.0)[..., None]
    rgb = np.where(L[..., None] > 0, np.floor(lit[..., :3] * 100.0 / safe + 0.5), base)
    albedo = np.concatenate([np.clip(rgb, 0, 255), a[..., None]], axis=-1).astype(np.uint8)
    albedo[a == 0] = 0
    return albedo, L.astype(np.uint8)


def rotor(albedo, light, degrees):
    """The page's lit rotor: the colour map turned by `degrees` (clockwise)
    with bilinear sampling, times the fixed light map / 100; alpha turned, not
    lit; pixels whose source leaves the square are transparent."""
    A = np.asarray(albedo, dtype=np.float64)
    G = np.asarray(light, dtype=np.float64) * 0.01
    n = A.shape[0]
    c = (n - 1) / 2
    t = -degrees * np.pi / 180
    co, si = np.cos(t), np.sin(t)
    y, x = np.mgrid[0:n, 0:n].astype(np.float64)
    sx = c + (x - c) * co - (y - c) * si
    sy = c + (x - c) * si + (y - c) * co
    x0 = np.floor(sx).astype(int)
    y0 = np.floor(sy).astype(int)
    ok = (x0 >= 0) & (y0 >= 0) & (x0 < n - 1) & (y0 < n - 1)
    x0c, y0c = np.clip(x0, 0, n - 2), np.clip(y0, 0, n - 2)
    fx, fy = (sx - x0)[..., None], (sy - y0)[..., None]
    p = (A[y0c, x0c] * (1 - fx) * (1 - fy) + A[y0c, x0c + 1] * fx * (1 - fy)
         + A[y0c + 1, x0c] * (1 - fx) * fy + A[y0c + 1, x0c + 1] * fx * fy)
    out = np.empty_like(p)
    out[..., :3] = p[..., :3] * G[..., None]
    out[..., 3] = p[..., 3]
    out[~ok] = 0
    return np.clip(np.floor(out + 0.5), 0, 255).astype(np.uint8)


def mirror_axis(rgba, rows, step=3):
    """The mirror axis of a band of image rows, found the way the page's
    alignment overlay finds it: the half-integer x, a / 2 for a from
    round(0.8 w) to round(1.2 w), that minimises the mean absolute luminance
    difference (0.3 R + 0.59 G + 0.11 B) of mirrored pixel pairs, sampling
    every third column out to the nearer edge less 2. Returns (axis, score)."""
    img = np.asarray(rgba, dtype=np.float64)
    h, w = img.shape[:2]
    r0, r1 = rows
    rstep = max(1, round((r1 - r0 + 1) / 120))
    band = img[r0:r1 + 1:rstep]
    Y = 0.3 * band[..., 0] + 0.59 * band[..., 1] + 0.11 * band[..., 2]
    best = (None, np.inf)
    for a in range(round(0.8 * w), round(1.2 * w) + 1):
        # pixel i mirrors to a - 1 - i about the line x = a / 2
        reach = min(a // 2, w - (a + 1) // 2) - 2
        if reach <= 0:
            continue
        k = np.arange(0, reach, step)
        left = (a - 1) // 2 - k
        right = a - 1 - left
        d = np.abs(Y[:, left] - Y[:, right]).mean()
        if d < best[1]:
            best = (a / 2, d)
    return best
