#!/usr/bin/env python3
"""Writes HtmlNamesTables.cpp and HtmlNameIds.h: the HTML vocabulary of the
book engine and the named constants of its name ids.

The name list (ids 1-209 in order), the flag word of each name, the 253
character references (the HTML 4.01 entities plus "apos", numbered in
ascending order of code point) and the attribute value keywords, each
dictionary as a ternary search tree of five 16-bit units a node: character,
lower sibling (forward), child (forward), higher sibling (backward), value.

Run: tools/gen-html-names/gen_html_names.py bookengine/markup/HtmlNamesTables.cpp
(the header is written beside it; --check FILE says whether FILE and the
header beside it are what the script writes).
"""
import contextlib
import html.entities
import io
import os
import re
import sys

NAMES = ['HTML', 'BODY', 'META', 'LINK', 'TITLE', 'HEAD', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BIG', 'SMALL', 'U', 'I', 'BOLD', 'B', 'STRONG', 'S', 'STRIKE', 'CODE', 'SAMP', 'KBD', 'Q', 'CITE', 'VAR', 'EM', 'DFN', 'TT', 'P', 'BR', 'HR', 'BLOCKQUOTE', 'CENTER', 'DIV', 'SPAN', 'UL', 'OL', 'LI', 'DL', 'DT', 'DD', 'TABLE', 'TR', 'TD', 'TH', 'A', 'SCRIPT', 'IMG', 'ALIGN', 'COLOR', 'BGCOLOR', 'WIDTH', 'HEIGHT', 'SRC', 'CLASS', 'RECINDEX', 'FILEPOS', 'INLINE', 'BORDER', 'CELLSPACING', 'CELLPADDING', 'REFERENCE', 'METADATA', 'TYPE', 'GUIDE', 'LOGHOST', 'URL', 'ENCODING', 'PREFIX', 'LOGAS', 'THEAD', 'TFOOT', 'TBODY', 'MAP', 'AREA', 'SUB', 'SUP', 'CLEAN', 'FORM', 'INPUT', 'BUTTON', 'SELECT', 'OPTGROUP', 'OPTION', 'TEXTAREA', 'LABEL', 'COLSPAN', 'ROWSPAN', 'VALIGN', 'ID', 'BACKGROUND', 'LANG', 'SHAPE', 'COORDS', 'HREF', 'NAME', 'SUMMARY', 'ACTION', 'METHOD', 'ENCTYPE', 'FOR', 'ACCESSKEY', 'VALUE', 'CHECKED', 'DISABLED', 'READONLY', 'SIZE', 'MAXLENGTH', 'ALT', 'USEMAP', 'TABINDEX', 'MULTIPLE', 'STYLE', 'MEDIA', 'ONCLICK', 'DC:TITLE', 'DC:LANGUAGE', 'PWS:IGNORE', 'PWS:PAGEBREAK', 'PWS:SECTION', 'PWS:PAGE_ROLE', 'TOPMARGIN', 'LEFTMARGIN', 'RIGHTMARGIN', 'BOTTOMMARGIN', 'HSPACE', 'VSPACE', 'LORECINDEX', 'HIRECINDEX', 'FONT', 'FACE', 'PWS:NU', 'DESCENT', 'BORDERCOLOR', 'PWS:FRAMESET', 'ONCHANGE', 'SELECTED', 'PWS:TTS', 'PHON', 'ENDFILEPOS', 'PWS:DEMOEND', 'ONSUBMIT', 'ONRESET', 'PWS:AUTO-SUBMIT', 'ONLOAD', 'PWS:PERSISTENT', 'INPUT_RESTRICT', 'RSS', 'CHANNEL', 'DESCRIPTION', 'LANGUAGE', 'COPYRIGHT', 'MANAGINGEDITOR', 'WEBMASTER', 'PUBDATE', 'LASTBUILDDATE', 'CATEGORY', 'GENERATOR', 'DOCS', 'CLOUD', 'TTL', 'IMAGE', 'TEXTINPUT', 'SKIPHOURS', 'SKIPDAYS', 'ITEM', 'AUTHOR', 'COMMENTS', 'ENCLOSURE', 'GUID', 'SOURCE', 'FEED', 'ENTRY', 'ITEMS', 'UPDATED', 'SUBTITLE', 'RIGHTS', 'PUBLISHED', 'CONTRIBUTOR', 'CONTENT', 'LOGO', 'ICON', 'RDF:RDF', 'RDF:SEQ', 'RDF:LI', 'DC:PUBLISHER', 'DC:CREATOR', 'DC:RIGHTS', 'DC:DATE', 'DC:DESCRIPTION', 'DC:SUBJECT', 'SY:UPDATEPERIOD', 'SY:UPDATEFREQUENCY', 'SY:UPDATEBASE', 'VERSION', 'RDF:RESOURCE', 'RDF:ABOUT', 'CONTENT:ENCODED', 'HTTP-EQUIV', 'XML', 'XML:LANG', 'DCTERMS:ABSTRACT', 'REL', 'VIDEO', 'AUDIO', 'MEDIARECINDEX', 'CONTROLS']

FLAGS = [(0, ['INPUT_RESTRICT']), (32, ['BIG', 'SMALL', 'U', 'I', 'BOLD', 'B', 'STRONG', 'S', 'STRIKE', 'CODE', 'SAMP', 'KBD', 'Q', 'CITE', 'VAR', 'EM', 'DFN', 'TT', 'SPAN', 'A', 'SUB', 'SUP', 'FONT', 'PWS:NU']), (33, ['H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BLOCKQUOTE']), (34, ['METADATA', 'GUIDE', 'MAP', 'VIDEO', 'AUDIO']), (35, ['BODY', 'HEAD', 'CLEAN']), (39, ['TABLE']), (40, ['HTML']), (41, ['DL']), (43, ['UL', 'OL']), (45, ['FORM']), (46, ['SELECT', 'TEXTAREA']), (47, ['OPTGROUP']), (48, ['DIV']), (49, ['SCRIPT', 'DC:TITLE', 'DC:LANGUAGE']), (64, ['ALIGN', 'COLOR', 'BGCOLOR', 'CLASS', 'RECINDEX', 'FILEPOS', 'INLINE', 'BORDER', 'CELLSPACING', 'CELLPADDING', 'ENCODING', 'COLSPAN', 'ROWSPAN', 'VALIGN', 'LANG', 'SHAPE', 'METHOD', 'ENCTYPE', 'ACCESSKEY', 'CHECKED', 'DISABLED', 'READONLY', 'SIZE', 'MAXLENGTH', 'TABINDEX', 'MULTIPLE', 'PWS:IGNORE', 'PWS:PAGE_ROLE', 'TOPMARGIN', 'LEFTMARGIN', 'RIGHTMARGIN', 'BOTTOMMARGIN', 'HSPACE', 'VSPACE', 'LORECINDEX', 'HIRECINDEX', 'DESCENT', 'BORDERCOLOR', 'SELECTED', 'ENDFILEPOS', 'PWS:AUTO-SUBMIT', 'PWS:PERSISTENT', 'MEDIARECINDEX']), (96, ['WIDTH', 'HEIGHT']), (161, ['P', 'CENTER']), (163, ['PWS:SECTION', 'PWS:FRAMESET']), (164, ['TD', 'TH']), (165, ['TR']), (166, ['THEAD', 'TFOOT', 'TBODY']), (170, ['DT', 'DD']), (172, ['LI']), (175, ['OPTION']), (288, ['BR']), (290, ['META', 'LINK', 'HR', 'IMG', 'REFERENCE', 'LOGHOST', 'AREA', 'PWS:PAGEBREAK', 'PWS:DEMOEND']), (302, ['INPUT', 'BUTTON']), (544, ['PWS:TTS', 'PHON']), (547, ['TITLE', 'RSS', 'CHANNEL', 'DESCRIPTION', 'LANGUAGE', 'COPYRIGHT', 'MANAGINGEDITOR', 'WEBMASTER', 'PUBDATE', 'LASTBUILDDATE', 'CATEGORY', 'GENERATOR', 'DOCS', 'CLOUD', 'TTL', 'IMAGE', 'TEXTINPUT', 'SKIPHOURS', 'SKIPDAYS', 'ITEM', 'AUTHOR', 'COMMENTS', 'ENCLOSURE', 'GUID', 'SOURCE', 'FEED', 'ENTRY', 'ITEMS', 'UPDATED', 'SUBTITLE', 'RIGHTS', 'PUBLISHED', 'CONTRIBUTOR', 'LOGO', 'ICON', 'RDF:RDF', 'RDF:SEQ', 'RDF:LI', 'DC:PUBLISHER', 'DC:CREATOR', 'DC:RIGHTS', 'DC:DATE', 'DC:DESCRIPTION', 'DC:SUBJECT', 'SY:UPDATEPERIOD', 'SY:UPDATEFREQUENCY', 'SY:UPDATEBASE', 'CONTENT:ENCODED', 'XML', 'DCTERMS:ABSTRACT']), (561, ['STYLE']), (576, ['SRC', 'TYPE', 'PREFIX', 'LOGAS', 'ID', 'BACKGROUND', 'COORDS', 'HREF', 'NAME', 'SUMMARY', 'ACTION', 'FOR', 'VALUE', 'ALT', 'USEMAP', 'MEDIA', 'ONCLICK', 'FACE', 'ONCHANGE', 'ONSUBMIT', 'ONRESET', 'ONLOAD', 'VERSION', 'RDF:RESOURCE', 'RDF:ABOUT', 'HTTP-EQUIV', 'XML:LANG', 'REL', 'CONTROLS']), (608, ['URL']), (611, ['CONTENT']), (814, ['LABEL'])]

KEYWORDS = [(w, i + 1) for i, w in enumerate(['BLACK', 'SILVER', 'GRAY', 'WHITE', 'MAROON', 'RED', 'PURPLE', 'FUCHSIA', 'GREEN', 'LIME', 'OLIVE', 'YELLOW', 'NAVY', 'BLUE', 'TEAL', 'AQUA', 'LEFT', 'CENTER', 'RIGHT', 'JUSTIFY', 'CHAR', 'POETRY', 'TOP', 'MIDDLE', 'BOTTOM', 'BASELINE', 'ABSMIDDLE', 'ABSBOTTOM', 'TEXTTOP', 'TEXT', 'PASSWORD', 'CHECKBOX', 'RADIO', 'SUBMIT', 'IMAGE', 'RESET', 'BUTTON', 'HIDDEN', 'FILE', 'XML', 'MULTIPART/FORM-DATA'])] + [
    ("X-WWW-FORM-URLENCODED", 42), ("APPLICATION/X-WWW-FORM-URLENCODED", 42),
    ("GET", 44), ("POST", 45), ("CIRCLE", 46), ("RECT", 47), ("POLY", 48),
    ("DEFAULT", 49), ("YES", 50), ("NO", 51), ("HIRA", 52), ("KATA", 53),
    ("LATN", 54), ("HANG", 55)]


def references():
    table = dict(html.entities.name2codepoint)
    table["apos"] = 0x27
    # Ascending code point; the one tie-free order the ids follow.
    ordered = sorted(table.items(), key=lambda kv: (kv[1], kv[0]))
    return ordered


class Node:
    def __init__(self, ch):
        self.ch = ch
        self.lo = self.eq = self.hi = None
        self.value = 0


def insert(root, word, value):
    if root is None:
        root = Node(word[0])
    node = root
    i = 0
    while True:
        c = word[i]
        if c < node.ch:
            if node.lo is None:
                node.lo = Node(c)
            node = node.lo
        elif c > node.ch:
            if node.hi is None:
                node.hi = Node(c)
            node = node.hi
        else:
            i += 1
            if i == len(word):
                node.value = value
                return root
            if node.eq is None:
                node.eq = Node(word[i])
            node = node.eq


def build(words):
    # Balanced: insert the middle word of each sorted range first.
    words = sorted(words, key=lambda wv: [ord(c) for c in wv[0]])
    root = None
    def add(lo, hi):
        nonlocal root
        if lo > hi:
            return
        mid = (lo + hi) // 2
        root = insert(root, words[mid][0], words[mid][1])
        add(lo, mid - 1)
        add(mid + 1, hi)
    add(0, len(words) - 1)
    return root


def layout(root):
    # The higher sibling lies before its node; lower sibling and child after.
    order = []
    def emit(node):
        if node is None:
            return
        emit(node.hi)
        order.append(node)
        emit(node.eq)
        emit(node.lo)
    emit(root)
    index = {id(n): i for i, n in enumerate(order)}
    # The root is the first node: rotate so that it is (higher part moves).
    rows = []
    for i, n in enumerate(order):
        lo = index[id(n.lo)] - i if n.lo else 0
        eq = index[id(n.eq)] - i if n.eq else 0
        hi = i - index[id(n.hi)] if n.hi else 0
        assert lo >= 0 and eq >= 0 and hi >= 0
        rows.append((ord(n.ch), lo, eq, hi, n.value))
    return rows, index[id(root)]


def emit_tree(name, words):
    rows, root = layout(build(words))
    print("extern const KeywordNode %s[] = {" % name)
    for r in rows:
        print("    {%d, %d, %d, %d, %d}," % r)
    print("};")
    print("extern const uint32_t %sRoot = %d;" % (name, root))
    print("extern const uint32_t %sCount = %d;" % (name, len(rows)))


def main():
    flag_of = {}
    for value, members in FLAGS:
        for m in members:
            flag_of[m] = value
    print("// Generated by tools/gen-html-names/gen_html_names.py; do not edit.")
    print("// clang-format off")
    print("#include \"bookengine/markup/HtmlNames.h\"")
    print()
    print("namespace htmlnames {")
    print()
    print("extern const uint16_t kNameFlags[210] = {")
    print("    0x0000,")
    for i, n in enumerate(NAMES):
        print("    0x%04X, // %d %s" % (flag_of[n], i + 1, n))
    print("};")
    print()
    print("extern const char* const kNames[210] = {")
    print("    \"\",")
    for n in NAMES:
        print("    \"%s\"," % n)
    print("};")
    print()
    refs = references()
    print("extern const uint32_t kReferenceCodePoints[254] = {")
    print("    0,")
    for i, (name, cp) in enumerate(refs):
        print("    0x%04X, // %d %s" % (cp, i + 1, name))
    print("};")
    print()
    emit_tree("kNameTree", [(n, i + 1) for i, n in enumerate(NAMES)])
    print()
    emit_tree("kReferenceTree", [(name, i + 1) for i, (name, cp) in enumerate(refs)])
    print()
    emit_tree("kKeywordTree", KEYWORDS)
    print()
    print("} // namespace htmlnames")


def constant_name(name):
    words = [w for w in re.split(r"[:_\-]", name) if w]
    return "kHtml" + "".join(w[0] + w[1:].lower() for w in words)


def header():
    lines = ["// Generated by tools/gen-html-names/gen_html_names.py; do not edit.",
             "// The name ids of the HTML vocabulary (tag and attribute names share one",
             "// numbering, stored in saved element tables and tokenizer states).",
             "#pragma once",
             "",
             "#include <cstdint>",
             "",
             "// clang-format off",
             "enum HtmlNameId : uint16_t {",
             "    kHtmlNone = 0,"]
    for i, n in enumerate(NAMES):
        lines.append("    %s = %d, // %s" % (constant_name(n), i + 1, n))
    lines += ["};", "// clang-format on", ""]
    return "\n".join(lines)


def source():
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        main()
    return out.getvalue()


def header_path(tables_path):
    return os.path.join(os.path.dirname(tables_path), "HtmlNameIds.h")


def run(argv):
    if len(argv) == 3 and argv[1] == "--check":
        stale = 0
        for path, text in ((argv[2], source()), (header_path(argv[2]), header())):
            with open(path, encoding="utf-8") as f:
                if f.read() != text:
                    print(f"{path} is out of date; run {argv[0]} {argv[2]}", file=sys.stderr)
                    stale = 1
        return stale
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "w", encoding="utf-8") as f:
        f.write(source())
    with open(header_path(argv[1]), "w", encoding="utf-8") as f:
        f.write(header())
    return 0


if __name__ == "__main__":
    sys.exit(run(sys.argv))
