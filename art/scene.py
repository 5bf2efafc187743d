# Builds one piece of the Ambrel hardware procedurally in Blender and renders it
# with Cycles on the CPU. Run through art/make-art, or by hand:
#
#   blender -b --factory-startup -noaudio -t 4 -P art/scene.py -- \
#       --piece knob --samples 32 --out build/art/raw
#
# Every piece is built in image pixels: one Blender unit is one pixel of the
# finished file, x to the right, image rows downwards (world y = -row), z up
# towards the camera. The camera is orthographic and looks straight down, so a
# point (u, v, z) lands on pixel (u, v) whatever its height.
#
# Output per piece: <out>/<piece>.npz with "rgba" (linear, premultiplied, rows
# top-down) and "base" (the material's base colour from the "base" AOV).

import argparse
import math
import os
import sys

import bpy
import numpy as np
from mathutils import Vector

PIECES = {}


def piece(name, w, h):
    def reg(fn):
        PIECES[name] = (fn, w, h)
        return fn
    return reg


# ----------------------------------------------------------------------------
# Scene, camera, lights
# ----------------------------------------------------------------------------

def reset(w, h, samples, seed):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    sc = bpy.context.scene
    sc.render.engine = "CYCLES"
    sc.cycles.device = "CPU"
    sc.cycles.samples = samples
    sc.cycles.use_adaptive_sampling = False
    sc.cycles.use_denoising = False
    sc.cycles.seed = seed
    sc.cycles.max_bounces = 8
    sc.cycles.glossy_bounces = 4
    sc.cycles.transparent_max_bounces = 8
    sc.cycles.sample_clamp_indirect = 4.0
    sc.cycles.filter_width = 1.2
    sc.render.threads_mode = "FIXED"
    sc.render.threads = 4
    sc.render.resolution_x = w
    sc.render.resolution_y = h
    sc.render.resolution_percentage = 100
    sc.render.film_transparent = True
    sc.view_settings.view_transform = "Standard"
    sc.view_settings.look = "None"
    sc.view_settings.exposure = 0
    sc.view_settings.gamma = 1
    sc.frame_current = 1

    cam_data = bpy.data.cameras.new("cam")
    cam_data.type = "ORTHO"
    cam_data.ortho_scale = max(w, h)
    cam_data.clip_start = 1
    cam_data.clip_end = 10000
    cam = bpy.data.objects.new("cam", cam_data)
    cam.location = (w / 2, -h / 2, 3000)
    sc.collection.objects.link(cam)
    sc.camera = cam

    vl = sc.view_layers[0]
    aov = vl.aovs.add()
    aov.name = "base"
    aov.type = "COLOR"
    return sc


def new_world(strength=1.0):
    """Studio environment for reflections: dark floor, warm-grey sky that is
    brighter towards the upper left (the key side)."""
    w = bpy.data.worlds.new("studio")
    bpy.context.scene.world = w
    w.use_nodes = True
    nt = w.node_tree
    nt.nodes.clear()
    out = nt.nodes.new("ShaderNodeOutputWorld")
    bg = nt.nodes.new("ShaderNodeBackground")
    tc = nt.nodes.new("ShaderNodeTexCoord")
    dot = nt.nodes.new("ShaderNodeVectorMath")
    dot.operation = "DOT_PRODUCT"
    dot.inputs[1].default_value = Vector((-0.55, 0.55, 0.63)).normalized()
    ramp = nt.nodes.new("ShaderNodeValToRGB")
    cr = ramp.color_ramp
    cr.elements[0].position = 0.0
    cr.elements[0].color = (0.004, 0.004, 0.004, 1)
    cr.elements[1].position = 1.0
    cr.elements[1].color = (0.55, 0.5, 0.44, 1)
    mid = cr.elements.new(0.55)
    mid.color = (0.06, 0.058, 0.055, 1)
    mr = nt.nodes.new("ShaderNodeMapRange")
    mr.inputs[1].default_value = -1
    mr.inputs[2].default_value = 1
    nt.links.new(tc.outputs["Generated"], dot.inputs[0])
    nt.links.new(dot.outputs["Value"], mr.inputs[0])
    nt.links.new(mr.outputs[0], ramp.inputs[0])
    nt.links.new(ramp.outputs[0], bg.inputs[0])
    bg.inputs[1].default_value = strength
    # The camera sees transparency; only reflections see the studio.
    lp = nt.nodes.new("ShaderNodeLightPath")
    mix = nt.nodes.new("ShaderNodeMixShader")
    black = nt.nodes.new("ShaderNodeBackground")
    black.inputs[0].default_value = (0, 0, 0, 1)
    nt.links.new(lp.outputs["Is Camera Ray"], mix.inputs[0])
    nt.links.new(bg.outputs[0], mix.inputs[1])
    nt.links.new(black.outputs[0], mix.inputs[2])
    nt.links.new(mix.outputs[0], out.inputs[0])


def hide_from(obj, camera=True, diffuse=False, shadow=True, glossy=False):
    obj.visible_camera = not camera
    obj.visible_diffuse = not diffuse
    obj.visible_shadow = not shadow
    obj.visible_glossy = not glossy
    obj.visible_transmission = True


def sun(direction, strength, angle_deg, color=(1.0, 0.96, 0.9)):
    d = bpy.data.lights.new("sun", "SUN")
    d.energy = strength
    d.angle = math.radians(angle_deg)
    d.color = color
    o = bpy.data.objects.new("sun", d)
    v = Vector(direction).normalized()
    o.rotation_euler = v.to_track_quat("Z", "Y").to_euler()
    bpy.context.scene.collection.objects.link(o)
    return o


def emissive_panel(name, center, size, normal, strength, color=(1, 1, 1), gradient=None):
    """A softbox that only reflections see. gradient: (axis, lo, hi) brightness
    ramp across the panel in its local x (0) or y (1)."""
    me = bpy.data.meshes.new(name)
    sx, sy = size[0] / 2, size[1] / 2
    me.from_pydata([(-sx, -sy, 0), (sx, -sy, 0), (sx, sy, 0), (-sx, sy, 0)], [], [(0, 1, 2, 3)])
    o = bpy.data.objects.new(name, me)
    o.location = center
    o.rotation_euler = Vector(normal).normalized().to_track_quat("Z", "Y").to_euler()
    bpy.context.scene.collection.objects.link(o)
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    nt = m.node_tree
    nt.nodes.clear()
    out = nt.nodes.new("ShaderNodeOutputMaterial")
    em = nt.nodes.new("ShaderNodeEmission")
    em.inputs[0].default_value = (*color, 1)
    em.inputs[1].default_value = strength
    if gradient:
        axis, lo, hi = gradient
        tc = nt.nodes.new("ShaderNodeTexCoord")
        sep = nt.nodes.new("ShaderNodeSeparateXYZ")
        mr = nt.nodes.new("ShaderNodeMapRange")
        mr.inputs[3].default_value = lo * strength
        mr.inputs[4].default_value = hi * strength
        nt.links.new(tc.outputs["Generated"], sep.inputs[0])
        nt.links.new(sep.outputs[axis], mr.inputs[0])
        nt.links.new(mr.outputs[0], em.inputs[1])
    nt.links.new(em.outputs[0], out.inputs[0])
    me.materials.append(m)
    hide_from(o, camera=True, diffuse=False, shadow=True, glossy=False)
    return o


