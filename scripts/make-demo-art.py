#!/usr/bin/env python3
"""Draws the demo network's pictures: demo/art/background.png and
demo/art/map.png, and prints the map positions of the demo boards' cities.

The background is procedural. The map is rasterised from the Natural Earth
country outlines of the npm package world-atlas (public domain data), which
scripts/make-demo-art.sh installs into a temporary folder.

Map projection: Lambert azimuthal equal-area centred on 100 W, 45 N,
    k  = sqrt(2 / (1 + sin p0 sin p + cos p0 cos p cos(l - l0)))
    u  = k cos p sin(l - l0)
    v  = k (cos p0 sin p - sin p0 cos p cos(l - l0))
    x  = X0 + S * u,  y = Y0 - S * v      (map pixels, y down)
with S, X0 and Y0 printed by the script (fixed below). A board's coordinate
tail in the nodelist is (round(x), round(y)) of its city.

Map values (korvel-vga reads the PNG as: alpha below 128 transparent, else
value 63 - grey level): sea transparent, land a low brightness, country
borders brighter, coastlines brightest.

Usage: make-demo-art.py ATLAS_DIR OUT_DIR   (ATLAS_DIR holds countries-50m.json)
"""
import json
import math
import os
import struct
import sys
import zlib

MAP_W, MAP_H = 212, 170
LON0, LAT0 = -100.0, 45.0
# Scale and offset: chosen so that the map runs from the Bering Strait to
# Newfoundland and from the Arctic islands to Panama.
SCALE = 136.0
X0, Y0 = 94.0, 86.0

LAND, BORDER, COAST = 20, 36, 50  # brightness levels 0..63

CITIES = [
    ("Anchorage", -149.90, 61.22), ("Vancouver", -123.12, 49.28), ("Seattle", -122.33, 47.61),
    ("San Francisco", -122.42, 37.77), ("Los Angeles", -118.24, 34.05), ("Phoenix", -112.07, 33.45),
    ("Denver", -104.99, 39.74), ("Calgary", -114.07, 51.05), ("Winnipeg", -97.14, 49.90),
    ("Minneapolis", -93.27, 44.98), ("Chicago", -87.63, 41.88), ("Dallas", -96.80, 32.78),
    ("Houston", -95.37, 29.76), ("New Orleans", -90.07, 29.95), ("Atlanta", -84.39, 33.75),
    ("Miami", -80.19, 25.76), ("Washington", -77.04, 38.91), ("New York", -74.01, 40.71),
    ("Boston", -71.06, 42.36), ("Toronto", -79.38, 43.65), ("Montreal", -73.57, 45.50),
    ("Halifax", -63.57, 44.65), ("St. John's", -52.71, 47.56), ("Mexico City", -99.13, 19.43),
    ("Monterrey", -100.32, 25.69), ("Guadalajara", -103.35, 20.67), ("Havana", -82.37, 23.11),
    ("Salt Lake City", -111.89, 40.76), ("Kansas City", -94.58, 39.10), ("Detroit", -83.05, 42.33),
    ("Yellowknife", -114.37, 62.45), ("Whitehorse", -135.06, 60.72), ("Edmonton", -113.49, 53.55),
    ("Regina", -104.61, 50.45), ("Honolulu", -157.86, 21.31), ("Portland", -122.68, 45.52),
    ("St. Louis", -90.20, 38.63), ("Nashville", -86.78, 36.16), ("Albuquerque", -106.65, 35.08),
    ("Quebec", -71.21, 46.81), ("Ottawa", -75.70, 45.42), ("Juneau", -134.42, 58.30),
]


def project(lon, lat):
    l, p = math.radians(lon - LON0), math.radians(lat)
    p0 = math.radians(LAT0)
    c = 1 + math.sin(p0) * math.sin(p) + math.cos(p0) * math.cos(p) * math.cos(l)
    if c < 1e-9:
        return None
    k = math.sqrt(2 / c)
    u = k * math.cos(p) * math.sin(l)
    v = k * (math.cos(p0) * math.sin(p) - math.sin(p0) * math.cos(p) * math.cos(l))
    return X0 + SCALE * u, Y0 - SCALE * v


def decode_arcs(topo):
    sx, sy = topo["transform"]["scale"]
    tx, ty = topo["transform"]["translate"]
    arcs = []
    for arc in topo["arcs"]:
        x = y = 0
        points = []
        for dx, dy in arc:
            x += dx
            y += dy
            points.append((x * sx + tx, y * sy + ty))
        arcs.append(points)
    return arcs


def ring_points(ring, arcs):
    points = []
    for index in ring:
        arc = arcs[index] if index >= 0 else list(reversed(arcs[~index]))
        points.extend(arc if not points else arc[1:])
    return points


def polygons_of(geometry):
    if geometry["type"] == "Polygon":
        return [geometry["arcs"]]
    if geometry["type"] == "MultiPolygon":
        return geometry["arcs"]
    return []


