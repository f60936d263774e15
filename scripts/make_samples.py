#!/usr/bin/env python3
"""Makes the bundled sample files in samples/: one 50 m grid sheet (*.mem) of ground shaped as real
mountains are (an old volcano's caldera and cone, valleys cut by its rivers, a coast), and one GPS
walk on that sheet, laid out as a trail is (most of it under a grade of 30 %), as the .trk an older
GPS unit would log and as the GPX a phone would record, both in WGS 84 with the same positions and
times (the walk is laid out in the sheet's Tokyo datum and converted with PROJ's cs2cs, Debian
proj-bin).

The ground's slopes read as real ground's do at 50 m: half of it under some 18 degrees, a tenth
over 25, hardly any over 35. No real 50 m sheet may be given away: the ground is made, by forms laid
on one another and then cut by the water that runs off them.

The output is deterministic; run it again after changing it and commit the files it writes.
Usage: python3 scripts/make_samples.py [OUTPUT_DIR]
"""
import functools
import heapq
import math
import os
import subprocess
import sys

SHEET_CODE = "523960"
SHEET_NAME = "箱根"
# Lower-left and upper-right corners: degrees, minutes, seconds.
LOWER_LEFT = ((35, 10, 0), (139, 0, 0))
UPPER_RIGHT = ((35, 15, 0), (139, 7, 30))


def corner_text(dms):
    d, m, s = dms
    return f"{d:03d}{m:02d}{s:02d}"


def header():
    # Positions 12-23 hold three survey years and 24-29 the grid size, 200 columns by 200 rows, as the
    # published sheets have them (Tozelka reads neither; GDAL's JDEM driver checks the years).
    text = SHEET_CODE.ljust(11) + "1994" + "1997" + "1999" + "200" + "200"
    text += corner_text(LOWER_LEFT[0]) + corner_text(LOWER_LEFT[1])
    text += corner_text(UPPER_RIGHT[0]) + corner_text(UPPER_RIGHT[1])
    text += " " + SHEET_NAME
    return text


# The sheet's cells on the ground: 2.25" of longitude and 1.5" of latitude at 35 deg 12.5' N.
MID_LAT = math.radians(35 + 12.5 / 60)
CELL_X = 111320.0 * math.cos(MID_LAT) * 2.25 / 3600   # metres west to east
CELL_Y = 110950.0 * 1.5 / 3600                        # metres north to south