def studio(cx, cy, span, key=2.6, fill=0.5, panel=1.0, sun_angle=9.0):
    """The one light rig of every piece: a warm key from the upper left (soft
    shadows to the lower right), an overhead softbox whose brightness falls from
    the upper left, and side panels for the bevels and flutes to catch."""
    new_world(0.35)
    sun((-0.62, 0.62, 0.92), key, sun_angle)
    sun((0.2, -0.1, 1.0), fill, 30, color=(0.9, 0.94, 1.0))
    s = span
    # overhead softbox: seen by every flat top surface
    emissive_panel("over", (cx, cy, s * 1.1), (s * 2.6, s * 2.6), (0, 0, -1), panel,
                   color=(1.0, 0.97, 0.92), gradient=(0, 0.08, 0.55))
    # strip light on the upper left, a dimmer one on the right
    emissive_panel("left", (cx - s * 1.2, cy + s * 0.5, s * 0.5), (s * 1.2, s * 3), (1, -0.3, 0.2), panel * 3.2,
                   color=(1.0, 0.95, 0.86))
    emissive_panel("top", (cx, cy + s * 1.3, s * 0.45), (s * 3, s * 0.8), (0, -1, 0.25), panel * 1.4,
                   color=(1.0, 0.97, 0.93))
    emissive_panel("right", (cx + s * 1.3, cy - s * 0.2, s * 0.4), (s * 0.6, s * 2.5), (-1, 0.1, 0.2), panel * 0.5,
                   color=(0.85, 0.9, 1.0))


def shadow_catcher(cx, cy, w, h, z=0.0):
    me = bpy.data.meshes.new("catcher")
    me.from_pydata([(cx - w, cy - h, z), (cx + w, cy - h, z), (cx + w, cy + h, z), (cx - w, cy + h, z)], [],
                   [(0, 1, 2, 3)])
    o = bpy.data.objects.new("catcher", me)
    bpy.context.scene.collection.objects.link(o)
    o.is_shadow_catcher = True
    o.visible_glossy = False
    m = principled("catcher", (0.2, 0.2, 0.2))
    me.materials.append(m)
    return o


# ----------------------------------------------------------------------------
# Materials
# ----------------------------------------------------------------------------

class Mat:
    """Small helper around a node tree with a Principled BSDF and the base
    colour written to the "base" AOV."""

    def __init__(self, name):
        self.m = bpy.data.materials.new(name)
        self.m.use_nodes = True
        self.nt = self.m.node_tree
        self.nt.nodes.clear()
        self.out = self.node("ShaderNodeOutputMaterial")
        self.bsdf = self.node("ShaderNodeBsdfPrincipled")
        self.link(self.bsdf.outputs[0], self.out.inputs[0])
        self.aov = self.node("ShaderNodeOutputAOV")
        self.aov.name = "base"
        self.base_socket = None

    def node(self, kind, **kw):
        n = self.nt.nodes.new(kind)
        for k, v in kw.items():
            setattr(n, k, v)
        return n

    def link(self, a, b):
        self.nt.links.new(a, b)

    def set(self, **inputs):
        for k, v in inputs.items():
            name = k.replace("_", " ").title().replace("Ior", "IOR")
            self.bsdf.inputs[name].default_value = v
        return self

    def base(self, value):
        """value: an RGB tuple or an output socket."""
        if isinstance(value, tuple):
            rgb = self.node("ShaderNodeRGB")
            rgb.outputs[0].default_value = (*value, 1)
            value = rgb.outputs[0]
        self.link(value, self.bsdf.inputs["Base Color"])
        self.link(value, self.aov.inputs["Color"])
        self.base_socket = value
        return self

    def coords(self, kind="Object", scale=(1, 1, 1), offset=(0, 0, 0)):
        tc = self.node("ShaderNodeTexCoord")
        mp = self.node("ShaderNodeMapping")
        mp.inputs["Location"].default_value = offset
        mp.inputs["Scale"].default_value = scale
        self.link(tc.outputs[kind], mp.inputs[0])
        return mp.outputs[0]

    def noise(self, vec, scale, detail=4.0, rough=0.55, distortion=0.0):
        n = self.node("ShaderNodeTexNoise")
        n.inputs["Scale"].default_value = scale
        n.inputs["Detail"].default_value = detail
        n.inputs["Roughness"].default_value = rough
        n.inputs["Distortion"].default_value = distortion
        self.link(vec, n.inputs["Vector"])
        return n.outputs["Fac"]

    def math(self, op, a, b=None, clamp=False):
        n = self.node("ShaderNodeMath", operation=op)
        n.use_clamp = clamp
        for i, v in enumerate((a, b)):
            if v is None:
                continue
            if isinstance(v, (int, float)):
                n.inputs[i].default_value = v
            else:
                self.link(v, n.inputs[i])
        return n.outputs[0]

    def ramp(self, fac, stops):
        r = self.node("ShaderNodeValToRGB")
        cr = r.color_ramp
        cr.interpolation = "B_SPLINE" if len(stops) > 2 else "LINEAR"
        cr.elements[0].position, c0 = stops[0]
        cr.elements[0].color = (*c0, 1)
        cr.elements[1].position, c1 = stops[-1]
        cr.elements[1].color = (*c1, 1)
        for p, c in stops[1:-1]:
            e = cr.elements.new(p)
            e.color = (*c, 1)
        self.link(fac, r.inputs[0])
        return r.outputs[0]

    def bump(self, height, strength, distance=1.0, normal=None):
        b = self.node("ShaderNodeBump")
        b.inputs["Strength"].default_value = strength
        b.inputs["Distance"].default_value = distance
        self.link(height, b.inputs["Height"])
        if normal is not None:
            self.link(normal, b.inputs["Normal"])
        return b.outputs[0]

    def normal(self, socket, coat=False):
        self.link(socket, self.bsdf.inputs["Normal"])
        if coat:
            self.link(socket, self.bsdf.inputs["Clearcoat Normal"])
        return self


