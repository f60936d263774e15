#!/usr/bin/python3
"""Makes a prefecture of GSI 5 m elevation files as GSI hands them out, for the benchmarks of large
collections (bench/compare_cog.sh, the band-by-band writer, the overviews):
- FILES files of 5 m laser data (DEM5A, JPGIS GML, UTF-8, CR LF, 225 x 150 values each), one per
  third-level mesh, laid out west to east and north to south from mesh 5338-00-00 (35°20' N, 138° E)
  in a block as near square as FILES allows;
- in ZIP archives, one per secondary mesh, each holding the XML of its third-level meshes (up to 100);
- a relief of fractal noise: ridges and valleys rising to some 2,500 m, a coast with the sea
  (海水面) in the south-east, and a few lakes without data (データなし), continuous across files.
The benchmarks' full prefecture is 6,400 files (80 x 80 meshes, 18,000 x 12,000 cells); tests and quick
benchmarks take a few dozen. Deterministic: the same FILES and --seed give the same bytes.
With --trips, three small collections about 1,000 km apart (Okinawa, Kagoshima, Shizuoka), four
files each, in a ZIP each: a terrain whose bounding box is a large part of Japan.
Needs numpy (Debian's python3-numpy, which python3-gdal brings: scripts/setup.sh --tests).
Usage: /usr/bin/python3 bench/make_prefecture.py FOLDER [--files N] [--seed S] [--trips] [--jobs J]
"""
import argparse
import math
import os
import sys
import zipfile
from multiprocessing import Pool

import numpy as np

COLUMNS = 225  # a 5 m file's cells: 45" x 30" of 0.2" cells
ROWS = 150
MESH_WIDTH = 45.0  # seconds of a third-level mesh
MESH_HEIGHT = 30.0
STAMP = (2016, 10, 1, 0, 0, 0)  # every member's time in the archives: the same bytes every run


def lattice(ix, iy, octave, seed):
    """A value in [0, 1) for each integer point, from a hash of it, the octave and the seed."""
    with np.errstate(over="ignore"):
        h = (ix.astype(np.int64).view(np.uint64) * np.uint64(0x9E3779B97F4A7C15)
             + iy.astype(np.int64).view(np.uint64) * np.uint64(0xC2B2AE3D27D4EB4F)
             + np.uint64((octave * 1000003 + seed * 7919) & 0xFFFFFFFFFFFFFFFF) * np.uint64(0x165667B19E3779F9))
        h ^= h >> np.uint64(33)
        h *= np.uint64(0xFF51AFD7ED558CCD)
        h ^= h >> np.uint64(33)
        h *= np.uint64(0xC4CEB93FCA5CCD53)
        h ^= h >> np.uint64(33)
    return (h >> np.uint64(11)).astype(np.float64) / float(1 << 53)


def value_noise(x, y, wavelength, octave, seed):
    """Smooth noise in [0, 1) with features `wavelength` cells apart, at the cells of columns `x`
    and rows `y` (1-D): the lattice is hashed once per lattice point, not per cell."""
    fx = x / wavelength
    fy = y / wavelength
    ix = np.floor(fx)
    iy = np.floor(fy)
    tx = fx - ix
    ty = fy - iy
    tx = tx * tx * (3 - 2 * tx)
    ty = ty * ty * (3 - 2 * ty)
    # The lattice points the cells fall between, and their values.
    x0 = ix.min()
    y0 = iy.min()
    gx = np.arange(x0, ix.max() + 2)
    gy = np.arange(y0, iy.max() + 2)
    table = lattice(gx[np.newaxis, :], gy[:, np.newaxis], octave, seed)
    cx = (ix - x0).astype(np.int64)
    cy = (iy - y0).astype(np.int64)
    north = table[cy][:, cx] * (1 - tx) + table[cy][:, cx + 1] * tx
    south = table[cy + 1][:, cx] * (1 - tx) + table[cy + 1][:, cx + 1] * tx
    return north * (1 - ty)[:, np.newaxis] + south * ty[:, np.newaxis]


def fbm(x, y, seed, base, octaves, first_octave=0):
    """Fractal noise in about [-1, 1]: octaves of value noise, each half the wavelength and weight."""
    total = np.zeros((len(y), len(x)))
    weight = 1.0
    norm = 0.0
    for o in range(octaves):
        total += weight * (2 * value_noise(x, y, base / (1 << o), first_octave + o, seed) - 1)
        norm += weight
        weight *= 0.5
    return total / norm


