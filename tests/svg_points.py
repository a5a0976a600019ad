#!/usr/bin/env python3
"""Reads a picture of nettrain_report as XML and prints, for every plot, its id
and the number of dots in it. Fails when the file is not well-formed SVG or a
dot lies outside its plot's frame."""
import re
import sys
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"


def dots(path):
    """The absolute places of the dots of one path: 'M x y h0' then 'm dx dy h0' ..."""
    if path.get("transform") != "scale(0.1)":
        raise ValueError("a dot path is not in tenths of a pixel")
    places, x, y = [], 0, 0
    for command, dx, dy in re.findall(r"([Mm])(-?\d+) (-?\d+)h0", path.get("d")):
        x, y = (int(dx), int(dy)) if command == "M" else (x + int(dx), y + int(dy))
        places.append((x / 10, y / 10))
    if re.sub(r"[Mm]-?\d+ -?\d+h0", "", path.get("d")):
        raise ValueError("a dot path holds more than dots")
    return places


def main(file_name):
    root = ElementTree.parse(file_name).getroot()
    if root.tag != SVG + "svg":
        raise ValueError("the root element is not svg")
    for panel in root.iter(SVG + "g"):
        if panel.get("class") != "panel":
            continue
        area = panel.find(SVG + "rect[@class='plot-area']")
        left, top = float(area.get("x")), float(area.get("y"))
        right, bottom = left + float(area.get("width")), top + float(area.get("height"))
        count = 0
        for path in panel.findall(SVG + "path[@class='points']"):
            for x, y in dots(path):
                if not (left - 0.05 <= x <= right + 0.05 and top - 0.05 <= y <= bottom + 0.05):
                    raise ValueError(f"{panel.get('id')}: a dot at {x} {y} lies outside its frame")
                count += 1
        print(panel.get("id"), count)


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except (ElementTree.ParseError, ValueError, AttributeError, TypeError) as failure:
        print(f"{sys.argv[1]}: {failure}", file=sys.stderr)
        sys.exit(1)