def principled(name, color, **kw):
    m = Mat(name).base(tuple(color))
    m.set(**kw)
    return m.m


def mat_brushed(name, color, vary=0.08, metallic=0.7, rough=0.32, streak=220.0, vertical=False, coat=0.0):
    """Linear brushing: noise stretched along the stroke for colour, roughness
    and a fine bump."""
    m = Mat(name)
    sc = (streak, 0.6, 1.0) if vertical else (0.6, streak, 1.0)
    v = m.coords("Object", scale=(1 / 1000 * sc[0], 1 / 1000 * sc[1], 1 / 1000))
    n1 = m.noise(v, 4.0, detail=10, rough=0.62)
    n2 = m.noise(m.coords("Object", scale=(0.02, 0.02, 0.02)), 1.0, detail=3, rough=0.5)
    f = m.math("ADD", m.math("MULTIPLY", n1, 0.7), m.math("MULTIPLY", n2, 0.3))
    lo = tuple(c * (1 - vary) for c in color)
    hi = tuple(min(1.0, c * (1 + vary)) for c in color)
    m.base(m.ramp(f, [(0.3, lo), (0.7, hi)]))
    m.set(metallic=metallic, roughness=rough, clearcoat=coat, clearcoat_roughness=0.06)
    rmap = m.node("ShaderNodeMapRange")
    rmap.inputs[3].default_value = rough * 0.8
    rmap.inputs[4].default_value = rough * 1.2
    m.link(n1, rmap.inputs[0])
    m.link(rmap.outputs[0], m.bsdf.inputs["Roughness"])
    m.normal(m.bump(n1, 0.06, 1.0))
    return m.m


def mat_enamel(name, color, rough=0.45, coat=1.0, vary=0.04, peel=0.015):
    """Stove enamel: dielectric base, clear glossy coat with a faint orange peel."""
    m = Mat(name)
    v = m.coords("Object", scale=(0.004, 0.004, 0.004))
    n = m.noise(v, 3.0, detail=6, rough=0.6)
    lo = tuple(c * (1 - vary) for c in color)
    hi = tuple(min(1.0, c * (1 + vary)) for c in color)
    m.base(m.ramp(n, [(0.3, lo), (0.7, hi)]))
    m.set(roughness=rough, clearcoat=coat, clearcoat_roughness=0.05, specular=0.4)
    peel_n = m.noise(m.coords("Object", scale=(0.12, 0.12, 0.12)), 1.0, detail=2, rough=0.5)
    b = m.bump(peel_n, peel, 1.0)
    m.link(b, m.bsdf.inputs["Clearcoat Normal"])
    return m.m


def mat_leather(name, color):
    """Black grained leather for the side cheek."""
    m = Mat(name)
    v = m.coords("Object", scale=(0.35, 0.35, 0.35))
    cells = m.node("ShaderNodeTexVoronoi", feature="DISTANCE_TO_EDGE")
    cells.inputs["Scale"].default_value = 1.0
    m.link(v, cells.inputs["Vector"])
    grain = m.math("POWER", m.math("MINIMUM", m.math("MULTIPLY", cells.outputs["Distance"], 6.0), 1.0), 0.5)
    m.base(m.ramp(grain, [(0.0, tuple(c * 0.6 for c in color)), (1.0, color)]))
    m.set(roughness=0.75, specular=0.12)
    m.normal(m.bump(grain, 0.25, 1.0))
    return m.m


def mat_metal(name, color, rough=0.2, vary=0.05, bump=0.02, aniso=0.0, radial=False):
    m = Mat(name)
    v = m.coords("Object", scale=(0.01, 0.01, 0.01))
    n = m.noise(v, 2.0, detail=8, rough=0.6)
    lo = tuple(c * (1 - vary) for c in color)
    hi = tuple(min(1.0, c * (1 + vary)) for c in color)
    m.base(m.ramp(n, [(0.3, lo), (0.7, hi)]))
    m.set(metallic=1.0, roughness=rough, anisotropic=aniso)
    if radial:
        t = m.node("ShaderNodeTangent", direction_type="RADIAL", axis="Z")
        m.link(t.outputs[0], m.bsdf.inputs["Tangent"])
    if bump:
        fine = m.noise(m.coords("Object", scale=(0.3, 0.3, 0.3)), 1.0, detail=3, rough=0.5)
        m.normal(m.bump(fine, bump, 1.0))
    return m.m


def mat_spun(name, color, rough=0.22, ring_scale=1.0, center=(0, 0)):
    """Spun (lathe-turned) metal: fine concentric grooves and a radial
    anisotropic highlight. center is the object's axis in world xy."""
    m = Mat(name)
    tc = m.node("ShaderNodeTexCoord")
    # distance from the object's origin in xy
    sep = m.node("ShaderNodeSeparateXYZ")
    m.link(tc.outputs["Object"], sep.inputs[0])
    x2 = m.math("MULTIPLY", sep.outputs[0], sep.outputs[0])
    y2 = m.math("MULTIPLY", sep.outputs[1], sep.outputs[1])
    r = m.math("SQRT", m.math("ADD", x2, y2))
    rings = m.math("SINE", m.math("MULTIPLY", r, 2.2 * ring_scale))
    grain = m.noise(m.coords("Object", scale=(0.05, 0.05, 0.05)), 1.0, detail=6, rough=0.6)
    h = m.math("ADD", m.math("MULTIPLY", rings, 0.5), m.math("MULTIPLY", grain, 0.6))
    lo = tuple(c * 0.93 for c in color)
    hi = tuple(min(1.0, c * 1.05) for c in color)
    m.base(m.ramp(grain, [(0.35, lo), (0.65, hi)]))
    m.set(metallic=1.0, roughness=rough, anisotropic=0.75)
    t = m.node("ShaderNodeTangent", direction_type="RADIAL", axis="Z")
    m.link(t.outputs[0], m.bsdf.inputs["Tangent"])
    m.normal(m.bump(h, 0.035, 1.0))
    return m.m


