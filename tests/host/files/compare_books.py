#!/usr/bin/python3
"""Compares a book written in place (OUT) with the one it was written over (IN), part by part:
prints each formula cell whose stored result differs ("Budget!C3 <old> -> <new>") and every other
difference it finds (lines starting "DIFFERS"). Parts other than the sheets must be the same bytes,
stored the same way; the sheets (xlsx worksheets, ods content.xml) are read element by element,
where only a formula cell's result and its kind may differ, and those of the other cells of an
array formula's block (xlsx t="array", an ods matrix), which hold its results."""
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
TABLE = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
OFFICE = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
TEXT = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
CALCEXT = "{urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0}"
ODS_RESULT = {OFFICE + "value-type", OFFICE + "value", OFFICE + "date-value", OFFICE + "time-value",
              OFFICE + "boolean-value", OFFICE + "string-value", CALCEXT + "value-type"}

out = []
members = {}  # id of a cell of an array formula's block (not its first) -> its place, R1C1


def place(name):
    m = re.fullmatch(r"([A-Z]+)(\d+)", name or "")
    if m is None:
        return None
    k = 0
    for ch in m.group(1):
        k = k * 26 + ord(ch) - 64
    return int(m.group(2)) - 1, k - 1


def find_members(root):
    """The cells of every array formula's block but its first, by their place."""
    blocks, cells = [], []
    if root.tag == MAIN + "worksheet":
        for c in root.iter(MAIN + "c"):
            if place(c.get("r")):
                cells.append(place(c.get("r")) + (c,))
            f = c.find(MAIN + "f")
            if f is not None and f.get("t") == "array" and f.get("ref"):
                first, _, last = f.get("ref").partition(":")
                if place(first) and place(last or first):  # a malformed block holds no cell
                    blocks.append((place(first), place(last or first)))
    else:
        for table in root.iter(TABLE + "table"):
            blocks_here, cells_here, r = [], [], 0
            for row in table.iter(TABLE + "table-row"):
                k = 0
                for c in row:
                    if c.tag not in (TABLE + "table-cell", TABLE + "covered-table-cell"):
                        continue
                    cells_here.append((r, k, c))
                    spans = (c.get(TABLE + "number-matrix-rows-spanned"),
                             c.get(TABLE + "number-matrix-columns-spanned"))
                    if spans[0]:
                        blocks_here.append(((r, k), (r + int(spans[0]) - 1, k + int(spans[1]) - 1)))
                    k += int(c.get(TABLE + "number-columns-repeated", "1"))
                r += int(row.get(TABLE + "number-rows-repeated", "1"))
            blocks += blocks_here
            cells += cells_here
    for r, k, c in cells:
        for (r1, k1), (r2, k2) in blocks:
            if r1 <= r <= r2 and k1 <= k <= k2 and (r, k) != (r1, k1):
                members[id(c)] = "R%dC%d" % (r + 1, k + 1)


def same(a, b, where, skip=()):
    """Everything of two elements but the attributes in skip."""
    if a.tag != b.tag:
        out.append("DIFFERS %s: <%s> and <%s>" % (where, a.tag, b.tag))
        return
    for key in set(a.attrib) | set(b.attrib):
        if key not in skip and a.attrib.get(key) != b.attrib.get(key):
            out.append("DIFFERS %s: %s" % (where, key))
    if (a.text or "") != (b.text or "") or (a.tail or "") != (b.tail or ""):
        out.append("DIFFERS %s: text" % where)
    if len(a) != len(b):
        out.append("DIFFERS %s: children" % where)
        return
    for x, y in zip(a, b):
        compare(x, y, where + "/" + x.tag.split("}")[-1])


def xlsx_cell(a, b, where):
    ref = where + "!" + a.get("r", "?")
    same_but = [x for x in a if x.tag != MAIN + "v"]
    if [x.tag for x in same_but] != [x.tag for x in b if x.tag != MAIN + "v"]:
        out.append("DIFFERS %s: children" % ref)
        return
    for x, y in zip(same_but, [x for x in b if x.tag != MAIN + "v"]):
        same(x, y, ref)
    same(ET.Element(a.tag, a.attrib), ET.Element(b.tag, b.attrib), ref, skip={"t"})
    old = (a.get("t", "n"), a.findtext(MAIN + "v"))
    new = (b.get("t", "n"), b.findtext(MAIN + "v"))
    if old != new:
        out.append("%s %s:%s -> %s:%s" % (ref, old[0], old[1], new[0], new[1]))


def ods_shown(cell):
    return "\n".join("".join(p.itertext()) for p in cell if p.tag == TEXT + "p")


def ods_value(cell):
    kind = cell.get(CALCEXT + "value-type") or cell.get(OFFICE + "value-type", "")
    value = (cell.get(OFFICE + "value") or cell.get(OFFICE + "boolean-value")
             or cell.get(OFFICE + "string-value") or ods_shown(cell))
    return "%s:%s" % (kind, value)


def ods_cell(a, b, where):
    others = lambda c: [x for x in c if x.tag != TEXT + "p"]
    if [x.tag for x in others(a)] != [x.tag for x in others(b)]:
        out.append("DIFFERS %s: children" % where)
        return
    for x, y in zip(others(a), others(b)):
        same(x, y, where)
    same(ET.Element(a.tag, a.attrib), ET.Element(b.tag, b.attrib), where, skip=ODS_RESULT)
    if ods_value(a) != ods_value(b):
        out.append("%s %s -> %s" % (where, ods_value(a), ods_value(b)))


def compare(a, b, where):
    if a.tag == MAIN + "c" and a.find(MAIN + "f") is not None:
        xlsx_cell(a, b, where.split("/")[0])
    elif a.tag == MAIN + "c" and id(a) in members:
        xlsx_cell(a, b, where.split("/")[0])
    elif a.tag == TABLE + "table-cell" and a.get(TABLE + "formula") is not None:
        ods_cell(a, b, a.get(TABLE + "formula"))
    elif a.tag == TABLE + "table-cell" and id(a) in members:
        ods_cell(a, b, members[id(a)])
    else:
        same(a, b, where)


book_in, book_out = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
names = [i.filename for i in book_in.infolist()]
if names != [i.filename for i in book_out.infolist()]:
    out.append("DIFFERS the parts: %s and %s" % (names, [i.filename for i in book_out.infolist()]))
for name in names:
    if name not in book_out.namelist():
        continue
    x, y = book_in.getinfo(name), book_out.getinfo(name)
    if re.fullmatch(r"xl/worksheets/[^/]+\.xml|content\.xml", name):
        a = ET.fromstring(book_in.read(name))
        b = ET.fromstring(book_out.read(name))
        find_members(a)
        same(a, b, name.split("/")[-1][:-4])
    elif (book_in.read(name) != book_out.read(name) or x.CRC != y.CRC
          or x.compress_size != y.compress_size or x.compress_type != y.compress_type):
        out.append("DIFFERS part %s" % name)
print("\n".join(out))
