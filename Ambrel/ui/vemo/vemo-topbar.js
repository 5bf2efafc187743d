// @ts-check
// The top rail shared by the maker's products: a preset display with a
// pop-up preset list, and six round push buttons (undo, redo, A/B compare,
// copy to the other slot, save, menu). Each product hands in its art and
// measurements; everything here is placed in stage pixels and draws the
// preset model, which owns the state.
import { native, saveUiState, tip, view } from "./vemo.js";
import { presetModel } from "./vemo-presets.js";

/** Window sizes offered in the menu, as factors of the base width. */
export const SIZES = [0.75, 1, 1.25, 1.5];

// Ink icons: 24-unit paths, stroked in the ink colour.
const ICONS = {
  undo: ["M9 14 4 9l5-5", "M4 9h10.5a5.5 5.5 0 0 1 0 11H11"],
  redo: ["m15 14 5-5-5-5", "M20 9H9.5a5.5 5.5 0 0 0 0 11H13"],
  save: ["M12 4v11", "m7 10 5 5 5-5", "M4 15v3a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-3"],
  menu: ["M5 7h14", "M5 12h14", "M5 17h14"],
  previous: ["m15 18-6-6 6-6"],
  next: ["m9 18 6-6-6-6"],
};

const INK = 20; // ink box on each cap, stage pixels
const LIST_WIDTH = 860;
const MENU_WIDTH = 270;
const POP_GAP = 14; // pop-ups hang this far below the display window
const MENU_OVERHANG = 22; // the menu's right edge lies this far right of its button's centre
const WHEEL_STEP = 40; // wheel deltaY summed over the name per preset step
const AB_SAVE_DELAY = 300; // ms of quiet before the A/B slots go into the UI state
const NAME_MAX = 64; // the processor keeps at most this many characters of a name
// Room a window needs around the page on the screen: the host's title bar and
// frame, which the page cannot see (a 34 px bar was seen).
const FRAME_W = 16;
const FRAME_H = 48;

const SVG_NS = "http://www.w3.org/2000/svg";

// The help texts name the shortcut the way the user's keyboard labels it.
const nav = /** @type {any} */ (navigator);
const onMac = /mac/i.test(nav.userAgentData?.platform || navigator.platform || "");
const UNDO_HELP = onMac ? "Undo  (⌘Z)" : "Undo  (Ctrl+Z)";
const REDO_HELP = onMac ? "Redo  (⇧⌘Z)" : "Redo  (Ctrl+Shift+Z)";

// A product's art and measurements, in cut-out pixels of the art: the rail's
// mirror axis ax, the stage y of its top edge, its scale onto the stage, the
// midline of the button faces, the display window (glass: x0, y0, x1, y1);
// the button cap's centre, its bezel diameter and the drawn diameter (size,
// stage pixels); the groups' distance of their middle button from the axis
// and their spacing (stage pixels).
/**
 * @typedef {{ src: string, w: number, h: number, ax: number, top: number,
 *   scale: number, face: number, glass: number[] }} RailArt
 * @typedef {{ src: string, w: number, h: number, ax: number, ay: number,
 *   body: number, size?: number }} ButtonArt
 * @typedef {{ inner?: number, pitch?: number }} ButtonGroups
 */

/**
 * @param {string} tag
 * @param {string} className
 * @param {string} [text] inserted as text, never as markup
 */