def mat_marble(name, seed=0.0):
    """Deep green marble: layered noise for the cloudy body, a distorted wave
    field for the veins, fine speckle on top; polished under a clear coat."""
    m = Mat(name)
    v = m.coords("Object", scale=(0.004, 0.004, 0.004), offset=(seed, seed * 0.7, 0))
    warp = m.node("ShaderNodeTexNoise")
    warp.inputs["Scale"].default_value = 1.6
    warp.inputs["Detail"].default_value = 8
    warp.inputs["Roughness"].default_value = 0.6
    m.link(v, warp.inputs["Vector"])
    vmix = m.node("ShaderNodeMix", data_type="VECTOR")
    vmix.inputs["Factor"].default_value = 0.55
    m.link(v, vmix.inputs[4])
    m.link(warp.outputs["Color"], vmix.inputs[5])
    wv = m.node("ShaderNodeTexWave", wave_type="BANDS", bands_direction="DIAGONAL", wave_profile="SIN")
    wv.inputs["Scale"].default_value = 2.2
    wv.inputs["Distortion"].default_value = 9.0
    wv.inputs["Detail"].default_value = 9.0
    wv.inputs["Detail Scale"].default_value = 1.8
    wv.inputs["Detail Roughness"].default_value = 0.62
    m.link(vmix.outputs[1], wv.inputs["Vector"])
    veins = m.math("ABSOLUTE", m.math("SUBTRACT", wv.outputs["Fac"], 0.5))
    veins = m.math("SUBTRACT", 1.0, m.math("MULTIPLY", veins, 9.0), clamp=True)  # 1 on a vein
    veins = m.math("MULTIPLY", m.math("POWER", veins, 2.0), 0.75)
    fine_v = m.node("ShaderNodeTexWave", wave_type="BANDS", bands_direction="Y", wave_profile="SIN")
    fine_v.inputs["Scale"].default_value = 5.5
    fine_v.inputs["Distortion"].default_value = 14.0
    fine_v.inputs["Detail"].default_value = 10.0
    fine_v.inputs["Detail Roughness"].default_value = 0.66
    m.link(vmix.outputs[1], fine_v.inputs["Vector"])
    fine = m.math("ABSOLUTE", m.math("SUBTRACT", fine_v.outputs["Fac"], 0.5))
    fine = m.math("SUBTRACT", 1.0, m.math("MULTIPLY", fine, 22.0), clamp=True)
    cloud = m.noise(m.coords("Object", scale=(0.006, 0.006, 0.006), offset=(seed * 3, 0, 0)), 2.0, detail=10,
                    rough=0.68)
    speck = m.noise(m.coords("Object", scale=(0.5, 0.5, 0.5)), 1.0, detail=2, rough=0.5)
    body = m.ramp(cloud, [(0.25, (0.003, 0.014, 0.008)), (0.5, (0.008, 0.03, 0.017)),
                          (0.62, (0.016, 0.05, 0.03)), (0.78, (0.004, 0.018, 0.01))])
    c = m.node("ShaderNodeMix", data_type="RGBA", blend_type="MIX")
    m.link(fine, c.inputs["Factor"])
    m.link(body, c.inputs[6])
    c.inputs[7].default_value = (0.09, 0.15, 0.11, 1)
    fine_fac = c.inputs["Factor"]
    c2 = m.node("ShaderNodeMix", data_type="RGBA", blend_type="MIX")
    m.link(veins, c2.inputs["Factor"])
    m.link(c.outputs[2], c2.inputs[6])
    c2.inputs[7].default_value = (0.36, 0.44, 0.36, 1)
    c3 = m.node("ShaderNodeMix", data_type="RGBA", blend_type="MULTIPLY")
    c3.inputs["Factor"].default_value = 0.25
    m.link(c2.outputs[2], c3.inputs[6])
    m.link(m.ramp(speck, [(0.3, (0.7, 0.7, 0.7)), (0.7, (1.0, 1.0, 1.0))]), c3.inputs[7])
    m.base(c3.outputs[2])
    # fine vein strength scaled down: mostly hairlines
    fine_scale = m.math("MULTIPLY", fine, 0.5)
    m.link(fine_scale, fine_fac)
    m.set(roughness=0.28, clearcoat=1.0, clearcoat_roughness=0.03, specular=0.45)
    return m.m


def mat_glow(name, color, strength, glass=(0.05, 0.012, 0.01)):
    m = Mat(name)
    tc = m.node("ShaderNodeTexCoord")
    grad = m.node("ShaderNodeTexGradient", gradient_type="SPHERICAL")
    mp = m.node("ShaderNodeMapping")
    mp.inputs["Scale"].default_value = (2.0, 2.0, 1.0)
    mp.inputs["Location"].default_value = (-1.0, -1.0, 0.0)
    m.link(tc.outputs["Generated"], mp.inputs[0])
    m.link(mp.outputs[0], grad.inputs[0])
    col = m.ramp(grad.outputs["Fac"], [(0.0, (0.45, 0.02, 0.015)), (0.55, color), (1.0, (1.0, 0.55, 0.25))])
    m.base(glass)
    m.link(col, m.bsdf.inputs["Emission"])
    m.bsdf.inputs["Emission Strength"].default_value = strength
    m.set(roughness=0.12, specular=0.5, clearcoat=1.0, clearcoat_roughness=0.02)
    return m.m


# ----------------------------------------------------------------------------
# Geometry (image pixels: u right, v down)
# ----------------------------------------------------------------------------

def rrect(cx, cy, w, h, r, n=10, rt=None, rb=None):
    """Rounded rectangle, optionally with separate top and bottom corner radii."""
    rt = r if rt is None else rt
    rb = r if rb is None else rb
    x0, x1, y0, y1 = cx - w / 2, cx + w / 2, cy - h / 2, cy + h / 2
    pts = []
    corners = [(x1 - rb, y1 - rb, rb, 0), (x0 + rb, y1 - rb, rb, 90), (x0 + rt, y0 + rt, rt, 180),
               (x1 - rt, y0 + rt, rt, 270)]
    for (ccx, ccy, rr, a0) in corners:
        for i in range(n + 1):
            a = math.radians(a0 + 90 * i / n)
            pts.append((ccx + rr * math.cos(a), ccy + rr * math.sin(a)))
    return pts


def superellipse(cx, cy, a, b, p, n=160):
    pts = []
    for i in range(n):
        t = 2 * math.pi * i / n
        c, s = math.cos(t), math.sin(t)
        pts.append((cx + a * math.copysign(abs(c) ** (2 / p), c), cy + b * math.copysign(abs(s) ** (2 / p), s)))
    return pts


def circle(cx, cy, r, n=96):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def offset_poly(pts, d):
    """Moves each vertex d along its outward normal (for rims)."""
    n = len(pts)
    area = sum(pts[i][0] * pts[(i + 1) % n][1] - pts[(i + 1) % n][0] * pts[i][1] for i in range(n))
    sgn = 1 if area > 0 else -1
    out = []
    for i in range(n):
        p0, p1, p2 = pts[i - 1], pts[i], pts[(i + 1) % n]
        tx, ty = p2[0] - p0[0], p2[1] - p0[1]
        ln = math.hypot(tx, ty) or 1
        nx, ny = ty / ln * sgn, -tx / ln * sgn
        out.append((p1[0] + nx * d, p1[1] + ny * d))
    return out


