#!/usr/bin/env python3
"""Makes the bundled sample files in samples/: one 50 m grid sheet (*.mem) with mountains, a
valley and a strip of sea, and one GPS walk on that sheet, as the .trk an older GPS unit would log
and as the GPX a phone would record, both in WGS 84 with the same positions and times (the walk is
laid out in the sheet's Tokyo datum and converted with PROJ's cs2cs, Debian proj-bin).

The output is deterministic; run it again after changing it and commit the files it writes.
Usage: python3 scripts/make_samples.py [OUTPUT_DIR]
"""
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


def elevation(column, row):
    """Elevation in metres of a cell (column 1 west, row 1 north); None for sea."""
    x = (column - 1) / 199.0  # 0 west .. 1 east
    y = (row - 1) / 199.0     # 0 north .. 1 south
    # Sea along the south-east corner, behind a curved coastline.
    coast = 1.72 - 0.30 * math.sin(3.0 * y)
    if x + y > coast + 0.04 * math.sin(17 * x):
        return None
    # A caldera rim in the north-west, a main peak and a ridge running south-east.
    h = 1350 * math.exp(-(((x - 0.28) / 0.16) ** 2 + ((y - 0.30) / 0.14) ** 2))
    h += 900 * math.exp(-(((x - 0.55) / 0.22) ** 2 + ((y - 0.55) / 0.10) ** 2))
    rim = math.hypot(x - 0.30, y - 0.32)
    h += 420 * math.exp(-((rim - 0.22) / 0.05) ** 2)
    # A river valley cutting from north-east to south.
    valley = abs((x - 0.70) + 0.45 * (y - 0.2) - 0.08 * math.sin(6 * y))
    h *= 1.0 - 0.75 * math.exp(-((valley / 0.06) ** 2))
    # Gentle slopes towards the coast and some roughness.
    h += 180 * (1.0 - (x + y) / 2.0)
    h += 25 * math.sin(23 * x) * math.cos(19 * y) + 12 * math.sin(41 * x + 29 * y)
    return max(h, 0.3 + 2.0 * ((column * 7 + row * 3) % 5) / 5.0)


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


def track_points():
    """A walk from the valley floor up to the main peak and along the ridge: (lat, lon) degrees."""
    south = 35 + 10 / 60
    west = 139.0
    points = []
    count = 420
    for i in range(count):
        t = i / (count - 1)
        # Path in sheet fractions (x east, y south), with a few switchbacks on the climb.
        # It starts a kilometre inland from the coast, on the valley floor.
        x = 0.64 - 0.38 * t + 0.03 * math.sin(14 * math.pi * t) * (1 - t)
        y = 0.74 - 0.44 * t + 0.02 * math.cos(9 * math.pi * t)
        if t > 0.75:
            x += 0.9 * (t - 0.75)
            y += 0.6 * (t - 0.75)
        lat = south + (1 - y) * (5 / 60)
        lon = west + x * (7.5 / 60)
        # GPS jitter of a few metres.
        lat += 0.00002 * math.sin(97 * i)
        lon += 0.00002 * math.cos(89 * i)
        points.append((lat, lon))
    return points


# The walk starts before midnight UTC (early morning local time) and goes on past it; the second
# GPX segment starts after a rest of ten minutes at the summit.
START = 23 * 3600 + 40 * 60
REST = 300


def utc_seconds(i):
    """Seconds from the start of 15 December 2026 UTC of point i."""
    return START + 20 * i + (i % 3) + (600 if i >= REST else 0)


def track_line(lat, lon, seconds):
    day = 15 + seconds // 86400
    seconds %= 86400
    hours, rest = divmod(seconds, 3600)
    minutes, secs = divmod(rest, 60)
    # The degrees as the GPX writes them, split at the point: "35.1234567" gives 35 and ".1234567".
    lat_deg, lat_frac = f"{lat:.7f}".split(".")
    lon_deg, lon_frac = f"{lon:.7f}".split(".")
    date = f"{day:02d}-DEC-26"
    return (f"T  N{int(lat_deg):02d}.{lat_frac} E{int(lon_deg):03d}.{lon_frac} {date} "
            f"{hours:02d}:{minutes:02d}:{secs:02d} {int(300 + 900 * math.sin(seconds / 4000.0)):05d}")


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
        lines.append(track_line(lat, lon, utc_seconds(i)))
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
    start = START
    rest = REST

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
        ele = int(300 + 900 * math.sin((start + 20 * i) / 4000.0))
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