def relief(x, y, seed, width, height):
    """Metres at the cells of columns `x` (east) and rows `y` (south), in 5 m cells from the block's
    north-west corner; NaN for sea, -inf for no data. `width` and `height`: the block's, over which
    the coast is laid."""
    hills = fbm(x, y, seed, 2500.0, 9)
    ridges = 1 - np.abs(fbm(x, y, seed + 1, 5000.0, 8, 20))
    valleys = np.abs(fbm(x, y, seed + 2, 1500.0, 6, 40))
    metres = 600 + 700 * hills + 1600 * ridges ** 2
    metres *= 0.3 + 0.7 * np.minimum(1.0, valleys * 4)
    # The coast: the ground falls to the sea towards the south-east corner, along a ragged line.
    reach = (x[np.newaxis, :] / max(width, 1) + y[:, np.newaxis] / max(height, 1)) / 2
    reach += 0.12 * fbm(x, y, seed + 5, 3000.0, 6, 100)
    metres -= np.maximum(0.0, reach - 0.6) * 12000
    metres += 0.25 * fbm(x, y, seed + 3, 4.0, 2, 60)  # the laser's own grain
    sea = metres < 0
    lakes = (fbm(x, y, seed + 4, 1500.0, 3, 80) > 0.62) & (metres > 0) & (metres < 600)
    metres = np.where(sea, np.nan, metres)
    metres = np.where(lakes, -np.inf, metres)
    return metres


def mesh_codes(gx, gy):
    """The first, second and third-level mesh of the third-level mesh `gx` east and `gy` north of
    mesh 5338-00-00."""
    lat1 = 53 + gy // 80
    lon1 = 38 + gx // 80
    return (f"{lat1:02d}{lon1:02d}", f"{gy % 80 // 10}{gx % 80 // 10}", f"{gy % 10}{gx % 10}")


def gml(first, second, third, south, west, metres):
    north = south + MESH_HEIGHT / 3600
    east = west + MESH_WIDTH / 3600
    # NaN is not equal to itself; -inf is no data.
    tuples = "\r\n".join(
        ("地表面,%.2f" % v if v > -math.inf else "データなし,-9999.") if v == v else "海水面,-9999."
        for v in metres.ravel().tolist()) + "\r\n"
    mesh = first + second + third
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n'
        '<Dataset xsi:schemaLocation="http://fgd.gsi.go.jp/spec/2008/FGD_GMLSchema FGD_GMLSchema.xsd" \r\n'
        '\txmlns:gml="http://www.opengis.net/gml/3.2" \r\n'
        '\txmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" \r\n'
        '\txmlns:xlink="http://www.w3.org/1999/xlink" \r\n'
        '\txmlns="http://fgd.gsi.go.jp/spec/2008/FGD_GMLSchema" \r\n'
        '\tgml:id="Dataset1">\r\n'
        '\t<gml:description>基盤地図情報メタデータ ID=fmdid:15-3101</gml:description>\r\n'
        '\t<gml:name>基盤地図情報ダウンロードデータ（GML版）</gml:name>\r\n\t\r\n'
        '\t<DEM gml:id="DEM001">\r\n'
        f'\t\t<fid>fgoid:10-00100-15-60101-{mesh}</fid>\r\n'
        '\t\t<lfSpanFr gml:id="DEM001-1">\r\n\t\t\t<gml:timePosition>2016-10-01</gml:timePosition>\r\n\t\t</lfSpanFr>\r\n'
        '\t\t<devDate gml:id="DEM001-2">\r\n\t\t\t<gml:timePosition>2016-10-01</gml:timePosition>\r\n\t\t</devDate>\r\n'
        '\t\t<orgGILvl>0</orgGILvl>\r\n'
        '\t\t<orgMDId>H21C0333 H27HEIGOU</orgMDId>\r\n'
        '\t\t<type>5mメッシュ（標高）</type>\r\n'
        f'\t\t<mesh>{mesh}</mesh>\r\n'
        '\t\t<coverage gml:id="DEM001-3">\r\n\t\t\t<gml:boundedBy>\r\n'
        '\t\t\t\t<gml:Envelope srsName="fguuid:jgd2011.bl">\r\n'
        f'\t\t\t\t\t<gml:lowerCorner>{south:.9f} {west:.9f}</gml:lowerCorner>\r\n'
        f'\t\t\t\t\t<gml:upperCorner>{north:.9f} {east:.9f}</gml:upperCorner>\r\n'
        '\t\t\t\t</gml:Envelope>\r\n\t\t\t</gml:boundedBy>\r\n'
        '\t\t\t<gml:gridDomain>\r\n\t\t\t\t<gml:Grid dimension="2" gml:id="DEM001-4">\r\n'
        '\t\t\t\t\t<gml:limits>\r\n\t\t\t\t\t\t<gml:GridEnvelope>\r\n'
        f'\t\t\t\t\t\t\t<gml:low>0 0</gml:low>\r\n\t\t\t\t\t\t\t<gml:high>{COLUMNS - 1} {ROWS - 1}</gml:high>\r\n'
        '\t\t\t\t\t\t</gml:GridEnvelope>\r\n\t\t\t\t\t</gml:limits>\r\n'
        '\t\t\t\t\t<gml:axisLabels>x y</gml:axisLabels>\r\n\t\t\t\t</gml:Grid>\r\n\t\t\t</gml:gridDomain>\r\n'
        '\t\t\t<gml:rangeSet>\r\n\t\t\t\t<gml:DataBlock>\r\n'
        '\t\t\t\t\t<gml:rangeParameters>\r\n\t\t\t\t\t\t<gml:QuantityList uom="DEM構成点"></gml:QuantityList>\r\n'
        '\t\t\t\t\t</gml:rangeParameters>\r\n<gml:tupleList>\r\n'
        + tuples
        + '</gml:tupleList>\r\n\r\n\t\t\t\t</gml:DataBlock>\r\n\t\t\t</gml:rangeSet>\r\n'
        '\t\t\t<gml:coverageFunction>\r\n\t\t\t\t<gml:GridFunction>\r\n'
        '\t\t\t\t\t<gml:sequenceRule order="+x-y">Linear</gml:sequenceRule>\r\n'
        '\t\t\t\t\t<gml:startPoint>0 0</gml:startPoint>\r\n'
        '\t\t\t\t</gml:GridFunction>\r\n\t\t\t</gml:coverageFunction>\r\n'
        '\t\t</coverage>\r\n\t</DEM>\r\n</Dataset>\r\n'
    )