def link(o):
    bpy.context.scene.collection.objects.link(o)
    return o


def smooth(me, angle=35):
    for p in me.polygons:
        p.use_smooth = True
    me.use_auto_smooth = True
    me.auto_smooth_angle = math.radians(angle)


def bevel(o, width, segments=3, angle=35):
    if width <= 0:
        return
    b = o.modifiers.new("bevel", "BEVEL")
    b.width = width
    b.segments = segments
    b.limit_method = "ANGLE"
    b.angle_limit = math.radians(angle)
    b.harden_normals = False


def prism(name, pts, z0, z1, mat, bev=1.5, seg=3):
    n = len(pts)
    verts = [(u, -v, z0) for u, v in pts] + [(u, -v, z1) for u, v in pts]
    area = sum(pts[i][0] * pts[(i + 1) % n][1] - pts[(i + 1) % n][0] * pts[i][1] for i in range(n))
    top = list(range(n, 2 * n))
    bot = list(range(n))
    # image v is flipped in world y: a clockwise image polygon is counter-clockwise in world
    if area < 0:
        top.reverse()
    else:
        bot.reverse()
    faces = [tuple(top), tuple(bot)]
    for i in range(n):
        j = (i + 1) % n
        f = (i, j, n + j, n + i)
        faces.append(f if area > 0 else tuple(reversed(f)))
    return bevelled_mesh(name, verts, faces, mat, bev, seg)


def frame(name, outer, inner, z0, z1, mat, bev=1.0, seg=3):
    """A flat ring between two loops with the same number of points."""
    n = len(outer)
    assert len(inner) == n
    verts = [(u, -v, z1) for u, v in outer] + [(u, -v, z1) for u, v in inner] + \
            [(u, -v, z0) for u, v in outer] + [(u, -v, z0) for u, v in inner]
    faces = []
    for i in range(n):
        j = (i + 1) % n
        faces.append((i, j, n + j, n + i))                     # top
        faces.append((2 * n + i, 3 * n + i, 3 * n + j, 2 * n + j))  # bottom
        faces.append((i, 2 * n + i, 2 * n + j, j))             # outer wall
        faces.append((n + i, n + j, 3 * n + j, 3 * n + i))     # inner wall
    return bevelled_mesh(name, verts, faces, mat, bev, seg)


def bevelled_mesh(name, verts, faces, mat, bev, seg):
    """A linked, smoothed and bevelled object of one material from raw geometry."""
    me = bpy.data.meshes.new(name)
    me.from_pydata(verts, [], faces)
    me.validate()
    me.materials.append(mat)
    o = link(bpy.data.objects.new(name, me))
    fix_normals(o)
    smooth(me)
    bevel(o, bev, seg)
    return o


def fix_normals(o):
    import bmesh
    bm = bmesh.new()
    bm.from_mesh(o.data)
    bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
    bm.to_mesh(o.data)
    bm.free()


def lathe(name, cx, cy, profile, mats, n=192, radial=None):
    """Surface of revolution about the vertical axis through image point
    (cx, cy). profile: list of (r, z, material index) from the outside in,
    ending at r = 0 for a closed top. radial(theta, i) -> dr per profile point."""
    verts = []
    rings = []
    for i, (r, z, _) in enumerate(profile):
        if r == 0:
            rings.append([len(verts)])
            verts.append((0, 0, z))
            continue
        ring = []
        for k in range(n):
            t = 2 * math.pi * k / n
            rr = r + (radial(t, i) if radial else 0.0)
            ring.append(len(verts))
            verts.append((rr * math.cos(t), rr * math.sin(t), z))
        rings.append(ring)
    faces, fmat = [], []
    for i in range(len(rings) - 1):
        a, b = rings[i], rings[i + 1]
        mi = profile[i + 1][2]
        if len(b) == 1:
            for k in range(n):
                faces.append((a[k], a[(k + 1) % n], b[0]))
                fmat.append(mi)
        elif len(a) == 1:
            for k in range(n):
                faces.append((a[0], b[(k + 1) % n], b[k]))
                fmat.append(mi)
        else:
            for k in range(n):
                faces.append((a[k], a[(k + 1) % n], b[(k + 1) % n], b[k]))
                fmat.append(mi)
    me = bpy.data.meshes.new(name)
    me.from_pydata(verts, [], faces)
    me.validate()
    for m in mats:
        me.materials.append(m)
    for p, mi in zip(me.polygons, fmat):
        p.material_index = mi
    o = link(bpy.data.objects.new(name, me))
    o.location = (cx, -cy, 0)
    fix_normals(o)
    smooth(me, 40)
    return o


def cylinder_proxy(name, cx, cy, r, h, z0=0):
    """Camera-invisible stand-in for a part the page draws on top (a knob), so
    the art carries its soft shadow."""
    prof = [(r, z0, 0), (r, z0 + h, 0), (0, z0 + h, 0)]
    o = lathe(name, cx, cy, prof, [principled(name, (0.05, 0.05, 0.05))], n=64)
    o.visible_camera = False
    o.visible_glossy = False
    o.visible_diffuse = False
    return o


def box(name, u0, v0, u1, v1, z0, z1, mat, bev=0.5):
    return prism(name, rrect((u0 + u1) / 2, (v0 + v1) / 2, u1 - u0, v1 - v0, min(1.0, (u1 - u0) / 2.1), n=2),
                 z0, z1, mat, bev)


def text_obj(name, body, font_path, size, cx, cy, z, depth, mat, spacing=1.0, bev=0.0):
    cu = bpy.data.curves.new(name, "FONT")
    cu.body = body
    cu.font = bpy.data.fonts.load(font_path)
    cu.size = size
    cu.space_character = spacing
    cu.align_x = "CENTER"
    cu.align_y = "CENTER"
    cu.extrude = depth
    cu.bevel_depth = bev
    cu.bevel_resolution = 3
    cu.resolution_u = 24
    o = link(bpy.data.objects.new(name, cu))
    o.location = (cx, -cy, z + depth)
    cu.materials.append(mat)
    return o


# ----------------------------------------------------------------------------
# Shared palette of materials
# ----------------------------------------------------------------------------

