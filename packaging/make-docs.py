#!/usr/bin/python3
"""Writes the package's generated documents into a staging folder.

    make-docs.py copyright OUT  FRAMEWORK_COPYRIGHT FONT_LICENCE
    make-docs.py changelog OUT  CHANGELOG.md VERSION MAINTAINER
    make-docs.py icons     DIR  SOURCE.png NAME

Everything written depends on its inputs only (no clock, no locale, no
folder names), so that two builds of one commit give the same bytes.
"""

import datetime
import email.utils
import os
import re
import sys
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))

# The framework's parts that are in the plug-in or the host tool. The rest of
# the framework's tree (examples, Android, OpenGL helpers, Debian's own
# packaging) is not shipped.
FRAMEWORK_SKIP = ("examples/", "extras/", "ex*/", "modules/juce_audio_devices/native/oboe/",
                  "modules/juce_box2d/", "modules/juce_opengl/", "debian/")

# Licences with a full text in every Debian system: referred to, not copied.
COMMON_LICENSES = {
    "GPL-3": "GPL-3",
    "GPL-2+": "GPL-2",
    "Apache-2.0": "Apache-2.0",
}


def paragraphs(text):
    return [p for p in re.split(r"\n\s*\n", text.strip("\n")) if p.strip()]


def field(paragraph, name):
    match = re.search(r"^" + name + r":[ \t]*(.*(?:\n[ \t].*)*)", paragraph, re.M)
    return match.group(1) if match else None


def framework_paragraphs(debian_copyright):
    """The framework's stanzas, with its paths under juce/, and the licence
    texts they use."""
    files, licences = [], {}
    for p in paragraphs(debian_copyright)[1:]:
        paths = field(p, "Files")
        if paths is not None:
            kept = [f for f in paths.split() if not f.startswith(FRAMEWORK_SKIP)]
            if not kept:
                continue
            body = re.sub(r"^Files:.*(?:\n[ \t].*)*", "Files: " + " ".join("juce/" + f for f in kept), p, flags=re.M)
            files.append(body)
        elif p.startswith("License:"):
            name = p.split("\n", 1)[0].split(":", 1)[1].strip()
            licences[name] = p
    used = set()
    for p in files:
        for name in re.split(r"\s+(?:and|or)\s+", field(p, "License").split("\n")[0].strip()):
            used.add(name)
    texts = []
    for name in sorted(used):
        if name in COMMON_LICENSES:
            texts.append("License: %s\n On Debian systems the full text of this licence is in\n"
                         " /usr/share/common-licenses/%s." % (name, COMMON_LICENSES[name]))
        elif name in licences:
            texts.append(licences[name])
    return files, texts


def copyright(out, debian_copyright, font_licence):
    with open(os.path.join(HERE, "copyright.in"), encoding="utf-8") as f:
        ours = f.read().strip("\n")
    with open(debian_copyright, encoding="utf-8") as f:
        files, texts = framework_paragraphs(f.read())
    with open(font_licence, encoding="utf-8") as f:
        font = f.read()
    # The font's licence as a copyright paragraph: its notice, then the OFL.
    notice, _, ofl = font.partition("This Font Software is licensed under the SIL Open Font License")
    # (The notice's first sentence is the upright font's, the one shipped.)
    holder = " ".join(notice.split()).split(". ")[0].removeprefix("Copyright ")
    font_paragraph = "Files: Ambrel/ui/fonts/*\nCopyright: " + holder + ".\nLicense: OFL-1.1"
    ofl_text = "This Font Software is licensed under the SIL Open Font License" + ofl
    texts = [t for t in texts if not t.startswith("License: OFL-1.1")]
    texts.append("License: OFL-1.1\n" + indent(ofl_text))
    texts.sort(key=lambda t: t.split("\n", 1)[0])
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n\n".join([ours, font_paragraph] + files + texts) + "\n")


def indent(text):
    lines = []
    for line in text.strip("\n").split("\n"):
        line = line.rstrip()
        lines.append(" " + line if line else " .")
    return "\n".join(lines)


def changelog(out, markdown, version, maintainer):
    """The Debian form of CHANGELOG.md: one entry per released version, dated
    by its heading, its sections and items as the entry's lines."""
    with open(markdown, encoding="utf-8") as f:
        text = f.read()
    sections = re.split(r"^## \[([^\]]+)\](?: - (\d{4}-\d{2}-\d{2}))?[^\n]*\n", text, flags=re.M)
    entries = []
    for name, day, body in zip(sections[1::3], sections[2::3], sections[3::3]):
        if name == "Unreleased":
            continue
        if not day:
            sys.exit("make-docs: CHANGELOG.md gives %s no date" % name)
        lines = []
        for block in re.split(r"\n(?=### |- )", body.strip()):
            block = " ".join(block.split())
            if not block:
                continue
            if block.startswith("### "):
                lines.append("  [ %s ]" % block[4:])
            elif block.startswith("- "):
                lines.append(textwrap.fill(block[2:], width=78, initial_indent="  * ",
                                           subsequent_indent="    "))
            else:
                lines.append(textwrap.fill(block, width=78, initial_indent="  ",
                                           subsequent_indent="  "))
        midnight = datetime.datetime.strptime(day, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
        stamp = email.utils.format_datetime(midnight).replace("-0000", "+0000")
        entries.append("ambrel (%s) unstable; urgency=medium\n\n%s\n\n -- %s  %s\n"
                       % (name, "\n".join(lines), maintainer, stamp))
    if version not in sections[1::3]:
        sys.exit("make-docs: CHANGELOG.md has no section for %s" % version)
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(entries))


def icons(folder, source, name):
    from PIL import Image

    image = Image.open(source).convert("RGBA")
    for size in (32, 48, 64, 128, 256):
        target = os.path.join(folder, "%dx%d" % (size, size), "apps")
        os.makedirs(target, exist_ok=True)
        image.resize((size, size), Image.LANCZOS).save(os.path.join(target, name + ".png"), optimize=True)


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    what, args = argv[1], argv[2:]
    {"copyright": copyright, "changelog": changelog, "icons": icons}[what](*args)


if __name__ == "__main__":
    main(sys.argv)
