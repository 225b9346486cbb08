#!/usr/bin/python3
"""Build-time generator for the translation entries and the glyph range tables.

Each app keeps its texts in a data file of its own (<app>/data/<name>.json, given with --data in
the order the build lists them: that order fixes the positions of the entries), the glyph rule
is glyphs.json. Every sub-command first loads and validates all of them and exits non-zero with a message naming the entry and field when the data
is unusable, so a bad text stops the build instead of showing up as a blank or a box on screen.

  cpp         --out-dir DIR [--update-headers]
                                      entry tables (texts.cpp); checks (or rewrites) the
                                      committed entry-name header of each data file,
                                      <app>/include/qm_gui/text_<name>.h beside its data/
  ranges      --out FILE              the nine glyph range tables (C++)
  unicodes    --face F --out FILE     code points a font subset must keep, one hex value a line,
                                      after a first line "# <family of the face>"
  check-font  --face F --font FILE [--stamp FILE]
                                      every character of the texts of the face's languages is
                                      mapped by the font file actually embedded
"""

import argparse
import json
import os
import re
import sys

FIELDS = ["en_lower", "en", "vi_lower", "vi", "de_lower", "de", "ru",
          "fr_lower", "fr", "zh_cn", "zh_tw", "ko", "ja"]
LANGUAGES = ["en", "vi", "de", "ru", "fr", "zh_cn", "zh_tw", "ko", "ja"]
# The fields a language shows: display form and in-sentence form.
LANGUAGE_FIELDS = {
    "en": ["en", "en_lower"], "vi": ["vi", "vi_lower"], "de": ["de", "de_lower"],
    "ru": ["ru"], "fr": ["fr", "fr_lower"], "zh_cn": ["zh_cn"], "zh_tw": ["zh_tw"],
    "ko": ["ko"], "ja": ["ja"],
}
PLACEHOLDERS = ["%1", "%2"]
IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
CPP_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char8_t char16_t char32_t class compl concept const consteval constexpr constinit const_cast
continue co_await co_return co_yield decltype default delete do double dynamic_cast else enum
explicit export extern false float for friend goto if inline int long mutable namespace new
noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct
switch template this thread_local throw true try typedef typeid typename union unsigned using
virtual void volatile wchar_t while xor xor_eq""".split())


class DataError(Exception):
    pass


def fail(msg):
    raise DataError(msg)


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        fail(f"{path}: cannot read: {e}")


def check_identifier(name, where):
    if not isinstance(name, str) or not IDENT.match(name) or name in CPP_KEYWORDS:
        fail(f"{where}: '{name}' is not a usable C++ name")


def capitalise_first(text):
    for i, ch in enumerate(text):
        if ch.isalpha():
            return text[:i] + ch.upper() + text[i + 1:]
    return text


def check_entry(entry, where):
    if not isinstance(entry, dict):
        fail(f"{where}: an entry must be an object")
    for key in entry:
        if key not in FIELDS and key not in ("id", "symbol"):
            fail(f"{where}: unknown field '{key}'")
    for field in FIELDS:
        value = entry.get(field)
        if not isinstance(value, str):
            fail(f"{where}: field '{field}' is missing")
        if value == "":
            fail(f"{where}: field '{field}' is empty")
        for ch in value:
            if ord(ch) < 0x20 or 0x7F <= ord(ch) < 0xA0:
                fail(f"{where}: field '{field}' holds control character U+{ord(ch):04X}")
            if ord(ch) > 0xFFFF:
                fail(f"{where}: field '{field}' holds U+{ord(ch):X}, outside the 16-bit "
                     f"range the font atlas covers")
        for p in PLACEHOLDERS:
            if value.count(p) > 1:
                fail(f"{where}: field '{field}' holds placeholder {p} more than once")
    english = entry["en"]
    for p in PLACEHOLDERS:
        for field in FIELDS:
            has = p in entry[field]
            if p in english and not has:
                fail(f"{where}: placeholder {p} of the English text is missing in '{field}'")
            if has and p not in english:
                fail(f"{where}: field '{field}' holds placeholder {p} that the English text "
                     f"does not have")

    # German, French and Vietnamese write labels and messages in sentence case (German nouns
    # keep their capital in both forms): the display form is the in-sentence form with its
    # first letter raised, never the English title case.
    for lang in ("vi", "de", "fr"):
        display, lower = entry[lang], entry[lang + "_lower"]
        if display != lower and display != capitalise_first(lower):
            fail(f"{where}: '{lang}' must be the in-sentence form '{lower}' with its first letter "
                 f"capitalised, not '{display}'")


class Texts:
    """All data files: tables (arrays of entries with names) and single entries."""

    def __init__(self, data_paths):
        self.files = []  # (stem, path, tables, singles)
        seen_symbols = {}
        for path in data_paths:
            doc = load_json(path)
            stem = os.path.splitext(os.path.basename(path))[0]
            check_identifier(stem, path)
            if any(stem == other for other, *_ in self.files):
                fail(f"{path}: another data file is also named '{stem}'; each gives "
                     f"qm_gui/text_{stem}.h, so the names must differ")
            tables, singles = [], []
            for ti, table in enumerate(doc.get("tables", [])):
                where = f"{path}: table {ti}"
                for key in ("array", "count", "ids", "names"):
                    check_identifier(table.get(key), f"{where} '{key}'")
                    sym = table[key]
                    if sym in seen_symbols:
                        fail(f"{where}: name '{sym}' is already used in {seen_symbols[sym]}")
                    seen_symbols[sym] = path
                entries = table.get("entries")
                if not isinstance(entries, list) or not entries:
                    fail(f"{where}: no entries")
                ids = set()
                for i, e in enumerate(entries):
                    ewhere = f"{path}: {table['array']}[{i}] ({e.get('en', '?') if isinstance(e, dict) else '?'!r})"
                    check_entry(e, ewhere)
                    check_identifier(e.get("id"), f"{ewhere} id")
                    if e["id"] in ids:
                        fail(f"{ewhere}: id '{e['id']}' is used twice")
                    ids.add(e["id"])
                tables.append(table)
            for si, e in enumerate(doc.get("singles", [])):
                where = f"{path}: single {si}"
                if not isinstance(e, dict):
                    fail(f"{where}: an entry must be an object")
                check_identifier(e.get("symbol"), f"{where} symbol")
                if e["symbol"] in seen_symbols:
                    fail(f"{where}: name '{e['symbol']}' is already used in "
                         f"{seen_symbols[e['symbol']]}")
                seen_symbols[e["symbol"]] = path
                check_entry(e, f"{where} ({e['symbol']})")
                singles.append(e)
            self.files.append((stem, path, tables, singles))

    def all_entries(self):
        for _, path, tables, singles in self.files:
            for t in tables:
                for i, e in enumerate(t["entries"]):
                    yield f"{path}: {t['array']}[{i}] ({e['en']!r})", e
            for e in singles:
                yield f"{path}: {e['symbol']}", e

    def language_texts(self, lang):
        """(where, text) for every text shown in the language."""
        for where, e in self.all_entries():
            for field in LANGUAGE_FIELDS[lang]:
                yield f"{where} field '{field}'", e[field]


def parse_cp(s, where):
    try:
        v = int(s, 16)
    except (TypeError, ValueError):
        fail(f"{where}: '{s}' is not a hexadecimal code point")
    if not 0 < v <= 0xFFFF:
        fail(f"{where}: U+{v:X} is outside 1-FFFF")
    return v


def charset(name, where):
    """Named standard character sets, taken from the codecs of the Python library."""
    out = set()

    def rows(codec, lead, trail):
        for a in lead:
            for b in trail:
                try:
                    ch = bytes([a, b]).decode(codec)
                except UnicodeDecodeError:
                    continue
                if len(ch) == 1:
                    out.add(ord(ch))

    if name == "gb2312-level1":      # rows 16-55: the 3,755 level-1 hanzi
        rows("gb2312", range(0xB0, 0xD8), range(0xA1, 0xFF))
    elif name == "big5-level1":      # the frequently used characters, A440-C67E
        rows("big5", range(0xA4, 0xC7), list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)))
        out = {c for c in out if 0x3400 <= c <= 0x9FFF}
    elif name == "jisx0208-level1":  # rows 16-47: the level-1 kanji
        rows("euc_jp", range(0xB0, 0xD0), range(0xA1, 0xFF))
    else:
        fail(f"{where}: unknown character set '{name}'")
    return out


def ranges_of(entry, where):
    out = set()
    for pair in entry.get("ranges", []):
        if not isinstance(pair, list) or len(pair) != 2:
            fail(f"{where}: a range is a pair of hexadecimal code points")
        a, b = parse_cp(pair[0], where), parse_cp(pair[1], where)
        if a > b:
            fail(f"{where}: range {pair[0]}-{pair[1]} is reversed")
        out.update(range(a, b + 1))
    for ch in entry.get("chars", ""):
        if ord(ch) > 0xFFFF:
            fail(f"{where}: U+{ord(ch):X} is outside the 16-bit range")
        out.add(ord(ch))
    return out


class Glyphs:
    def __init__(self, path, texts):
        doc = load_json(path)
        self.path = path
        self.texts = texts
        base = ranges_of({"ranges": doc.get("base_ranges", [])}, f"{path}: base_ranges")
        everywhere = doc.get("everywhere", {})
        self.everywhere_texts = everywhere.get("texts", [])
        common = set(base) | ranges_of(everywhere, f"{path}: everywhere")
        for t in self.everywhere_texts:
            for ch in t:
                if ord(ch) > 0xFFFF:
                    fail(f"{path}: everywhere text {t!r} holds U+{ord(ch):X}")
                if ch != " " and ord(ch) >= 0x20:
                    common.add(ord(ch))
        langs = doc.get("languages", {})
        self.tables = {}
        for lang in LANGUAGES:
            if lang not in langs:
                fail(f"{path}: language '{lang}' is missing")
            rule = langs[lang]
            where = f"{path}: languages.{lang}"
            table = set(common) | ranges_of(rule, where)
            for name in rule.get("charsets", []):
                table |= charset(name, where)
            for _, text in texts.language_texts(lang):
                table.update(ord(ch) for ch in text)
            self.tables[lang] = table
        self.faces = doc.get("faces", {})
        for face, rule in self.faces.items():
            check_identifier(face, f"{path}: faces")
            for lang in rule.get("languages", []):
                if lang not in LANGUAGES:
                    fail(f"{path}: face '{face}' names unknown language '{lang}'")
        self.check_tables()

    def pairs(self, lang):
        cps = sorted(self.tables[lang])
        out = []
        for c in cps:
            if out and out[-1][1] + 1 == c:
                out[-1][1] = c
            else:
                out.append([c, c])
        return out

    def check_tables(self):
        """Every character of a language's texts falls inside that language's range table."""
        for lang in LANGUAGES:
            pairs = self.pairs(lang)

            def covered(cp):
                lo, hi = 0, len(pairs)
                while lo < hi:
                    mid = (lo + hi) // 2
                    if pairs[mid][1] < cp:
                        lo = mid + 1
                    else:
                        hi = mid
                return lo < len(pairs) and pairs[lo][0] <= cp <= pairs[lo][1]

            for where, text in list(self.texts.language_texts(lang)) + \
                    [(f"{self.path}: everywhere", t) for t in self.everywhere_texts]:
                for ch in text:
                    if ch != " " and not covered(ord(ch)):
                        fail(f"{where}: character {ch!r} (U+{ord(ch):04X}) is not in the "
                             f"'{lang}' glyph range table")

    def face_rule(self, face):
        if face not in self.faces:
            fail(f"{self.path}: unknown face '{face}'")
        return self.faces[face]

    def face_unicodes(self, face):
        out = set()
        for lang in self.face_rule(face).get("languages", []):
            out |= self.tables[lang]
        return out


def c_string(s):
    out = ['"']
    for ch in s:
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


GENERATED = "// Generated by gui_ui/text/tools/gen_texts.py from the apps' text data; do not edit.\n"
HEADER_NOTE = ("// Entry names, written by gui_ui/text/tools/gen_texts.py --update-headers from\n"
               "// the app's data/ folder; the build refuses a copy that no longer matches the data.\n")


def header_path(data_path, stem):
    """The entry-name header of a data file: include/qm_gui/text_<name>.h beside its data/."""
    app_dir = os.path.dirname(os.path.dirname(os.path.abspath(data_path)))
    return os.path.join(app_dir, "include", "qm_gui", f"text_{stem}.h")


def cmd_cpp(texts, args):
    pool = {}

    def ref(s):
        if s not in pool:
            pool[s] = f"s{len(pool)}"
        return pool[s]

    body = []
    for stem, path, tables, singles in texts.files:
        for t in tables:
            body.append(f"const qm_gui_text {t['array']}[{t['count']}] = {{")
            for e in t["entries"]:
                body.append("    {" + ", ".join(ref(e[f]) for f in FIELDS) + "},")
            body.append("};")
            body.append("")
        for e in singles:
            body.append(f"const qm_gui_text {e['symbol']} = "
                        "{" + ", ".join(ref(e[f]) for f in FIELDS) + "};")
        if singles:
            body.append("")
    src = [GENERATED]
    for stem, *_ in texts.files:
        src.append(f'#include "qm_gui/text_{stem}.h"')
    src.append("")
    src.append("namespace {")
    for s, name in pool.items():
        src.append(f"constexpr char {name}[] = {c_string(s)};")
    src.append("}  // namespace")
    src.append("")
    src += body
    write_if_changed(os.path.join(args.out_dir, "texts.cpp"), "\n".join(src) + "\n")

    for stem, path, tables, singles in texts.files:
        header = header_path(path, stem)
        expected = entry_header(tables, singles)
        try:
            with open(header, encoding="utf-8") as f:
                current = f.read()
        except OSError:
            current = None
        if current != expected:
            if args.update_headers:
                write_if_changed(header, expected)
            else:
                fail(f"{header} does not match {path} (entries added, removed or renamed); "
                     f"run: gen_texts.py cpp ... --update-headers")


def entry_header(tables, singles):
    """Names of the entries. Committed next to the hand-written headers so that every user of
    the include directory finds it; the build checks it against the data."""
    h = [HEADER_NOTE, "#pragma once", "", '#include "qm_gui/text.h"', ""]
    for t in tables:
        n = len(t["entries"])
        h.append(f"inline constexpr unsigned {t['count']} = {n};")
        h.append(f"extern const qm_gui_text {t['array']}[{t['count']}];")
        h.append("")
        h.append(f"// Position of each entry in {t['array']}.")
        h.append(f"enum class {t['ids']} : uint16_t {{")
        for i, e in enumerate(t["entries"]):
            h.append(f"  {e['id']} = {i},")
        h.append("};")
        h.append("")
        h.append(f"constexpr const qm_gui_text& qm_gui_entry({t['ids']} id) {{")
        h.append(f"  return {t['array']}[static_cast<unsigned>(id)];")
        h.append("}")
        h.append("")
        h.append(f"// {t['names']}::<id> is the entry itself.")
        h.append(f"namespace {t['names']} {{")
        for i, e in enumerate(t["entries"]):
            h.append(f"inline constexpr const qm_gui_text& {e['id']} = {t['array']}[{i}];")
        h.append(f"}}  // namespace {t['names']}")
        h.append("")
    for e in singles:
        h.append(f"extern const qm_gui_text {e['symbol']};")
    return "\n".join(h) + "\n"


def cmd_ranges(glyphs, args):
    out = [GENERATED, '#include "qm_gui/glyph_ranges.h"', ""]
    for lang in LANGUAGES:
        pairs = glyphs.pairs(lang)
        count = len(glyphs.tables[lang])
        out.append(f"// {count} code points in {len(pairs)} ranges.")
        out.append(f"const ImWchar qm_gui_glyph_ranges_{lang}[] = {{")
        line = []
        for a, b in pairs:
            line.append(f"0x{a:04X}, 0x{b:04X},")
            if len(line) == 6:
                out.append("    " + " ".join(line))
                line = []
        line.append("0")
        out.append("    " + " ".join(line))
        out.append("};")
        out.append("")
    write_if_changed(args.out, "\n".join(out) + "\n")


def cmd_unicodes(glyphs, args):
    cps = sorted(glyphs.face_unicodes(args.face))
    family = glyphs.face_rule(args.face).get("family", "")
    write_if_changed(args.out, f"# {family}\n" + "".join(f"{c:04X}\n" for c in cps))


def cmd_check_font(texts, glyphs, args):
    from fontTools.ttLib import TTFont
    try:
        font = TTFont(args.font, lazy=True)
        cmap = font.getBestCmap() or {}
    except Exception as e:  # fontTools raises many kinds for a damaged file
        fail(f"{args.font}: cannot read the font: {e}")
    face = glyphs.face_rule(args.face)
    for lang in face.get("languages", []):
        items = list(texts.language_texts(lang)) + \
            [(f"{glyphs.path}: everywhere", t) for t in glyphs.everywhere_texts]
        for where, text in items:
            for ch in text:
                if ord(ch) not in cmap:
                    fail(f"{where}: character {ch!r} (U+{ord(ch):04X}) shown in '{lang}' has "
                         f"no glyph in the embedded font {os.path.basename(args.font)}")
    if args.stamp:
        with open(args.stamp, "w", encoding="utf-8") as f:  # always newer than the font
            f.write(f"{args.font}\n")


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="cmd", required=True)

    def common(sp):
        sp.add_argument("--data", action="append", required=True, help="texts data file")
        sp.add_argument("--glyphs", help="glyph rule file")

    sp = sub.add_parser("cpp"); common(sp); sp.add_argument("--out-dir", required=True)
    sp.add_argument("--update-headers", action="store_true", help="rewrite them from the data")
    sp = sub.add_parser("ranges"); common(sp); sp.add_argument("--out", required=True)
    sp = sub.add_parser("unicodes"); common(sp)
    sp.add_argument("--face", required=True); sp.add_argument("--out", required=True)
    sp = sub.add_parser("check-font"); common(sp)
    sp.add_argument("--face", required=True); sp.add_argument("--font", required=True)
    sp.add_argument("--stamp")
    args = p.parse_args(argv)
    try:
        texts = Texts(args.data)
        glyphs = Glyphs(args.glyphs, texts) if args.glyphs else None
        if args.cmd != "cpp" and glyphs is None:
            fail("--glyphs is required")
        if args.cmd == "cpp":
            cmd_cpp(texts, args)
        elif args.cmd == "ranges":
            cmd_ranges(glyphs, args)
        elif args.cmd == "unicodes":
            cmd_unicodes(glyphs, args)
        elif args.cmd == "check-font":
            cmd_check_font(texts, glyphs, args)
    except DataError as e:
        print(f"gen_texts: error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