class Pal:
    def __init__(self):
        self.face = mat_brushed("anodised graphite", (0.034, 0.036, 0.034), vary=0.1, metallic=0.55, rough=0.34)
        self.cheek = mat_leather("leather", (0.0035, 0.0032, 0.003))
        self.under = principled("under", (0.01, 0.01, 0.01), roughness=0.6)
        self.gold = mat_metal("gold", (0.98, 0.72, 0.33), rough=0.2, vary=0.04, bump=0.015)
        self.brass = mat_metal("brass", (0.93, 0.68, 0.36), rough=0.16, vary=0.05, bump=0.01)
        self.chrome = mat_metal("chrome", (0.92, 0.92, 0.93), rough=0.05, vary=0.0, bump=0.0)
        self.steel = mat_metal("steel", (0.72, 0.72, 0.72), rough=0.22, vary=0.05, bump=0.02)
        self.green = mat_enamel("green enamel", (0.004, 0.022, 0.013), rough=0.4)
        self.cream = mat_enamel("cream enamel", (0.74, 0.62, 0.40), rough=0.5, vary=0.02, peel=0.003)
        self.black = mat_enamel("black lacquer", (0.006, 0.006, 0.006), rough=0.35)
        self.satin = principled("satin black", (0.012, 0.012, 0.012), roughness=0.45, specular=0.35)
        self.hole = principled("hole", (0.0, 0.0, 0.0), roughness=0.9, specular=0.0)
        self.marble = mat_marble("marble", seed=0.37)


# ----------------------------------------------------------------------------
# Pieces
# ----------------------------------------------------------------------------

CX = 823.0


def screw(name, cx, cy, z, r, pal, angle=20):
    prof = [(r, z, 0), (r, z + 1.5, 0), (r * 0.9, z + r * 0.45, 0), (r * 0.6, z + r * 0.62, 0),
            (0, z + r * 0.7, 0)]
    lathe(name, cx, cy, prof, [pal.steel], n=64)
    a = math.radians(angle)
    w, l = r * 0.22, r * 0.85
    pts = [(cx + l * math.cos(a) * sx + w * math.sin(a) * sy, cy + l * math.sin(a) * sx - w * math.cos(a) * sy)
           for sx, sy in ((-1, -1), (1, -1), (1, 1), (-1, 1))]
    prism(name + " slot", pts, z + r * 0.5, z + r * 0.72, pal.hole, bev=0)


def knob_seat(name, cx, cy, r, top, pal):
    """Polished collar the knob stands in."""
    prof = [(r + 5.5, top, 0), (r + 5.5, top + 0.6, 0), (r + 4.5, top + 2.2, 0), (r + 1.5, top + 2.4, 0),
            (r, top + 1.0, 1), (r - 6, top + 0.8, 1), (0, top + 0.8, 1)]
    lathe(name, cx, cy, prof, [pal.chrome, pal.satin])


@piece("chassis", 1536, 1024)
def build_chassis(opt):
    pal = Pal()
    studio(768, -512, 1536, key=2.4, panel=0.6)
    shadow_catcher(768, -512, 1600, 1100)
    top = 15.0
    unit_top, unit_bot = 6.0, 816.0
    # base plate under both panels, main panel (symmetric about the crest axis)
    # and the side cheek with its vents
    prism("base", rrect(769.5, (unit_top + unit_bot) / 2, 1449, unit_bot - unit_top, 26), 0, 11, pal.under, bev=3)
    prism("main", rrect(CX, (unit_top + unit_bot) / 2, 1340, unit_bot - unit_top, 24), 0, top, pal.face, bev=4)
    prism("cheek", rrect(97.5, (unit_top + unit_bot) / 2, 101, unit_bot - unit_top, 24), 0, top, pal.cheek,
          bev=4)
    for i in range(9):
        y = 250 + i * 40
        prism(f"vent{i}", rrect(97.5, y, 52, 9, 4.5, n=6), top - 0.5, top + 0.2, pal.hole, bev=0)
        frame(f"vent{i} lip", rrect(97.5, y, 58, 15, 7.5, n=6), rrect(97.5, y, 52, 9, 4.5, n=6), top,
              top + 0.9, pal.steel, bev=0.4, seg=2)
    for (u, v) in ((97.5, 40), (97.5, 782), (190, 38), (1456, 38), (190, 784), (1456, 784)):
        screw(f"screw {u} {v}", u, v, top, 8.5, pal)

    # crest: green enamel plate with a gold rim and an engraved inner keyline
    crest = rrect(CX, 129, 372, 222, 20, n=16, rt=88, rb=22)
    prism("crest", crest, top - 1, top + 2.5, pal.green, bev=1.2)
    frame("crest rim", offset_poly(crest, 6), crest, top - 1, top + 4.0, pal.gold, bev=1.6)
    inner = offset_poly(crest, -11)
    frame("crest keyline", inner, offset_poly(inner, -1.6), top + 2.5, top + 2.9, pal.gold, bev=0.3, seg=1)

    # large knob seats
    for i, u in enumerate((521.5, 823.0, 1124.5)):
        knob_seat(f"seat{i}", u, 385, 59, top, pal)
        cylinder_proxy(f"knob{i}", u, 385, 59, 48, top)

    # the wing under the mid knob, holding the Mid Frequency seat
    wing = superellipse(CX, 535, 232, 70, 3.5)
    prism("wing", wing, top - 1, top + 2.5, pal.green, bev=1.2)
    frame("wing rim", offset_poly(wing, 5), wing, top - 1, top + 4.0, pal.gold, bev=1.4)
    knob_seat("seat mf", CX, 539, 36, top + 2.5, pal)
    cylinder_proxy("knob mf", CX, 539, 36, 34, top + 2.5)

    # marble bar with its gold rim
    bar = rrect(CX, 709, 980, 194, 14, n=8)
    prism("marble", bar, top - 1, top + 2.0, pal.marble, bev=0.8)
    frame("bar rim", offset_poly(bar, 5), bar, top - 1, top + 3.6, pal.gold, bev=1.4)
    # cream print zones
    zones = [rrect(439, 709, 84, 186, 9, n=8), rrect(635.6, 709, 182, 186, 12, n=8),
             rrect(946.8, 709, 182, 186, 12, n=8)]
    for k, z in enumerate(zones):
        prism(f"zone{k}", z, top + 1.0, top + 3.0, pal.cream, bev=0.8)
        frame(f"zone{k} keyline", offset_poly(z, 2.2), z, top + 1.0, top + 3.3, pal.gold, bev=0.6, seg=2)
    # drive and mix seats
    for name, u, v in (("drive", 635.6, 715.3), ("mix", 946.8, 715.2)):
        knob_seat("seat " + name, u, v, 51, top + 3.0, pal)
        cylinder_proxy("knob " + name, u, v, 51, 42, top + 3.0)
    # the ADVANCED plaque
    plaque = rrect(1210, 706.5, 188, 52, 9, n=8)
    prism("plaque", plaque, top + 1.0, top + 4.0, pal.black, bev=1.0)
    frame("plaque rim", offset_poly(plaque, 4), plaque, top + 1.0, top + 5.0, pal.gold, bev=1.2)

    # power window: glowing glass, the lever slot, a chrome bezel
    lit = 0.0 if opt.variant == "unlit" else 1.0
    win = rrect(439, 715, 54, 94, 3, n=4)
    prism("window", win, top + 2.0, top + 3.2, mat_glow("glow", (0.95, 0.12, 0.05), lit), bev=0)
    frame("window bezel", offset_poly(win, 4.5), win, top + 2.0, top + 5.5, pal.chrome, bev=1.2)
    prism("slot", rrect(438.5, 722, 9, 66, 4.5, n=6), top + 3.2, top + 3.5, pal.hole, bev=0)
    frame("slot lip", rrect(438.5, 722, 15, 72, 7.5, n=6), rrect(438.5, 722, 9, 66, 4.5, n=6), top + 3.2,
          top + 4.0, pal.steel, bev=0.5, seg=2)