def write_archive(job):
    """One secondary mesh's ZIP: its third-level meshes (gx, gy) of the block."""
    folder, name, meshes, seed, down, (width, height), origin = job
    path = os.path.join(folder, name)
    # The relief of a row of meshes at a time: numpy's work in few, larger arrays.
    rows = {}
    for mesh in meshes:
        rows.setdefault(mesh[3], []).append(mesh)
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        for by in sorted(rows, reverse=True):  # north first
            row = sorted(rows[by], key=lambda m: m[2])
            bx0 = row[0][2]
            bx1 = row[-1][2] + 1
            # Cells of the block, from its north-west corner: a mesh's rows run north to south.
            x0 = bx0 * COLUMNS + origin[0]
            y0 = (down - 1 - by) * ROWS + origin[1]
            block = relief(np.arange(x0, x0 + (bx1 - bx0) * COLUMNS, dtype=np.float64),
                           np.arange(y0, y0 + ROWS, dtype=np.float64), seed, width, height)
            for gx, gy, bx, _ in row:
                first, second, third = mesh_codes(gx, gy)
                south = int(first[:2]) / 1.5 + int(second[0]) * 5 / 60 + int(third[0]) * MESH_HEIGHT / 3600
                west = int(first[2:]) + 100 + int(second[1]) * 7.5 / 60 + int(third[1]) * MESH_WIDTH / 3600
                metres = block[:, (bx - bx0) * COLUMNS:(bx - bx0 + 1) * COLUMNS]
                member = zipfile.ZipInfo(f"FG-GML-{first}-{second}-{third}-DEM5A-20161001.xml", STAMP)
                member.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(member, gml(first, second, third, south, west, metres).encode("utf-8"),
                                 compresslevel=6)
    os.replace(path + ".part", path)
    return len(meshes)


def block_jobs(folder, files, seed, gx0=0, gy0=0, origin=(0, 0), size=None):
    """The archives of a block of `files` meshes from third-level mesh (gx0, gy0) of mesh 5338."""
    across = max(1, math.ceil(math.sqrt(files)))
    down = math.ceil(files / across)
    size = size if size else (across * COLUMNS, down * ROWS)
    archives = {}
    for i in range(files):
        bx = i % across
        by = down - 1 - i // across  # the first row is the northernmost
        gx = gx0 + bx
        gy = gy0 + by
        first, second, _ = mesh_codes(gx, gy)
        archives.setdefault(f"FG-GML-{first}-{second}-DEM5A.zip", []).append((gx, gy, bx, by))
    return [(folder, name, meshes, seed, down, size, origin) for name, meshes in sorted(archives.items())]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--files", type=int, default=6400)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--trips", action="store_true")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    if args.trips:
        # Third-level meshes of Okinawa (3927), Kagoshima (4730) and Shizuoka (5238), counted from
        # mesh 5338: the three 2 x 2 blocks lie some 1,000 km apart.
        jobs = []
        for (lat1, lon1) in ((39, 27), (47, 30), (52, 38)):
            gx0 = (lon1 - 38) * 80 + 44
            gy0 = (lat1 - 53) * 80 + 44
            jobs += block_jobs(args.folder, 4, args.seed, gx0, gy0, (gx0 * COLUMNS, -gy0 * ROWS), (18000, 12000))
    else:
        jobs = block_jobs(args.folder, args.files, args.seed)
    with Pool(max(1, args.jobs)) as pool:
        made = sum(pool.imap_unordered(write_archive, jobs))
    print(f"{made} files in {len(jobs)} archives in {args.folder}")


if __name__ == "__main__":
    sys.exit(main())