def _hash(ix, iy, seed):
    """A number in [0, 1) for a lattice point, the same on every machine and Python."""
    h = (ix * 374761393 + iy * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    h ^= h >> 16
    return (h & 0xFFFF) / 65536.0


def _fade(t):
    return t * t * t * (t * (t * 6 - 15) + 10)


def noise(x, y, seed):
    """Smooth gradient noise of unit wavelength, about -0.7 to 0.7: a surface with no steps and,
    unlike noise of values at lattice points, no streaks along the lattice."""
    ix, iy = math.floor(x), math.floor(y)
    fx, fy = x - ix, y - iy

    def corner(cx, cy):
        angle = 2 * math.pi * _hash(ix + cx, iy + cy, seed)
        return math.cos(angle) * (fx - cx) + math.sin(angle) * (fy - cy)

    u, v = _fade(fx), _fade(fy)
    a = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * u
    b = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * u
    return a + (b - a) * v


# Positions in metres from the sheet's south-west corner, x east and y north. The caldera of an old
# volcano fills the west, its central cone rising to some 1,400 m; beyond its rim the ground falls
# to the east and to the sea at the south-east corner. Rain then carves the valleys (erode below):
# the same forms with straight valleys cut into them look made by a machine.
CALDERA = (3600.0, 5000.0)
RIM_RADIUS = 3300.0
CONE = (3100.0, 4700.0)


def coast_distance(x, y):
    """Metres inland from the coast (negative at sea): a shore running north-east, as Sagami Bay's
    does, with headlands and coves."""
    d = (8700.0 + 0.55 * y - x) / math.hypot(1, 0.55)
    return d + 260.0 * noise(x / 1800.0, y / 1800.0, 71) + 90.0 * noise(x / 500.0, y / 500.0, 72)


def uplift(x, y):
    """The ground before the rain: the volcano, rolling hills and roughness; None at sea."""
    inland = coast_distance(x, y)
    if inland < 0:
        return None
    # Irregular shapes: the positions bent a little before the forms are laid on them.
    wx = x + 420.0 * noise(x / 2600.0, y / 2600.0, 11)
    wy = y + 420.0 * noise(x / 2600.0, y / 2600.0, 12)
    d = math.hypot(wx - CALDERA[0], wy - CALDERA[1])
    # The rim is breached to the east, where the caldera's water leaves it, and the floor falls
    # towards the breach.
    east = math.atan2(wy - CALDERA[1], wx - CALDERA[0])
    breach = math.exp(-(east / 0.32) ** 2)
    rim = 330.0 * (1.0 - 0.85 * breach)
    floor = 620.0 - 90.0 * (wx - CALDERA[0]) / d * min(d, RIM_RADIUS) / RIM_RADIUS if d > 0 else 620.0
    if d < RIM_RADIUS:
        volcano = floor + rim * math.exp(-((d - RIM_RADIUS) / 700.0) ** 2)
    else:
        volcano = (floor + rim) * math.exp(-((d - RIM_RADIUS) / 3600.0) ** 1.4)
    rim_peaks = 140.0 * max(0.0, noise(wx / 900.0, wy / 900.0, 21)) * math.exp(-((d - RIM_RADIUS) / 600.0) ** 2)
    cone = 470.0 * math.exp(-(math.hypot(wx - CONE[0], wy - CONE[1]) / 1000.0) ** 1.5)
    h = volcano + rim_peaks * (1.0 - breach) + cone
    h = max(h, 260.0 + 90.0 * noise(wx / 3000.0, wy / 3000.0, 31))
    # Ridges and spurs at every scale down to a few cells.
    ridged = sum(a * (0.5 - abs(noise(wx / w, wy / w, 41 + k)))
                 for k, (w, a) in enumerate(((2200.0, 200.0), (1100.0, 110.0), (550.0, 50.0), (270.0, 20.0))))
    h += ridged * min(1.0, 0.6 + h / 1000.0)
    # The coast: a plain and low cliffs, the land meeting the sea at a few metres.
    return 3.0 + (h - 3.0) * (1.0 - math.exp(-inland / 900.0))


# A cell and its eight neighbours, weighted 4 : 2 : 1.
BLUR = [((dc, dr), (2 - abs(dc)) * (2 - abs(dr)) / 16.0) for dc in (-1, 0, 1) for dr in (-1, 0, 1)]


def carve(heights):
    """Rain on the ground: the water of each cell runs to its lowest neighbour (hollows filled
    first, as lakes fill to their outlet), and where much of it gathers it cuts a valley, deeper
    the more ground drains through it; the valley's sides rise at the pitch of real valley sides.
    The valleys so cut join as rivers do. Heights are rows of cells (north first), None at sea."""
    rows, columns = len(heights), len(heights[0])
    cells = [(c, r) for r in range(rows) for c in range(columns) if heights[r][c] is not None]
    # The surface water would run on: each hollow filled to its lowest rim (priority flood from
    # the sea and the sheet's edges).
    level = {}
    frontier = []
    for c, r in cells:
        edge = c in (0, columns - 1) or r in (0, rows - 1) or any(
            heights[rr][cc] is None for cc, rr in ((c - 1, r), (c + 1, r), (c, r - 1), (c, r + 1))
            if 0 <= cc < columns and 0 <= rr < rows)
        if edge:
            level[c, r] = heights[r][c]
            heapq.heappush(frontier, (heights[r][c], c, r))
    order = []  # cells from the outlets up
    while frontier:
        h, c, r = heapq.heappop(frontier)
        order.append((c, r))
        for dc in (-1, 0, 1):
            for dr in (-1, 0, 1):
                cc, rr = c + dc, r + dr
                if (cc, rr) in level or not (0 <= cc < columns and 0 <= rr < rows) or heights[rr][cc] is None:
                    continue
                # A hair above the cell it drains to, so that every cell has a way down.
                level[cc, rr] = max(heights[rr][cc], h + 1e-3)
                heapq.heappush(frontier, (level[cc, rr], cc, rr))
    # Where each cell's water goes: its steepest way down on the filled surface.
    downhill = {}
    for c, r in order:
        best = None
        for dc in (-1, 0, 1):
            for dr in (-1, 0, 1):
                cc, rr = c + dc, r + dr
                if (dc, dr) == (0, 0) or (cc, rr) not in level:
                    continue
                run = math.hypot(dc * CELL_X, dr * CELL_Y)
                drop = (level[c, r] - level[cc, rr]) / run
                if drop > 0 and (best is None or drop > best[0]):
                    best = (drop, (cc, rr))
        if best:
            downhill[c, r] = best[1]
    # The cells each cell drains, counted from the heads of the valleys down.
    area = dict.fromkeys(level, 1.0)
    for cell in reversed(order):
        if cell in downhill:
            area[downhill[cell]] += area[cell]
    # How deep each stretch cuts: a few metres at a gully's head (tens of cells draining), nearly
    # 190 m where the river leaves the hills.
    depth = {cell: 190.0 * (1.0 - math.exp(-math.sqrt(a) / 40.0)) for cell, a in area.items() if a >= 6}
    # The valley's sides: each cell is lowered as far as the deepest cut near it reaches at the
    # sides' pitch.
    pitch = math.tan(math.radians(17))
    lowered = {}
    for (c, r), d in depth.items():
        reach = int(d / pitch / min(CELL_X, CELL_Y)) + 1
        for dr in range(-reach, reach + 1):
            for dc in range(-reach, reach + 1):
                cc, rr = c + dc, r + dr
                if (cc, rr) not in level:
                    continue
                cut = d - math.hypot(dc * CELL_X, dr * CELL_Y) * pitch
                if cut > lowered.get((cc, rr), 0.0):
                    lowered[cc, rr] = cut
    # Rounded, as slopes wear: a valley's sides meet its floor and the ridges above in curves.
    lowered = {(c, r): sum(lowered.get((c + dc, r + dr), 0.0) * w for (dc, dr), w in BLUR) for c, r in level}
    for (c, r), cut in lowered.items():
        # A hollow's floor stays where it is (the water over it is a lake); nothing is cut below
        # the sea.
        heights[r][c] = max(min(heights[r][c], level[c, r] - cut), 1.0 + 0.02 * cut)


def cell_centre(column, row):
    return (column - 0.5) * CELL_X, (200 - row + 0.5) * CELL_Y


_GRID = []


def elevation(column, row):
    """Elevation in metres of a cell (column 1 west, row 1 north); None for sea."""
    if not _GRID:
        heights = [[uplift(*cell_centre(c, r)) for c in range(1, 201)] for r in range(1, 201)]
        carve(heights)
        for row_heights in heights:
            _GRID.append([None if v is None else max(v, 0.5) for v in row_heights])
    return _GRID[row - 1][column - 1]


def data_line(row):
    fields = []
    for column in range(1, 201):
        e = elevation(column, row)
        if e is None:
            fields.append("-9999")
        else:
            fields.append(f"{int(round(e * 10)):05d}")
    return f"{SHEET_CODE}{row:03d}" + "".join(fields)


def write_sheet(path):
    # Every record of a published sheet, the header included, is as long as a data record: 1,009
    # bytes before its line end. GDAL's JDEM driver finds the data records by that length.
    head = header().encode("cp932").ljust(len(data_line(1)))
    with open(path, "wb") as f:
        f.write(head + b"\r\n")
        for row in range(1, 201):
            f.write(data_line(row).encode("cp932") + b"\r\n")


def sheet_value(x, y):
    """The elevation between the four cell centres around a position, as the profile reads it:
    the stored tenths, sea as 0 m."""
    fc = x / CELL_X + 0.5
    fr = 200.5 - y / CELL_Y
    c0 = min(max(int(math.floor(fc)), 1), 199)
    r0 = min(max(int(math.floor(fr)), 1), 199)
    tc = min(max(fc - c0, 0.0), 1.0)
    tr = min(max(fr - r0, 0.0), 1.0)

    def at(c, r):
        e = elevation(c, r)
        return 0.0 if e is None else round(e * 10) / 10

    top = at(c0, r0) * (1 - tc) + at(c0 + 1, r0) * tc
    bottom = at(c0, r0 + 1) * (1 - tc) + at(c0 + 1, r0 + 1) * tc
    return top * (1 - tr) + bottom * tr


# The walk: from the village where the river leaves the hills, up the spurs to the highest point of
# the caldera's rim to the north-east, and on along the rim to its peak in the north-west. It is
# laid out as a hiker's path is: the least effort over the cells, where a step steeper than a trail
# climbs costs far more than a longer way round.
WALK_CELLS = [(171, 85), (68, 26), (24, 42)]  # the start, the summit (the rest there), the end


def trail(start, goal):
    """The cells of the least-effort path between two cells (8 neighbours)."""
    def cost(a, b):
        ea, eb = elevation(*a), elevation(*b)
        if ea is None or eb is None:
            return None
        (xa, ya), (xb, yb) = cell_centre(*a), cell_centre(*b)
        run = math.hypot(xb - xa, yb - ya)
        grade = abs(eb - ea) / run
        # A trail climbs at a tenth or so; beyond a fifth each step costs steeply more.
        return run * (1.0 + (grade / 0.16) ** 4)

    frontier = [(0.0, start)]
    came = {start: None}
    best = {start: 0.0}
    while frontier:
        spent, here = heapq.heappop(frontier)
        if here == goal:
            break
        if spent > best[here]:
            continue
        c, r = here
        for dc in (-1, 0, 1):
            for dr in (-1, 0, 1):
                nxt = (c + dc, r + dr)
                if (dc, dr) == (0, 0) or not (1 <= nxt[0] <= 200 and 1 <= nxt[1] <= 200):
                    continue
                step = cost(here, nxt)
                if step is None:
                    continue
                total = spent + step
                if total < best.get(nxt, 1e18):
                    best[nxt] = total
                    came[nxt] = here
                    heapq.heappush(frontier, (total, nxt))
    path = [goal]
    while came[path[-1]] is not None:
        path.append(came[path[-1]])
    return path[::-1]


def resampled(points, count):
    """`count` points evenly spaced along a line, its ends kept."""
    lengths = [0.0]
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        lengths.append(lengths[-1] + math.hypot(bx - ax, by - ay))
    out = []
    k = 0
    for i in range(count):
        target = lengths[-1] * i / (count - 1)
        while k + 1 < len(lengths) - 1 and lengths[k + 1] < target:
            k += 1
        span = lengths[k + 1] - lengths[k]
        t = 0.0 if span == 0 else (target - lengths[k]) / span
        (ax, ay), (bx, by) = points[k], points[k + 1]
        out.append((ax + (bx - ax) * t, ay + (by - ay) * t))
    return out


def smoothed(points, passes):
    """The corners of a path through cell centres rounded off, as a trail runs."""
    for _ in range(passes):
        points = [points[0]] + [((a[0] + 2 * b[0] + c[0]) / 4, (a[1] + 2 * b[1] + c[1]) / 4)
                                for a, b, c in zip(points, points[1:], points[2:])] + [points[-1]]
    return points


WALK_POINTS = 420


@functools.lru_cache(maxsize=None)
def walk_metres():
    """The walk's points in metres from the sheet's south-west corner, and the index of the point
    at the summit."""
    legs = [smoothed([cell_centre(*c) for c in trail(a, b)], 6) for a, b in zip(WALK_CELLS, WALK_CELLS[1:])]
    lengths = [sum(math.hypot(bx - ax, by - ay) for (ax, ay), (bx, by) in zip(leg, leg[1:])) for leg in legs]
    first = round((WALK_POINTS - 1) * lengths[0] / sum(lengths))
    points = resampled(legs[0], first + 1) + resampled(legs[1], WALK_POINTS - first)[1:]
    return points, first


def track_points():
    """The walk as a GPS unit logs it: (lat, lon) degrees of the Tokyo datum, a few metres of
    jitter on each fix."""
    south = 35 + 10 / 60
    west = 139.0
    points = []
    for i, (x, y) in enumerate(walk_metres()[0]):
        lat = south + y / CELL_Y * 1.5 / 3600 + 0.00002 * math.sin(97 * i)
        lon = west + x / CELL_X * 2.25 / 3600 + 0.00002 * math.cos(89 * i)
        points.append((lat, lon))
    return points


@functools.lru_cache(maxsize=None)
def walk_times():
    """Seconds from the start of each point: a hiker's pace on each step's grade (Tobler's rule,
    6 km/h on the flat slowing on either side of a slight descent)."""
    points = walk_metres()[0]
    times = [0.0]
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        run = math.hypot(bx - ax, by - ay)
        grade = (sheet_value(bx, by) - sheet_value(ax, ay)) / run if run > 0 else 0.0
        speed = 6000.0 / 3600.0 * math.exp(-3.5 * abs(grade + 0.05))
        times.append(times[-1] + run / speed)
    return times


# The walk starts before midnight UTC (early morning local time) and goes on past it; the second
# GPX segment starts after a rest of ten minutes at the summit.
START = 23 * 3600 + 40 * 60


def rest_index():
    return walk_metres()[1]


def utc_seconds(i):
    """Seconds from the start of 15 December 2026 UTC of point i."""
    return START + round(walk_times()[i]) + (600 if i >= rest_index() else 0)


def gps_altitude(i):
    """The altitude a GPS unit logs at point i: the ground and a few metres of its error."""
    x, y = walk_metres()[0][i]
    return sheet_value(x, y) + 6.0 * math.sin(0.37 * i) + 3.0 * math.cos(1.9 * i)


def track_line(lat, lon, seconds, altitude):
    day = 15 + seconds // 86400
    seconds %= 86400
    hours, rest = divmod(seconds, 3600)
    minutes, secs = divmod(rest, 60)
    # The degrees as the GPX writes them, split at the point: "35.1234567" gives 35 and ".1234567".
    lat_deg, lat_frac = f"{lat:.7f}".split(".")
    lon_deg, lon_frac = f"{lon:.7f}".split(".")
    date = f"{day:02d}-DEC-26"
    return (f"T  N{int(lat_deg):02d}.{lat_frac} E{int(lon_deg):03d}.{lon_frac} {date} "
            f"{hours:02d}:{minutes:02d}:{secs:02d} {int(round(altitude)):05d}")


def write_track(path):
    lines = [
        "H  SOFTWARE NAME & VERSION",
        "I  PCX5 2.09",
        "",
        "H  R DATUM                IDX DA            DF            DX            DY            DZ",
        "M  G WGS 84               121 +0.000000e+00 +0.000000e+00 +0.000000e+00 +0.000000e+00 +0.000000e+00",
        "",
        "H  COORDINATE SYSTEM",
        "U  LAT LON DEG",
        "",
        "H  LATITUDE    LONGITUDE    DATE      TIME     ALT",
    ]
    for i, (lat, lon) in enumerate(to_wgs84(track_points())):
        lines.append(track_line(lat, lon, utc_seconds(i), gps_altitude(i)))
    with open(path, "wb") as f:
        for line in lines:
            f.write(line.encode("cp932") + b"\r\n")


def to_wgs84(points):
    """The walk's Tokyo-datum positions in WGS 84, as a GPS receiver would record them: converted by
    PROJ's cs2cs (Debian proj-bin) with the transformation EPSG gives for the sheet's area."""
    text = "".join(f"{lat:.9f} {lon:.9f}\n" for lat, lon in points)
    bbox = f"{LOWER_LEFT[1][0] + LOWER_LEFT[1][1] / 60},{LOWER_LEFT[0][0] + LOWER_LEFT[0][1] / 60}," \
           f"{UPPER_RIGHT[1][0] + UPPER_RIGHT[1][1] / 60},{UPPER_RIGHT[0][0] + UPPER_RIGHT[0][1] / 60}"
    out = subprocess.run(["cs2cs", "-d", "9", "--bbox", bbox, "EPSG:4301", "EPSG:4326"],
                         input=text, capture_output=True, text=True, check=True).stdout
    return [tuple(float(v) for v in line.split()[:2]) for line in out.splitlines()]


def write_gpx(path):
    """The same walk as a phone writes it: GPX 1.1 in WGS 84 with UTC times, in two segments (a rest
    at the top), beside a waypoint and a planned route, which are no track points."""
    points = to_wgs84(track_points())
    rest = rest_index()

    def time_text(i):
        seconds = utc_seconds(i)
        day = 15 + seconds // 86400
        seconds %= 86400
        return f"2026-12-{day:02d}T{seconds // 3600:02d}:{seconds % 3600 // 60:02d}:{seconds % 60:02d}Z"

    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<gpx version="1.1" creator="make_samples.py" xmlns="http://www.topografix.com/GPX/1/1">',
             '  <metadata><name>箱根の山歩き</name></metadata>',
             f'  <wpt lat="{points[rest][0]:.7f}" lon="{points[rest][1]:.7f}"><name>山頂</name></wpt>',
             '  <rte><name>予定</name>',
             f'    <rtept lat="{points[0][0]:.7f}" lon="{points[0][1]:.7f}"/>',
             f'    <rtept lat="{points[-1][0]:.7f}" lon="{points[-1][1]:.7f}"/>',
             '  </rte>',
             '  <trk><name>箱根の山歩き</name>',
             '    <trkseg>']
    for i, (lat, lon) in enumerate(points):
        if i == rest:
            lines += ['    </trkseg>', '    <trkseg>']
        ele = int(round(gps_altitude(i)))
        lines.append(f'      <trkpt lat="{lat:.7f}" lon="{lon:.7f}"><ele>{ele}</ele>'
                     f'<time>{time_text(i)}</time></trkpt>')
    lines += ['    </trkseg>', '  </trk>', '</gpx>']
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "samples")
    os.makedirs(out, exist_ok=True)
    write_sheet(os.path.join(out, SHEET_CODE + ".mem"))
    write_track(os.path.join(out, "hakone_walk.trk"))
    write_gpx(os.path.join(out, "hakone_walk.gpx"))


if __name__ == "__main__":
    main()