@piece("drawer", 2019, 448)
def build_drawer(opt):
    pal = Pal()
    studio(1009.5, -224, 2019, key=2.4, panel=0.9)
    shadow_catcher(1009.5, -224, 2100, 600)
    top = 14.0
    # tray face (its top tucks under the bar), a brass pull at the front edge
    prism("tray", rrect(1009.5, 200, 1960, 440, 30, n=10, rt=4, rb=30), 0, top, pal.face, bev=4)
    fields = [(130, 542), (542, 936), (936, 1381), (1381, 1890)]
    for k, (a, b) in enumerate(fields):
        f = rrect((a + b) / 2, 222, b - a - 16, 300, 10, n=8)
        prism(f"field{k}", f, top - 1, top + 2.0, pal.green, bev=1.0)
    outer = rrect(1010, 222, 1776, 320, 18, n=8)
    frame("field rim", outer, offset_poly(outer, -6), top - 1, top + 4.0, pal.gold, bev=1.6)
    for k, x in enumerate((542, 936, 1381)):
        prism(f"divider{k}", rrect(x, 222, 9, 310, 4.5, n=4), top - 1, top + 4.0, pal.gold, bev=1.6)
    # slides: two-position slots and the three-position Drive Mode slot
    for name, x, w in (("hpf", 265.5, 111), ("lpf", 659.5, 111), ("curve", 1158.5, 111), ("mode", 1631.5, 241)):
        s = rrect(x, 246, w, 50, 25, n=12)
        prism("slot " + name, s, top + 1.0, top + 2.2, pal.satin, bev=0)
        frame("slot rim " + name, offset_poly(s, 6), s, top + 1.0, top + 4.5, pal.chrome, bev=1.8)
        if name == "mode":
            for d in (-69.5, 69.5):
                lathe(f"detent {d}", x + d, 246, [(3, top + 2.2, 0), (0, top + 2.6, 0)], [pal.steel], n=24)
    for name, x in (("hpffreq", 425), ("lpffreq", 819)):
        knob_seat("seat " + name, x, 246, 52, top + 2.0, pal)
        cylinder_proxy("knob " + name, x, 246, 52, 40, top + 2.0)
    # front pull
    for x in (930, 1089):
        lathe(f"pull post {x}", x, 408, [(10, top, 0), (10, top + 10, 0), (0, top + 11, 0)], [pal.brass], n=48)
    pull = prism("pull bar", rrect(1009.5, 408, 190, 14, 7, n=8), top + 10, top + 20, pal.brass, bev=5, seg=4)
    for (u, v) in ((70, 60), (1949, 60), (70, 380), (1949, 380)):
        screw(f"screw {u} {v}", u, v, top, 10, pal)


def knob(opt, size, frac, cap_ratio, flutes):
    pal = Pal()
    c = size / 2
    R = frac * size / 2
    Rc = R * cap_ratio
    k = size / 400.0
    studio(c, -c, size * 3.0, key=2.4, panel=1.0)
    skirt = mat_metal("black chrome", (0.1, 0.1, 0.105), rough=0.2, vary=0.05, bump=0.01)
    cap = mat_spun("spun aluminium", (0.8, 0.79, 0.76), rough=0.24, ring_scale=1.0 / k)
    H = 70 * k
    prof = [(R, 0, 0), (R, H - 14 * k, 0), (R - 2.5 * k, H - 8 * k, 0), (R - 6 * k, H - 4 * k, 0),
            (Rc + 7 * k, H + 0.5 * k, 0), (Rc + 5.5 * k, H + 1.2 * k, 1), (Rc + 4 * k, H + 1.4 * k, 1),
            (Rc + 1.5 * k, H + 1.0 * k, 1), (Rc + 0.3 * k, H, 2), (Rc - 2 * k, H + 1.6 * k, 2),
            (Rc * 0.6, H + 3.2 * k, 2), (0, H + 4 * k, 2)]
    depth = 5.0 * k

    def flute(t, i):
        if i < 2 or i > 4:
            return 0.0  # the silhouette stays round; the crown carries the flutes
        s = 0.5 - 0.5 * math.cos(flutes * t)
        return -depth * (s ** 3) * (1.0 if i < 4 else 0.6)

    lathe("knob", c, c, prof, [skirt, pal.gold, cap], n=flutes * 8, radial=flute)


@piece("knob", 400, 400)
def build_knob(opt):
    knob(opt, 400, 0.9853, 352 / 401, 48)


@piece("knobs", 260, 260)
def build_knobs(opt):
    knob(opt, 260, 0.9786, 229 / 275, 36)


@piece("lever", 120, 254)
def build_lever(opt):
    pal = Pal()
    studio(60, -127, 500, key=2.4, panel=1.0)
    # a brass bat tilted towards the top of the picture: base in the slot,
    # ball tip above it
    base = Vector((60, -214, 0))
    tip = Vector((60, -58, 120))
    axis = tip - base
    ln = axis.length
    prof = [(0, 0, 0), (17, 0, 0), (17, 10, 0), (14, 14, 0), (12, ln * 0.45, 0), (16, ln * 0.86, 0),
            (40, ln * 0.97, 0), (50, ln * 1.06, 0), (46, ln * 1.14, 0), (30, ln * 1.2, 0), (0, ln * 1.23, 0)]
    prof = [(r, z, m) for r, z, m in reversed(prof)]
    o = lathe("lever", 0, 0, prof, [pal.brass], n=96)
    o.location = base
    o.rotation_euler = axis.normalized().to_track_quat("Z", "Y").to_euler()
    # collar nut at the pivot
    lathe("collar", 60, 214, [(30, 0, 0), (30, 9, 0), (26, 13, 0), (0, 13, 0)], [pal.chrome], n=6)


