#!/usr/bin/python3
"""Makes the fonts that libQMDevGuiSrc embeds, as OpenType files with CFF outlines.

  cjk   --collection TTC [--family NAME] --unicodes FILE --out OTF
        one face of a font collection, cut down to the code points listed in FILE
        (one hexadecimal value a line; a first line "# NAME" names the face when --family
        is not given); code points the face lacks are left out.
  icons --font TTF --out OTF
        an icon face with TrueType outlines, rewritten with the same outlines as CFF.
"""

import argparse
import os
import sys

from fontTools import subset
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTCollection, TTFont

# Tables the atlas builder never reads: layout, vertical metrics, colour and bitmap data.
DROP = ["GSUB", "GPOS", "GDEF", "BASE", "JSTF", "VORG", "vhea", "vmtx", "DSIG", "meta",
        "COLR", "CPAL", "SVG ", "EBDT", "EBLC", "CBDT", "CBLC", "sbix", "kern"]


def save(font, out):
    font.recalcTimestamp = False  # same inputs, same bytes
    tmp = out + ".tmp"
    font.save(tmp)
    os.replace(tmp, out)


def cjk(args):
    family = args.family
    unicodes = []
    with open(args.unicodes, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("#"):
                family = family or line[1:].strip()
            elif line:
                unicodes.append(int(line, 16))
    if not family:
        sys.exit(f"make_font: {args.unicodes} names no face; give --family")
    args.family = family
    collection = TTCollection(args.collection)
    faces = [f for f in collection.fonts if f["name"].getDebugName(1) == args.family]
    if len(faces) != 1:
        names = sorted({f["name"].getDebugName(1) for f in collection.fonts})
        sys.exit(f"make_font: no single face '{args.family}' in {args.collection}; it has {names}")
    face = faces[0]
    if "CFF " not in face:
        sys.exit(f"make_font: '{args.family}' has no CFF outlines")
    options = subset.Options()
    options.layout_features = []
    options.drop_tables += DROP
    options.hinting = False
    options.notdef_outline = True
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=unicodes)
    subsetter.subset(face)
    save(face, args.out)


def icons(args):
    font = TTFont(args.font)
    if "glyf" not in font:
        if "CFF " in font:
            save(font, args.out)
            return
        sys.exit(f"make_font: {args.font} has no outlines")
    glyphs = font.getGlyphSet()
    hmtx = font["hmtx"]
    charstrings = {}
    for name in font.getGlyphOrder():
        pen = T2CharStringPen(hmtx[name][0], glyphs)
        glyphs[name].draw(pen)
        charstrings[name] = pen.getCharString()
    names = font["name"]
    builder = FontBuilder(font=font)
    builder.isTTF = False
    builder.setupCFF(names.getDebugName(6) or "Icons",
                     {"FullName": names.getDebugName(4) or "",
                      "FamilyName": names.getDebugName(1) or "",
                      "Weight": names.getDebugName(2) or ""},
                     charstrings, {})
    for table in ["glyf", "loca", "fpgm", "prep", "cvt ", "gasp", "hdmx", "LTSH"] + DROP:
        if table in font:
            del font[table]
    builder.setupMaxp()
    font["post"].formatType = 3.0  # glyph names now live in the CFF charset
    font.sfntVersion = "OTTO"
    save(font, args.out)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="cmd", required=True)
    sp = sub.add_parser("cjk")
    sp.add_argument("--collection", required=True)
    sp.add_argument("--family")
    sp.add_argument("--unicodes", required=True)
    sp.add_argument("--out", required=True)
    sp = sub.add_parser("icons")
    sp.add_argument("--font", required=True)
    sp.add_argument("--out", required=True)
    args = p.parse_args()
    {"cjk": cjk, "icons": icons}[args.cmd](args)


if __name__ == "__main__":
    main()