function el(tag, className, text) {
  const e = document.createElement(tag);
  e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

/** @param {HTMLElement} e @param {number} left @param {number} top @param {number} w @param {number} h */
function place(e, left, top, w, h) {
  e.style.left = `${left}px`;
  e.style.top = `${top}px`;
  e.style.width = `${w}px`;
  e.style.height = `${h}px`;
}

/** A pop-up's box: its height follows its content. @param {HTMLElement} e @param {number} left @param {number} top @param {number} w */
function hang(e, left, top, w) {
  e.style.left = `${left}px`;
  e.style.top = `${top}px`;
  e.style.width = `${w}px`;
}

/** @param {string} src @param {string} className */
function image(src, className) {
  const img = document.createElement("img");
  img.className = className;
  img.src = src;
  img.alt = "";
  img.draggable = false;
  return img;
}

/** @param {string[]} paths */
function icon(paths) {
  const svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("aria-hidden", "true");
  for (const d of paths) {
    const p = document.createElementNS(SVG_NS, "path");
    p.setAttribute("d", d);
    svg.append(p);
  }
  return svg;
}

/** Restarts the gold-to-cream ink animation of a rail button. @param {HTMLElement} b */
function flash(b) {
  b.classList.remove("vtb-flash");
  void b.offsetWidth; // a style flush, so the animation starts over
  b.classList.add("vtb-flash");
}

/**
 * The window's size at a factor of the base width, as the editor makes it:
 * the width the page asks for, the height at the view's ratio. The view holds
 * the open drawer (the stage reaches its bottom), so opening it changes nothing.
 * @param {number} baseWidth
 * @param {number} f
 */
function windowFor(baseWidth, f) {
  const v = view();
  const width = Math.round(baseWidth * f);
  return { width, height: Math.max(1, Math.round(width * v.h / v.w)) };
}

/**
 * The screen's work area (without panels and docks), or null where the engine
 * does not say.
 * @returns {{ width: number, height: number } | null}
 */
function workArea() {
  const width = screen.availWidth, height = screen.availHeight;
  return width > 0 && height > 0 ? { width, height } : null;
}

/**
 * Whether a window of this size, with its host's frame, fits the work area.
 * @param {{ width: number, height: number }} size
 * @param {{ width: number, height: number } | null} area
 */
function fitsArea(size, area) {
  return !area || (size.width + FRAME_W <= area.width && size.height + FRAME_H <= area.height);
}

/**
 * The size to show for a chosen one: itself when it fits the screen, else
 * the largest size offered that fits, else the smallest.
 * @param {number} chosen
 * @param {number} baseWidth
 * @returns {number}
 */
function sizeToShow(chosen, baseWidth) {
  const area = workArea();
  if (fitsArea(windowFor(baseWidth, chosen), area)) return chosen;
  const fitting = SIZES.filter((f) => f < chosen && fitsArea(windowFor(baseWidth, f), area));
  return fitting.length ? fitting[fitting.length - 1] : SIZES[0];
}

/**
 * Builds the rail into root, creates the preset model and resolves to it
 * once the model is ready and a saved window size has been re-applied.
 * `ui` is the page's UI state object; the rail writes its `size` and `ab`.
 * @param {HTMLElement} root
 * @param {{ cx: number, ui: Record<string, any>, name: string, rail: RailArt,
 *   button: ButtonArt, groups?: ButtonGroups, baseWidth?: number }} options
 */
export async function buildTopbar(root, { cx, ui, name, rail, button, groups = {}, baseWidth = 864 }) {
  const size = button.size ?? 44;
  const inner = groups.inner ?? 408;
  const pitch = groups.pitch ?? 62;
  /** @param {number} x */
  const stageX = (x) => cx + (x - rail.ax) * rail.scale;
  /** @param {number} y */
  const stageY = (y) => rail.top + y * rail.scale;
  const faceY = stageY(rail.face);
  const [gx0, gy0, gx1, gy1] = rail.glass;
  const glass = { left: stageX(gx0), top: stageY(gy0), right: stageX(gx1), bottom: stageY(gy1) };
  const popTop = glass.bottom + POP_GAP;

  root.classList.add("vemo-topbar");
  const art = image(rail.src, "vtb-rail");
  place(art, stageX(0), rail.top, rail.w * rail.scale, rail.h * rail.scale);
  // The rail's own centre, for layout checks: its mirror axis and the face
  // midline, the plate's middle. The image's box centre would lie lower,
  // and its opaque pixels off the axis, both widened by the drop shadow.
  art.dataset.cx = String(stageX(rail.ax));
  art.dataset.cy = String(faceY);
  root.append(art);

  /** @type {HTMLButtonElement[]} */
  const railButtons = [];
  /**
   * @param {number} x stage x of the cap centre
   * @param {string} label accessible name
   * @param {string | (() => string)} help
   * @param {(e: MouseEvent) => void} action
   */
  function pushButton(x, label, help, action) {
    const s = size / button.body;
    const b = document.createElement("button");
    b.type = "button";
    b.className = "vtb-button";
    b.setAttribute("aria-label", label);
    place(b, x - button.ax * s, faceY - button.ay * s, button.w * s, button.h * s);
    const ink = el("span", "vtb-ink");
    ink.setAttribute("aria-hidden", "true");
    place(ink, button.ax * s - INK / 2, button.ay * s - INK / 2, INK, INK);
    b.append(image(button.src, "vtb-cap"), ink);
    b.addEventListener("click", (e) => {
      e.stopPropagation();
      action(e);
    });
    tip(b, help);
    railButtons.push(b);
    return { b, ink };
  }

  const side = () => pm.model.ab.side;
  const otherSide = () => (side() === "A" ? "B" : "A");
  // Stage x of button k (0, 1, 2) of the left and the right group.
  /** @param {number} k */
  const left = (k) => cx - inner + (k - 1) * pitch;
  /** @param {number} k */
  const right = (k) => cx + inner + (k - 1) * pitch;

  const undo = pushButton(left(0), "Undo", UNDO_HELP, () => void pm.undo());
  undo.ink.append(icon(ICONS.undo));
  const redo = pushButton(left(1), "Redo", REDO_HELP, () => void pm.redo());
  redo.ink.append(icon(ICONS.redo));
  const ab = pushButton(left(2), "A/B compare",
    () => `Compare: now on ${side()}. Click to switch to ${otherSide()}`,
    () => {
      void pm.toggleAB();
      flash(ab.b);
    });
  ab.b.classList.add("vtb-ab");
  // Named after what it shows ("A › B"), so that a voice user who says what
  // is printed on it reaches it; the name follows the slots (draw).
  const copy = pushButton(right(0), "A › B: copy to the other slot",
    () => `Copy this sound into ${otherSide()}`,
    () => {
      pm.copyAB();
      flash(copy.b);
    });
  copy.b.classList.add("vtb-copy");
  const save = pushButton(right(1), "Save preset", "Save as a preset", () => startSaving());
  save.ink.append(icon(ICONS.save));
  const menuButton = pushButton(right(2), "Menu", "Menu", (e) => togglePop("menu", e));
  menuButton.ink.append(icon(ICONS.menu));

  // The display: previous arrow, name button, next arrow, and the name
  // field that covers them while saving.
  const display = el("div", "vtb-display");
  place(display, glass.left, glass.top, glass.right - glass.left, glass.bottom - glass.top);
  // The arrows and the name centre on the button face midline, in line with
  // the buttons' ink, rather than on the middle of the glass.
  const faceOffset = faceY - (glass.top + glass.bottom) / 2;
  display.style.padding = faceOffset < 0 ? `0 0 ${-2 * faceOffset}px` : `${2 * faceOffset}px 0 0`;
  /** @param {string} label @param {string[]} paths @param {number} d */
  function arrow(label, paths, d) {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "vtb-arrow";
    b.setAttribute("aria-label", label);
    b.append(icon(paths));
    b.addEventListener("click", (e) => {
      e.stopPropagation();
      void pm.step(d);
    });
    return b;
  }
  const nameButton = document.createElement("button");
  nameButton.type = "button";
  nameButton.className = "vtb-name";
  // The glass need not lie centred on the rail's axis; the name does, in
  // line with the unit's middle column below.
  const axisOffset = cx - (glass.left + glass.right) / 2;
  nameButton.style.padding = axisOffset < 0 ? `0 ${-2 * axisOffset}px 0 0` : `0 0 0 ${2 * axisOffset}px`;
  nameButton.setAttribute("aria-haspopup", "listbox");
  nameButton.setAttribute("aria-expanded", "false");
  const category = el("span", "vtb-category");
  const line = el("span", "vtb-line");
  const title = el("span", "vtb-title");
  const lamp = el("span", "vtb-lamp");
  lamp.title = "Edited";
  line.append(title, lamp);
  nameButton.append(category, line);
  nameButton.addEventListener("click", (e) => {
    e.stopPropagation();
    togglePop("list", e);
  });
  let wheelSum = 0;
  nameButton.addEventListener("wheel", (e) => {
    e.preventDefault();
    wheelSum += e.deltaY;
    if (Math.abs(wheelSum) >= WHEEL_STEP) {
      const d = Math.sign(wheelSum);
      wheelSum = 0;
      void pm.step(d);
    }
  }, { passive: false });

  const field = document.createElement("input");
  field.type = "text";
  field.className = "vtb-field";
  field.maxLength = NAME_MAX;
  field.spellcheck = false;
  field.autocomplete = "off";
  field.placeholder = "Name your preset";
  field.setAttribute("aria-label", "Preset name");
  display.append(arrow("Previous preset", ICONS.previous, -1), nameButton,
    arrow("Next preset", ICONS.next, 1), field);

  const list = el("div", "vtb-pop vtb-list");
  list.id = "vemo-preset-list";
  list.setAttribute("role", "listbox");
  list.setAttribute("aria-label", "Presets");
  list.hidden = true;
  hang(list, cx - LIST_WIDTH / 2, popTop, LIST_WIDTH);
  nameButton.setAttribute("aria-controls", list.id);

  const menu = el("div", "vtb-pop vtb-menu");
  menu.id = "vemo-rail-menu";
  menu.hidden = true;
  hang(menu, right(2) + MENU_OVERHANG - MENU_WIDTH, popTop, MENU_WIDTH);
  menuButton.b.setAttribute("aria-haspopup", "true");
  menuButton.b.setAttribute("aria-expanded", "false");
  menuButton.b.setAttribute("aria-controls", menu.id);
  // Reading order, which is Tab's: the left buttons, the display and its
  // list, the right buttons and the menu.
  root.append(undo.b, redo.b, ab.b, display, list, copy.b, save.b, menuButton.b, menu);

  // ---- pop-ups ----
  /** @type {"list" | "menu" | null} */
  let open = null;
  const pops = {
    list: { box: list, opener: nameButton, draw: drawList },
    menu: { box: menu, opener: menuButton.b, draw: drawMenu },
  };

  /** @param {"list" | "menu"} which @param {MouseEvent} e */
  function togglePop(which, e) {
    if (open === which) {
      closePops();
      return;
    }
    closePops();
    const { box, opener, draw } = pops[which];
    draw();
    box.hidden = false;
    opener.setAttribute("aria-expanded", "true");
    open = which;
    void box.offsetWidth; // style the hidden-state first, so the fade runs
    requestAnimationFrame(() => {
      if (open === which) box.classList.add("vtb-in");
    });
    // A click from the keyboard (detail 0) takes the focus into the pop-up.
    if (e.detail === 0) {
      const first = box.querySelector('[tabindex="0"], button');
      if (first instanceof HTMLElement) first.focus();
    }
  }

  function closePops() {
    const focused = document.activeElement;
    for (const { box, opener } of Object.values(pops)) {
      const hadFocus = box.contains(focused);
      box.hidden = true;
      box.classList.remove("vtb-in");
      opener.setAttribute("aria-expanded", "false");
      if (hadFocus) opener.focus();
    }
    open = null;
  }

  document.addEventListener("pointerdown", (e) => {
    if (!open) return;
    const t = e.target;
    const inside = t instanceof Node &&
      [list, menu, display, ...railButtons].some((part) => part.contains(t));
    if (!inside) closePops();
  }, true);
  window.addEventListener("keydown", (e) => {
    if (e.key !== "Escape" || !open) return;
    // Taken here: the host does not get it.
    e.preventDefault();
    closePops();
  });

  // ---- preset list ----
  /** @param {"factory" | "user"} kind @param {{ name: string }} preset */
  function option(kind, preset) {
    const { current } = pm.model;
    const selected = current.kind === kind && current.name === preset.name;
    const o = el("div", selected ? "vtb-item vtb-current" : "vtb-item", preset.name);
    o.setAttribute("role", "option");
    o.title = preset.name; // cut names read in full on hover
    o.setAttribute("aria-selected", String(selected));
    o.tabIndex = selected ? 0 : -1;
    o.addEventListener("click", (e) => {
      e.stopPropagation();
      choose(kind, preset.name);
    });
    return o;
  }

  /** @param {"factory" | "user"} kind @param {string} presetName */
  function choose(kind, presetName) {
    closePops();
    void pm.load(kind, presetName);
  }

  /** @param {string} label @param {HTMLElement[]} options */
  function group(label, options) {
    const g = el("div", "vtb-group");
    g.setAttribute("role", "group");
    g.setAttribute("aria-label", label);
    const head = el("div", "vtb-head", label);
    head.setAttribute("aria-hidden", "true");
    g.append(head, ...options);
    return g;
  }

  function drawList() {
    const { factory, user } = pm.model;
    // The user section scrolls; a redraw while open keeps its position.
    const oldScroll = list.querySelector(".vtb-user-grid");
    const scrollTop = oldScroll ? oldScroll.scrollTop : 0;
    list.replaceChildren();

    const loose = [];
    /** @type {Map<string, HTMLElement[]>} */
    const categories = new Map();
    for (const p of factory) {
      if (!p.category) {
        loose.push(option("factory", p));
        continue;
      }
      if (!categories.has(p.category)) categories.set(p.category, []);
      categories.get(p.category).push(option("factory", p));
    }
    if (loose.length) {
      const row = el("div", "vtb-loose");
      row.append(...loose);
      list.append(row);
    }
    const grid = el("div", "vtb-grid");
    for (const [cat, options] of categories) grid.append(group(cat, options));
    list.append(grid);

    const mine = el("div", "vtb-user");
    mine.setAttribute("role", "group");
    mine.setAttribute("aria-label", "Your presets");
    const head = el("div", "vtb-head", "Your presets");
    head.setAttribute("aria-hidden", "true");
    mine.append(head);
    if (user.length) {
      const userGrid = el("div", "vtb-grid vtb-user-grid");
      userGrid.append(...user.map((p) => option("user", p)));
      mine.append(userGrid);
    } else {
      mine.append(el("div", "vtb-empty", "Nothing saved yet. Press Save to keep a sound."));
    }
    list.append(mine);
    // Without a highlighted entry, the first one takes the list's tab stop.
    const items = listItems();
    if (items.length && !items.some((o) => o.tabIndex === 0)) items[0].tabIndex = 0;
    const newScroll = list.querySelector(".vtb-user-grid");
    if (newScroll) newScroll.scrollTop = scrollTop;
  }

  const listItems = () => /** @type {HTMLElement[]} */ ([...list.querySelectorAll('[role="option"]')]);

  // Arrow keys walk the options in reading order; Enter or Space chooses.
  list.addEventListener("keydown", (e) => {
    const items = listItems();
    const i = items.indexOf(/** @type {HTMLElement} */ (document.activeElement));
    if (i < 0) return;
    const moves = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 };
    if (e.key in moves) {
      items[Math.min(items.length - 1, Math.max(0, i + moves[e.key]))].focus();
    } else if (e.key === "Home") {
      items[0].focus();
    } else if (e.key === "End") {
      items[items.length - 1].focus();
    } else if (e.key === "Enter" || e.key === " ") {
      items[i].click();
    } else {
      return;
    }
    e.preventDefault();
  });

  // ---- menu ----
  /** @param {string} text @param {string} className @param {() => void} action */
  function entry(text, className, action) {
    const b = el("button", className, text);
    /** @type {HTMLButtonElement} */ (b).type = "button";
    b.addEventListener("click", (e) => {
      e.stopPropagation();
      action();
    });
    return b;
  }

  function drawMenu() {
    const { current, version } = pm.model;
    const focusedSize = menu.contains(document.activeElement)
      ? document.activeElement?.getAttribute("data-size") : null;
    const area = workArea();
    const chips = el("div", "vtb-chips");
    // Sizes too large for the screen stay in the row, greyed, and say why
    // (in their bubble, and to a screen reader through the note below).
    const note = el("div", "vtb-note", "Larger sizes do not fit this screen");
    note.id = "vemo-size-note";
    let tooLarge = false;
    for (const f of SIZES) {
      const percent = `${Math.round(f * 100)}%`;
      const size = windowFor(baseWidth, f);
      const fits = fitsArea(size, area);
      const chip = entry(percent, "vtb-chip", () => { if (fits) chooseSize(f); });
      chip.setAttribute("aria-pressed", String(f === shown));
      chip.setAttribute("data-size", String(f));
      if (!fits && area) {
        tooLarge = true;
        chip.setAttribute("aria-disabled", "true");
        chip.setAttribute("aria-describedby", note.id);
        tip(chip, `${percent} does not fit this screen: the window would be ${size.width} × ${size.height}`
          + ` pixels, and the screen has room for ${area.width} × ${area.height}`, { side: "below" });
      }
      chips.append(chip);
    }
    const parts = [el("div", "vtb-head", "Window size"), chips];
    if (tooLarge) parts.push(note);
    parts.push(el("div", "vtb-rule"),
      entry("Reset to Default", "vtb-entry", () => {
        closePops();
        void pm.reset();
      }));
    if (current.kind === "user") {
      const doomed = current.name;
      const remove = entry(`Delete “${doomed}”`, "vtb-entry vtb-danger", () => {
        closePops();
        void pm.remove(doomed);
      });
      remove.title = remove.textContent ?? "";
      parts.push(remove);
    }
    parts.push(entry("Show presets folder", "vtb-entry", () => {
      closePops();
      void pm.reveal();
    }), el("div", "vtb-rule"),
    el("div", "vtb-about", version ? `${name} v${version}` : name),
    el("div", "vtb-maker", "Vemo Audio"));
    menu.replaceChildren(...parts);
    if (focusedSize !== null) {
      const again = menu.querySelector(`[data-size="${focusedSize}"]`);
      if (again instanceof HTMLElement) again.focus();
    }
  }

  /** @param {number} f */
  function chooseSize(f) {
    ui.size = f;
    shown = f;
    void saveUiState(ui);
    void native.setWindowWidth(Math.round(baseWidth * f));
    drawMenu();
  }

  // ---- saving ----
  let saving = false;
  function startSaving() {
    closePops();
    const { current } = pm.model;
    field.value = current.kind === "user" ? current.name : "";
    saving = true;
    display.classList.add("vtb-saving");
    field.focus();
    field.select();
  }
  /** @param {boolean} [refocus] hand the focus back to the Save button */
  function endSaving(refocus = false) {
    if (!saving) return;
    saving = false;
    display.classList.remove("vtb-saving");
    if (refocus) save.b.focus();
  }
  // Typing here must not reach the page's shortcuts (Cmd+Z edits the field).
  for (const type of ["keyup", "keypress"]) field.addEventListener(type, (e) => e.stopPropagation());
  field.addEventListener("keydown", async (e) => {
    e.stopPropagation();
    if (e.key === "Escape") {
      e.preventDefault();
      endSaving(true);
    } else if (e.key === "Enter") {
      e.preventDefault();
      const wanted = field.value.trim();
      if (!wanted) return;
      endSaving(true);
      if (await pm.save(wanted)) flash(save.b);
    }
  });
  field.addEventListener("blur", () => setTimeout(() => endSaving(), 0));

  // ---- drawing from the model ----
  let abTimer = 0;
  /** @param {import("./vemo-presets.js").Model} m */
  function draw(m) {
    const { current } = m;
    const preset = current.kind === "user" ? null : m.factory.find((p) => p.name === current.name);
    const cat = current.kind === "user" ? "User" : preset?.category ?? "";
    category.textContent = cat;
    category.hidden = !cat;
    title.textContent = current.name;
    lamp.hidden = !m.edited;
    nameButton.setAttribute("aria-label", `Preset: ${current.name}${m.edited ? " (edited)" : ""}`);
    undo.b.disabled = !m.canUndo;
    redo.b.disabled = !m.canRedo;

    const now = m.ab.side === "B" ? "B" : "A";
    const other = now === "A" ? "B" : "A";
    ab.ink.textContent = now;
    ab.b.classList.toggle("vtb-on-b", now === "B");
    copy.ink.replaceChildren(el("span", "", now), el("span", "vtb-to", "›"), el("span", "", other));
    copy.b.setAttribute("aria-label", `${now} › ${other}: copy to the other slot`);

    ui.ab = m.ab;
    clearTimeout(abTimer);
    abTimer = window.setTimeout(() => void saveUiState(ui), AB_SAVE_DELAY);

    if (open === "list") drawList();
    // The Delete entry follows the current preset even while the menu is open.
    if (open === "menu") drawMenu();
  }

  // The size the window is at: the saved one, or the largest that fits when
  // the saved one no longer does (a smaller screen than it was chosen on). The
  // choice itself is kept for a larger screen.
  const saved = typeof ui.size === "number" && Number.isFinite(ui.size) && ui.size > 0 ? ui.size : 1;
  let shown = sizeToShow(saved, baseWidth);

  const pm = presetModel({ onChange: draw, ab: ui.ab });
  draw(pm.model);
  await pm.ready;
  if (shown !== 1) void native.setWindowWidth(Math.round(baseWidth * shown));
  return pm;
}