def fill_polygon(grid, rings, level):
    """Even-odd scanline fill of the projected rings (holes included)."""
    edges = []
    for ring in rings:
        for (x1, y1), (x2, y2) in zip(ring, ring[1:] + ring[:1]):
            if y1 != y2:
                edges.append((x1, y1, x2, y2))
    for row in range(MAP_H):
        yc = row + 0.5
        xs = []
        for x1, y1, x2, y2 in edges:
            if (y1 <= yc < y2) or (y2 <= yc < y1):
                xs.append(x1 + (yc - y1) * (x2 - x1) / (y2 - y1))
        xs.sort()
        for a, b in zip(xs[0::2], xs[1::2]):
            start, end = max(0, math.ceil(a - 0.5)), min(MAP_W - 1, math.floor(b - 0.5))
            for col in range(start, end + 1):
                grid[row][col] = max(grid[row][col], level)


def draw_line(grid, points, level):
    for (x1, y1), (x2, y2) in zip(points, points[1:]):
        steps = max(1, int(max(abs(x2 - x1), abs(y2 - y1)) * 2))
        for i in range(steps + 1):
            x = x1 + (x2 - x1) * i / steps
            y = y1 + (y2 - y1) * i / steps
            col, row = int(math.floor(x)), int(math.floor(y))
            if 0 <= col < MAP_W and 0 <= row < MAP_H:
                grid[row][col] = max(grid[row][col], level)


def write_png(path, width, height, rows, colour_type):
    raw = b"".join(b"\0" + bytes(row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                  + chunk(b"IEND", b""))


def level_to_grey(level):
    return (level * 255 + 31) // 63


def make_map(atlas_dir, out_dir):
    with open(os.path.join(atlas_dir, "countries-50m.json")) as f:
        topo = json.load(f)
    arcs = decode_arcs(topo)
    projected = [[project(lon, lat) for lon, lat in arc] for arc in arcs]
    grid = [[0] * MAP_W for _ in range(MAP_H)]
    uses = [0] * len(arcs)
    for geometry in topo["objects"]["countries"]["geometries"]:
        for polygon in polygons_of(geometry):
            rings = []
            for ring in polygon:
                for index in ring:
                    uses[index if index >= 0 else ~index] += 1
                points = ring_points(ring, projected)
                if all(p is not None for p in points):
                    rings.append(points)
            fill_polygon(grid, rings, LAND)
    # An arc shared by two countries is a border; one used once is a coast.
    for index, arc in enumerate(projected):
        if any(p is None for p in arc):
            continue
        draw_line(grid, arc, COAST if uses[index] == 1 else BORDER)
    rows = []
    for row in grid:
        line = []
        for level in row:
            line += [level_to_grey(level), 255] if level else [0, 0]
        rows.append(line)
    write_png(os.path.join(out_dir, "map.png"), MAP_W, MAP_H, rows, 4)


def make_background(out_dir):
    """A dark blue-grey study: a soft vertical gradient, a fine diagonal
    weave and the faint outline of a globe with its meridians."""
    seed = 12345
    rows = []
    cx, cy, radius = 160.0, 104.0, 74.0
    for y in range(200):
        row = []
        for x in range(320):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            level = 7 + y * 9 / 199.0
            level += 1.0 if (x + y) % 6 == 0 else 0.0
            level += ((seed >> 16) % 3 - 1) * 0.6
            dx, dy = (x - cx) / radius, (y - cy) / radius
            d = math.hypot(dx, dy)
            if d <= 1.0:
                level += 2.0
                # parallels and meridians of the globe
                lat = math.asin(max(-1.0, min(1.0, dy)))
                if abs((math.degrees(lat) + 90) % 20 - 10) > 8.6:
                    level += 3.0
                width = math.sqrt(max(1e-6, 1 - dy * dy))
                lon = math.asin(max(-1.0, min(1.0, dx / width)))
                if abs((math.degrees(lon) + 90) % 30 - 15) > 13.2:
                    level += 3.0
            if abs(d - 1.0) < 0.025:
                level += 7.0
            level = max(0, min(40, int(round(level))))
            row.append(level_to_grey(level))
        rows.append(row)
    write_png(os.path.join(out_dir, "background.png"), 320, 200, rows, 0)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    atlas_dir, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    make_background(out_dir)
    make_map(atlas_dir, out_dir)
    print(f"map {MAP_W} x {MAP_H}; Lambert azimuthal equal-area at {LON0}, {LAT0}; "
          f"S={SCALE} X0={X0} Y0={Y0}")
    for name, lon, lat in CITIES:
        p = project(lon, lat)
        x, y = int(round(p[0])), int(round(p[1]))
        inside = 0 <= x <= MAP_W and 0 <= y <= MAP_H
        print(f"{name:16s} {x:03d},{y:03d}{'' if inside else '  (off the map)'}")


if __name__ == "__main__":
    main()