@piece("ball", 120, 120)
def build_ball(opt):
    pal = Pal()
    studio(60, -60, 400, key=2.4, panel=1.0)
    sphere("ball", 60, 60, 57, pal.chrome)


def sphere(name, cx, cy, r, mat, n=48):
    """A sphere resting on z = 0, from its bottom pole up to its top pole."""
    prof = [(r * math.sin(math.pi * i / n), r - r * math.cos(math.pi * i / n), 0) for i in range(n + 1)]
    prof[0] = (0, 0, 0)
    prof[-1] = (0, 2 * r, 0)
    return lathe(name, cx, cy, prof, [mat], n=96)


@piece("thumb", 200, 113)
def build_thumb(opt):
    pal = Pal()
    studio(100, -56.5, 500, key=2.4, panel=1.0)
    sphere("ball l", 53, 56.5, 50, pal.chrome)
    sphere("ball r", 147, 56.5, 50, pal.chrome)
    bar = lathe("bar", 0, 0, [(0.01, 0, 0), (19, 0, 0), (19, 94, 0), (0, 94, 0)], [pal.chrome], n=64)
    bar.location = (53, -56.5, 50)
    bar.rotation_euler = (0, math.radians(90), 0)


@piece("button", 300, 305)
def build_button(opt):
    pal = Pal()
    studio(150, -152.5, 900, key=2.4, panel=1.0)
    R = 149.0
    prof = [(R, 0, 0), (R, 8, 0), (R - 4, 15, 0), (R - 12, 19, 0), (R - 22, 18, 0), (R - 28, 13, 0),
            (R - 31, 11, 1), (R - 36, 14, 1), (R - 60, 19, 1), (0, 22, 1)]
    lathe("button", 150, 152.5, prof, [pal.gold, pal.black], n=192)


@piece("rail", 1497, 187)
def build_rail(opt):
    pal = Pal()
    studio(748, -93, 1497, key=2.4, panel=0.9)
    shadow_catcher(748, -93, 1600, 400)
    top = 14.0
    prism("rail", rrect(748, 90, 1470, 160, 40, n=16), 0, top, pal.face, bev=4)
    glass = rrect(747, 91, 562, 112, 10, n=8)
    g = Mat("smoked glass")
    v = g.coords("Object", scale=(0.01, 0.01, 0.01))
    g.base(g.ramp(g.noise(v, 2.0), [(0.3, (0.004, 0.006, 0.005)), (0.7, (0.008, 0.01, 0.009))]))
    g.set(roughness=0.05, specular=0.6, clearcoat=1.0, clearcoat_roughness=0.01)
    prism("glass", glass, top - 2, top + 0.5, g.m, bev=0)
    frame("glass bezel", offset_poly(glass, 6), glass, top - 2, top + 3.5, pal.gold, bev=1.6)
    for k in (-1, 0, 1):
        for side in (-1, 1):
            u = 748 + side * (314 + k * 64 * side) / 0.7
            knob_seat(f"seat {side} {k}", u, 89, 36.5, top, pal)
    for (u, v) in ((40, 90), (1456, 90)):
        screw(f"screw {u}", u, v, top, 9, pal)


@piece("crest-logo", 750, 296)
def build_logo(opt):
    pal = Pal()
    studio(375, -148, 900, key=2.4, panel=1.0)
    font = opt.font
    pad = 24
    text_obj("VEMO", "VEMO", font, 190, 375, 112, 0, 8, pal.gold, spacing=1.25, bev=0.0)
    text_obj("AUDIO", "AUDIO", font, 54, 375, 240, 0, 4, pal.gold, spacing=1.9, bev=0.0)
    for side in (-1, 1):
        x0 = 375 + side * 118
        x1 = 375 + side * (375 - pad - 4)
        prism(f"rule {side}", rrect((x0 + x1) / 2, 238, abs(x1 - x0), 7, 3.5, n=4), 0, 4, pal.gold, bev=1.2)


# ----------------------------------------------------------------------------
# Render and read back
# ----------------------------------------------------------------------------

def render(out_dir, name, border=None):
    sc = bpy.context.scene
    sc.use_nodes = True
    nt = sc.node_tree
    nt.nodes.clear()
    rl = nt.nodes.new("CompositorNodeRLayers")
    fo = nt.nodes.new("CompositorNodeOutputFile")
    tmp = os.path.join(out_dir, "exr-" + name)
    fo.base_path = tmp
    fo.format.file_format = "OPEN_EXR"
    fo.format.color_depth = "32"
    fo.format.color_mode = "RGBA"
    fo.format.exr_codec = "ZIP"
    fo.file_slots.clear()
    fo.file_slots.new("combined_")
    fo.file_slots.new("base_")
    nt.links.new(rl.outputs["Image"], fo.inputs["combined_"])
    nt.links.new(rl.outputs["base"], fo.inputs["base_"])
    comp = nt.nodes.new("CompositorNodeComposite")
    nt.links.new(rl.outputs["Image"], comp.inputs[0])
    if border:
        x0, y0, x1, y1 = border
        W, H = sc.render.resolution_x, sc.render.resolution_y
        sc.render.use_border = True
        sc.render.use_crop_to_border = False
        sc.render.border_min_x = x0 / W
        sc.render.border_max_x = x1 / W
        sc.render.border_min_y = 1 - y1 / H
        sc.render.border_max_y = 1 - y0 / H
    sc.render.filepath = os.path.join(tmp, "composite")
    bpy.ops.render.render(write_still=False)

    def read(stem, channels):
        img = bpy.data.images.load(os.path.join(tmp, f"{stem}0001.exr"))
        w, h = img.size
        a = np.empty(w * h * 4, dtype=np.float32)
        img.pixels.foreach_get(a)
        a = a.reshape(h, w, 4)[::-1]  # EXR rows come bottom-up
        return a[..., :channels].copy()

    rgba = read("combined_", 4)
    base = read("base_", 3)
    np.savez_compressed(os.path.join(out_dir, name + ".npz"), rgba=rgba, base=base)


def main():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    ap = argparse.ArgumentParser()
    ap.add_argument("--piece", required=True, choices=sorted(PIECES))
    ap.add_argument("--samples", type=int, default=64)
    ap.add_argument("--out", required=True)
    ap.add_argument("--variant", default="")
    ap.add_argument("--font", default="")
    ap.add_argument("--border", default="")
    opt = ap.parse_args(argv)
    fn, w, h = PIECES[opt.piece]
    reset(w, h, opt.samples, seed=1234)
    fn(opt)
    os.makedirs(opt.out, exist_ok=True)
    name = opt.piece + ("-" + opt.variant if opt.variant else "")
    border = tuple(float(x) for x in opt.border.split(",")) if opt.border else None
    render(opt.out, name, border)


main()
