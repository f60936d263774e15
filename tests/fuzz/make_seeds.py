#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into tests/fuzz/corpus/<target>/.

Each seed is small and shows the fuzzer one shape it would take long to find alone: a whole
sample file, a file cut short, CR-only line ends, an exponent field, a lead byte cut off, and so
on. The output is deterministic; run it again after changing it and commit what it writes.
Regression inputs (crashes found later) are copied into the same folders by hand and are not
touched by this script, which only writes the files it names.

Usage: python3 tests/fuzz/make_seeds.py
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
CORPUS = os.path.join(HERE, "corpus")


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("cp932")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- sheets -----------------------------------------------------------------------------------

HEADER = "523960 1994 1997 1999 200200".ljust(29) + "0351000139000003515001390730 箱根"


def data_line(row, fields):
    return f"523960{row:03d}" + "".join(fields)


def sheet(rows, end="\r\n"):
    """A whole sheet: the header and 200 data lines, each from rows(row) -> list of fields."""
    lines = [HEADER] + [data_line(row, rows(row)) for row in range(1, 201)]
    return "".join(line + end for line in lines).encode("cp932")


def sheet_seeds():
    t = "fuzz_sheet_loader"
    shutil.copyfile(os.path.join(ROOT, "samples", "523960.mem"), os.path.join(CORPUS, t, "523960.mem"))
    # Too few lines: a header alone, and a header with three data lines.
    write(t, "header_only.mem", HEADER + "\r\n")
    write(t, "four_lines.mem", "".join(l + "\r\n" for l in [HEADER] + [data_line(r, ["00123"] * 3) for r in (1, 2, 3)]))
    # Short lines (the rest of each row reads as 0) with CR alone, LF alone, and mixed line ends.
    write(t, "cr_only.mem", sheet(lambda row: [f"{row * 10:05d}", "-9999"], end="\r"))
    write(t, "lf_only.mem", sheet(lambda row: ["  12 ", "+0034"], end="\n"))
    mixed = b"".join((HEADER if r == 0 else data_line(r, ["00001"])).encode("cp932") + (b"\r\n", b"\r", b"\n")[r % 3]
                     for r in range(201))
    write(t, "mixed_ends.mem", mixed)
    # Fields the plain-digit reading hands to the general one: points, exponents, D exponents.
    write(t, "decimals.mem", sheet(lambda row: ["012.5", " 1E3 ", "1D2  ", "-.5  ", "1.2.3", "12E-1", "  -  "]))
    # A field that does not fit 32 bits: failure code 6.
    write(t, "overflow_1e20.mem", sheet(lambda row: ["00100", "1E+20" if row == 100 else "00200"]))
    # No line end after the last line, and lines after the 201st.
    body = sheet(lambda row: ["00050"])
    write(t, "no_final_end.mem", body[:-2])
    write(t, "extra_lines.mem", body + b"trailing line\r\n" * 3)
    # The reader takes 64 KiB at a time: a CR LF split between two reads, and a line longer than
    # the 64 KiB a line keeps, running over a read's end.
    rest = sheet(lambda row: ["00077"])[len(HEADER.encode("cp932")) + 2:]
    write(t, "crlf_across_reads.mem", HEADER.encode("cp932").ljust(65535, b" ") + b"\r\n" + rest)
    long_row = data_line(1, ["00001"] * 14000).encode("cp932")
    write(t, "long_line.mem", HEADER.encode("cp932") + b"\r\n" + long_row + b"\r\n" + rest[rest.index(b"\r\n") + 2:])
    # Double-byte characters inside fields and a lead byte cut by the field's end.
    kanji = sheet(lambda row: ["０１２", "12@@@", "ｱｲｳｴｵ"] if row % 2 else ["!!!  "])
    write(t, "kanji_fields.mem", kanji.replace(b"12@@@", b"1234\x8d").replace(b"!!!", b"\x81\x40\x81"))


# --- tracks -----------------------------------------------------------------------------------

TRACK_HEAD = [
    "H  SOFTWARE NAME & VERSION",
    "I  PCX5 2.09",
    "",
    "H  LATITUDE    LONGITUDE    DATE      TIME     ALT",
]


def point(lat_frac, lon_frac, hour=23, lat_deg="35", lon_deg="139"):
    return f"T  N{lat_deg}{lat_frac} E{lon_deg}{lon_frac} 15-DEC-26 {hour:02d}:40:00 00873"


def track(points, end="\r\n", head=TRACK_HEAD):
    return "".join(line + end for line in head + points)


def track_seeds():
    t = "fuzz_track_loader"
    shutil.copyfile(os.path.join(ROOT, "samples", "hakone_walk.trk"), os.path.join(CORPUS, t, "hakone_walk.trk"))
    write(t, "three_points.trk", track([point(".1816667", ".0900200"), point(".1900000", ".0950000"),
                                        point(".2000000", ".1000000", hour=15)]))
    write(t, "one_point.trk", track([point(".2000000", ".1000000")]))
    write(t, "no_points.trk", track([]))
    write(t, "cr_only.trk", track([point(".1816667", ".0900200"), point(".1900000", ".0950000")], end="\r"))
    # Fractions that are no number, or that overflow on the way.
    write(t, "bad_fraction.trk", track([point(".1816667", ".0900200"), point(".18x6667", ".0900200")]))
    write(t, "exponent_fraction.trk", track([point(".1816667", ".0900200"), point("1E+3000", "9D30000")]))
    write(t, "far_off_sheet.trk", track([point(".1816667", ".0900200"), point(".5000000", ".9999999", lat_deg="-9", lon_deg="999")]))
    write(t, "short_lines.trk", "T\r\nT  N35\r\nT  N35.2 E139.1\r\n")
    # Exactly the 769 point lines the tables hold, and one line too many.
    full = [point(f".{1816667 + 10 * i:07d}", f".{900200 + 10 * i:07d}") for i in range(769)]
    write(t, "full_769.trk", track(full, head=[]))
    write(t, "one_line_too_many.trk", track(full, head=[]) + "\r\n")
    # The same 769 lines with the last CR LF split between two 64 KiB reads: still no line too many.
    body = track(full, head=[]).encode("cp932")
    write(t, "crlf_across_reads.trk", b"H".ljust(65535 - len(body), b" ") + b"\r\n" + body)


# --- numbers ----------------------------------------------------------------------------------

def number_seeds():
    t = "fuzz_numbers"
    texts = {
        "plain": "12.5",
        "negative_small": "-0.0005",
        "exponent": "1E+20",
        "d_exponent": "1D-3",
        "blanks": " \t.5 \t",
        "leading_point": "+.25",
        "trailing_point": "5.",
        "long_fraction": "0.12345678901234567",
        "long_integer": "1234567890123456789",
        "halves": "32767.5|-32768.5|2147483647.5|-2147483648.5|2.5|-3.5",
        "listing": "7.40424|59.96|12.25|0.05|999999.94|1E+07",
        "field_forms": "01234|-9999|     | 12 3|\t4\n5|1.2.3|1E|1E+|E5|1-2",
        "not_numbers": "0x1A|inf|nan|1e400|.|-|+-1|1 2",
        "tiny": "4.9406564584124654E-324|1E-400|2.2250738585072014D-308",
        "sheet_field": " -7.4 0",
    }
    for name, text in texts.items():
        write(t, name + ".txt", text.encode("latin-1"))
    # Raw values: the first eight bytes as a double, the last four as a single.
    write(t, "raw_half.bin", struct.pack("<d", 2.5) + struct.pack("<f", 59.95))
    write(t, "raw_edges.bin", struct.pack("<d", 32767.5) + struct.pack("<f", 1e6))
    write(t, "raw_nan.bin", struct.pack("<d", float("nan")) + struct.pack("<f", float("inf")))


# --- code page 932 ----------------------------------------------------------------------------

def cp932_seeds():
    t = "fuzz_cp932"
    # Even first byte: the rest are file bytes.
    write(t, "kanji.bin", b"\x00" + "数値地図ファイル　箱根".encode("cp932"))
    write(t, "halfwidth.bin", b"\x00" + "ｱｲｳｴｵ ﾃｽﾄ".encode("cp932"))
    write(t, "mixed_ascii.bin", b"\x00" + "523960 1994 箱根 ABC\\~".encode("cp932") + b"\r\n")
    write(t, "extensions.bin", b"\x00" + "①Ⅰⅰ≒∥－～".encode("cp932") + b"\xfa\x40\xee\xef\x87\x90\xf0\x40")
    write(t, "invalid.bin", b"\x00\x80\xa0\xfd\xfe\xff\x81\x20\x81\x7f\x81")
    write(t, "cut_lead.bin", b"\x00ab\x88\xa0\x88")
    # Odd first byte: the rest is UTF-16LE text.
    write(t, "utf16_japanese.bin", b"\x01" + "箱根の山は天下の嶮".encode("utf-16-le"))
    write(t, "utf16_fallbacks.bin", b"\x01" + "¥‾—‖−〜¢£¬\ufffd\ufeff".encode("utf-16-le"))
    write(t, "utf16_surrogates.bin", b"\x01" + "𠮷野家".encode("utf-16-le") + b"\x00\xd8A\x00\x00\xdc")


# --- contours ---------------------------------------------------------------------------------

def contour_seeds():
    t = "fuzz_contours"

    def header(interval_index, encoding, repeat, mark):
        return bytes([interval_index | encoding << 3 | (1 << 5 if repeat else 0)]) + struct.pack("<H", mark)

    # int8 metres repeated: a small pattern with saddles (diagonal highs), cut across the grid.
    write(t, "saddles_int8.bin", header(0, 0, True, 100) + bytes([0, 30, 0, 30, 30, 0, 30, 0, 15]))
    # int16 tenths, one row of a slope, the rest of the sheet at 0.
    write(t, "slope_int16.bin", header(2, 1, False, 5) + b"".join(struct.pack("<h", 100 * c) for c in range(200)))
    # int16 tenths of a small cone repeated, at 50 m.
    cone = [max(0, 3000 - 400 * (abs(x - 3) + abs(y - 3))) for y in range(7) for x in range(7)]
    write(t, "cone_int16.bin", header(4, 1, True, 0) + b"".join(struct.pack("<h", v) for v in cone))
    # A flat sheet exactly on a level, and sea only.
    write(t, "flat_on_level.bin", header(0, 1, True, 1) + struct.pack("<h", 200))
    write(t, "sea_only.bin", header(1, 1, True, 1) + struct.pack("<h", -9999))
    # A corrupt field of 2E+09 tenths: too many levels.
    write(t, "huge_int32.bin", header(0, 2, False, 1) + struct.pack("<ii", 0, 2000000000))
    # Singles with fractions, negatives and a huge value mixed.
    write(t, "floats.bin", header(3, 3, True, 7) + struct.pack("<5f", 10.5, -3.25, 999.9, 0.0, 40.0))


# --- GSI elevation files (JPGIS GML) ----------------------------------------------------------

GML_SAMPLE = os.path.join(ROOT, "samples", "gsi", "FG-GML-5238-74-00-DEM5A-20161001.xml")


def gml(tuples, lower="35.666666667 139.75", upper="35.675 139.7625", high="9 5", start="0 0",
        srs="fguuid:jgd2011.bl", order="+x-y", end="\n"):
    """A DEM file in GSI's layout; `tuples` is a list of "TYPE,VALUE" texts, one line each."""
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<Dataset xmlns:gml="http://www.opengis.net/gml/3.2" xmlns="http://fgd.gsi.go.jp/spec/2008/FGD_GMLSchema" gml:id="Dataset1">',
        '\t<DEM gml:id="DEM001">',
        '\t\t<type>5mメッシュ（標高）</type>',
        '\t\t<mesh>53394600</mesh>',
        '\t\t<coverage gml:id="DEM001-3">',
        '\t\t\t<gml:boundedBy>',
        f'\t\t\t\t<gml:Envelope srsName="{srs}">',
        f'\t\t\t\t\t<gml:lowerCorner>{lower}</gml:lowerCorner>',
        f'\t\t\t\t\t<gml:upperCorner>{upper}</gml:upperCorner>',
        '\t\t\t\t</gml:Envelope>',
        '\t\t\t</gml:boundedBy>',
        '\t\t\t<gml:gridDomain><gml:Grid dimension="2" gml:id="DEM001-4"><gml:limits><gml:GridEnvelope>',
        f'\t\t\t\t<gml:low>0 0</gml:low><gml:high>{high}</gml:high>',
        '\t\t\t</gml:GridEnvelope></gml:limits><gml:axisLabels>x y</gml:axisLabels></gml:Grid></gml:gridDomain>',
        '\t\t\t<gml:rangeSet><gml:DataBlock><gml:rangeParameters><gml:QuantityList uom="DEM構成点"></gml:QuantityList></gml:rangeParameters>',
        '<gml:tupleList>',
    ] + tuples + [
        '</gml:tupleList>',
        '\t\t\t</gml:DataBlock></gml:rangeSet>',
        '\t\t\t<gml:coverageFunction><gml:GridFunction>',
        f'\t\t\t\t<gml:sequenceRule order="{order}">Linear</gml:sequenceRule>',
        f'\t\t\t\t<gml:startPoint>{start}</gml:startPoint>',
        '\t\t\t</gml:GridFunction></gml:coverageFunction>',
        '\t\t</coverage>',
        '\t</DEM>',
        '</Dataset>',
    ]
    return (end.join(lines) + end).encode("utf-8")


def land(count, first=0):
    return [f"地表面,{(first + i) % 400 * 0.25 + 3:.2f}" for i in range(count)]


def gml_seeds():
    t = "fuzz_gml_dem"
    # A small tile with every type of cell, and the same with each of real files' quirks.
    mixed = land(20) + ["海水面,-9999.", "海水面,0.00", "データなし,-9999.", "内水面,-9999.", "内水面,1.25",
                        "表層面,12.50", "その他,7.", "地表面,-9999."] + land(32, 28)
    write(t, "small_tile.xml", gml(mixed))
    quirks = gml(mixed, end="\r\n").replace(b"<gml:Envelope srsName", b"<gml:Envelope  srsName")
    write(t, "bom_crlf_double_space.xml", b"\xef\xbb\xbf" + quirks)
    write(t, "values_on_tag_lines.xml", gml(mixed).replace(b"<gml:tupleList>\n", b"<gml:tupleList>")
          .replace(b"\n</gml:tupleList>", b"</gml:tupleList>"))
    write(t, "jgd2000.xml", gml(land(60), srs="fguuid:jgd2000.bl"))
    write(t, "jgd2024.xml", gml(land(60), srs="fguuid:jgd2024.bl"))
    # A 5 m grid whose values start two rows from the south and stop short: a coast.
    write(t, "start_near_the_end.xml", gml(land(300), high="224 149", start="100 148"))
    write(t, "empty_list.xml", gml([]).replace(b"<gml:tupleList>\n</gml:tupleList>", b"<gml:tupleList/>"))
    # The real file's own header and its last two rows, placed where they belong.
    with open(GML_SAMPLE, "rb") as f:
        real = f.read()
    head, rest = real.split(b"<gml:tupleList>\r\n", 1)
    values, tail = rest.split(b"</gml:tupleList>", 1)
    rows = values.split(b"\r\n")[-451:]
    write(t, "real_last_rows.xml", head + b"<gml:tupleList>\r\n" + b"\r\n".join(rows)
          + b"</gml:tupleList>" + tail.replace(b"<gml:startPoint>0 0<", b"<gml:startPoint>0 148<"))
    # Failures: each one a single step from a good file.
    write(t, "too_many_values.xml", gml(land(61)))
    write(t, "bad_value.xml", gml(land(30) + ["地表面,12.3.4"] + land(29)))
    write(t, "no_comma.xml", gml(land(30) + ["12.5"] + land(29)))
    write(t, "cut_in_values.xml", gml(land(60))[:900])
    write(t, "no_start_point.xml", gml(land(60)).replace(b"<gml:startPoint>0 0</gml:startPoint>", b""))
    write(t, "start_outside.xml", gml(land(60), start="10 0"))
    write(t, "unknown_datum.xml", gml(land(60), srs="fguuid:tokyo.bl"))
    write(t, "corners_reversed.xml", gml(land(60), lower="35.675 139.7625", upper="35.666666667 139.75"))
    write(t, "order_plus_y.xml", gml(land(60), order="+x+y"))


# --- GPX tracks ---------------------------------------------------------------------------------

def gpx(body, version="1.1", head='<?xml version="1.0" encoding="UTF-8"?>\n', end="\n"):
    ns = "http://www.topografix.com/GPX/" + version.replace(".", "/")
    return (head + f'<gpx version="{version}" creator="seed" xmlns="{ns}">{end}' + body + f"</gpx>{end}")


def trkpts(count, first_time="2026-12-15T23:40:00Z", extra="", step=0.0001):
    points = []
    for i in range(count):
        t = first_time if i == 0 else f"2026-12-15T23:{40 + i // 60:02d}:{i % 60:02d}Z"
        points.append(f'<trkpt lat="{35.2 + step * i:.7f}" lon="{139.4 + step * i:.7f}">'
                      f"<ele>{100 + i}</ele><time>{t}</time>{extra}</trkpt>")
    return "\n".join(points)


def gpx_seeds():
    target = "fuzz_gpx_reader"
    # A GPS unit's file: one track, one segment, elevation and time.
    write(target, "unit.gpx", gpx("<trk><name>walk</name><trkseg>\n" + trkpts(12) + "\n</trkseg></trk>\n"))
    # A phone's: metadata, a waypoint and a route (no track points), two segments, heart rate.
    phone = ("<metadata><name>箱根</name><time>2026-12-15T23:39:00Z</time></metadata>\n"
             '<wpt lat="35.3" lon="139.5"><name>山頂</name></wpt>\n'
             '<rte><rtept lat="35.1" lon="139.1"/><rtept lat="35.2" lon="139.2"/></rte>\n'
             "<trk><trkseg>" + trkpts(5, extra="<extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>92"
                                               "</gpxtpx:hr></gpxtpx:TrackPointExtension></extensions>")
             + "</trkseg><trkseg>" + trkpts(4) + "</trkseg></trk>\n")
    write(target, "phone.gpx", gpx(phone).encode("utf-8"))
    # GPX 1.0, times with a zone and with a fraction, a point without a time, CR LF, a BOM.
    old = ("<trk><trkseg>\r\n"
           '<trkpt lat="35.21" lon="139.43"><time>2026-12-16T08:40:05+09:00</time></trkpt>\r\n'
           '<trkpt lat="35.2101" lon="139.4302"><time>2026-12-15T23:41:07.250Z</time></trkpt>\r\n'
           '<trkpt lat="35.2102" lon="139.4304"/>\r\n'
           "</trkseg></trk>\r\n")
    write(target, "gpx10.gpx", b"\xef\xbb\xbf" + gpx(old, version="1.0", end="\r\n").encode("utf-8"))
    # Cut short after three points, and inside the first.
    whole = gpx("<trk><trkseg>\n" + trkpts(6) + "\n</trkseg></trk>\n")
    write(target, "cut.gpx", whole[: whole.index("<trkpt", whole.index("<trkpt") + 400)])
    write(target, "cut_first.gpx", whole[: whole.index("</trkpt>")])
    # Bad values: a latitude that is no number, a time that is no time.
    write(target, "bad_lat.gpx", gpx('<trk><trkseg><trkpt lat="35.2x" lon="139.4"/></trkseg></trk>'))
    write(target, "bad_time.gpx", gpx('<trk><trkseg><trkpt lat="35.2" lon="139.4"><time>2026-12-15T23:40:05.Z'
                                      "</time></trkpt></trkseg></trk>"))
    # Not GPX at all; and a time alone, for the time reader.
    write(target, "kml.gpx", '<?xml version="1.0"?><kml><Document/></kml>')
    write(target, "time.txt", "2026-12-15T23:40:05.123456789Z")


# --- archives (the ZIP layer) -------------------------------------------------------------------

def zip_bytes(members, comment=b""):
    """An archive of (name, bytes, compression) members, written by Python's zipfile with a fixed
    time so that the bytes are the same at every run. A name given as bytes is stored as it is
    (with the UTF-8 flag off), as archivers on Japanese Windows store code page 932 names."""
    import io
    import zipfile
    out = io.BytesIO()
    raw = {}
    with zipfile.ZipFile(out, "w") as z:
        for n, (name, data, compression) in enumerate(members):
            if isinstance(name, bytes):
                # zipfile would store it as UTF-8: an ASCII stand-in of its length, replaced below.
                stand_in = f"~{n}~".ljust(len(name), "~")
                raw[stand_in.encode("ascii")] = name
                name = stand_in
            info = zipfile.ZipInfo(name, date_time=(2016, 10, 1, 0, 0, 0))
            info.compress_type = compression
            info.external_attr = 0o644 << 16
            if name.endswith("/"):
                info.external_attr = 0o40755 << 16 | 0x10
            z.writestr(info, data)
        z.comment = comment
    data = out.getvalue()
    for stand_in, name in raw.items():
        data = data.replace(stand_in, name)
    return data


def zip_seeds():
    import zipfile
    t = "fuzz_zip_inputs"
    tile = gml(land(60))
    sheet_head = (HEADER + "\r\n").encode("cp932") + b"".join(
        data_line(r, ["00100"] * 3).encode("cp932") + b"\r\n" for r in range(1, 4))
    stored = zip_bytes([("5339/FG-GML-5339-45-00-DEM5A-20161001.xml", tile, zipfile.ZIP_STORED)])
    write(t, "one_stored.zip", stored)
    write(t, "deflated_mixed.zip", zip_bytes([
        ("dem/", b"", zipfile.ZIP_STORED),
        ("dem/a.xml", tile, zipfile.ZIP_DEFLATED),
        ("dem/b.MEM", sheet_head, zipfile.ZIP_DEFLATED),
        ("readme.txt", b"GSI elevation data\r\n", zipfile.ZIP_DEFLATED),
    ]))
    write(t, "nested.zip", zip_bytes([
        ("inner.zip", stored, zipfile.ZIP_STORED),
        ("other.ZIP", zip_bytes([("c.xml", tile[:600], zipfile.ZIP_DEFLATED)]), zipfile.ZIP_DEFLATED),
    ]))
    write(t, "cp932_names.zip", zip_bytes([("標高.xml".encode("cp932"), tile[:300], zipfile.ZIP_STORED),
                                           ("ﾃﾞｰﾀ.mem".encode("cp932"), sheet_head, zipfile.ZIP_STORED)]))
    write(t, "mac_copies.zip", zip_bytes([("__MACOSX/._a.xml", b"\x00\x05\x16\x07", zipfile.ZIP_STORED),
                                          ("._b.xml", b"\x00\x05\x16\x07", zipfile.ZIP_STORED),
                                          ("a.xml", tile[:200], zipfile.ZIP_STORED)]))
    write(t, "no_tiles.zip", zip_bytes([("readme.txt", b"nothing here", zipfile.ZIP_STORED)]))
    write(t, "empty.zip", zip_bytes([]))
    write(t, "bzip2_lzma.zip", zip_bytes([("a.xml", tile[:400], zipfile.ZIP_BZIP2),
                                          ("b.xml", tile[:400], zipfile.ZIP_LZMA)]))
    write(t, "cut_short.zip", stored[: len(stored) // 2])
    # The sizes the directory declares, against the stream: larger (the member ends early) and
    # smaller (it goes on past them). The central directory's uncompressed size is at offset 24 of
    # its entry, the local header's at 22.
    central = stored.rindex(b"PK\x01\x02")
    local_size = len(tile)
    for name, declared in (("declares_more.zip", local_size + 100), ("declares_less.zip", local_size - 100)):
        b = bytearray(stored)
        b[central + 24:central + 28] = declared.to_bytes(4, "little")
        b[22:26] = declared.to_bytes(4, "little")
        write(t, name, bytes(b))
    # The encryption flag set on a member that is not encrypted.
    b = bytearray(stored)
    b[6] |= 1
    b[central + 8] |= 1
    write(t, "flagged_encrypted.zip", bytes(b))
    # A member written with ZIP64 extra fields.
    import io
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        info = zipfile.ZipInfo("zip64.xml", date_time=(2016, 10, 1, 0, 0, 0))
        with z.open(info, "w", force_zip64=True) as member:
            member.write(tile[:500])
    write(t, "zip64.zip", out.getvalue())


# --- the terrain library's kept index -------------------------------------------------------------

def percent(text):
    from urllib.parse import quote
    return quote(text, safe="-._~")


def entry_line(label, fmt, size, kind, epsg, west, south, east, north, columns, rows, substituted=0):
    return "\t".join([percent(label), fmt, str(size), kind, str(epsg), str(substituted), repr(west), repr(south),
                      repr(east), repr(north), str(columns), str(rows)])


def library_seeds():
    t = "fuzz_library_index"
    west, north = 503100.0, 128430.0
    lone = "/home/user/標高/FG-GML-5339-45-00-DEM5A-20161001.xml"
    archive = "/home/user/標高/FG-GML-5339-45-DEM5A.zip"
    sheet = "/home/user/標高/523960.mem"
    lines = ["tozelka-terrain-library\t1",
             f"file\t{percent(lone)}\t12345\t1475280000000000000\t1\t0",
             entry_line(lone, "gml", 12345, "5A", 6668, west, north - 0.6, west + 0.8, north, 4, 3),
             f"file\t{percent(archive)}\t99999\t1475280000123456789\t2\t1",
             entry_line(archive + ":5339/a.xml", "gml", 4000, "5A", 6668, west + 0.8, north - 0.6, west + 1.6, north,
                        4, 3),
             entry_line(archive + ":5339/b.xml", "gml", 4000, "10B", 4612, west, north - 1.2, west + 0.8, north - 0.6,
                        2, 2, substituted=1),
             f"problem\t{percent(archive + ':5339/c.xml')}\t9\t{percent('12.3.4 の行 31')}",
             f"file\t{percent(sheet)}\t80601\t1475280000000000000\t1\t0",
             entry_line(sheet, "mem", 80601, "50m", 4301, 502200.0, 126600.0, 502650.0, 126900.0, 200, 200),
             "end\t3"]
    whole = "\n".join(lines) + "\n"
    write(t, "library.index", whole.encode("utf-8"))
    write(t, "empty_library.index", b"tozelka-terrain-library\t1\nend\t0\n")
    write(t, "cut_short.index", whole[: whole.index("problem")].encode("utf-8"))
    write(t, "problems_only.index", ("tozelka-terrain-library\t1\n"
                                     f"file\t{percent(archive)}\t10\t0\t0\t2\n"
                                     f"problem\t{percent(archive)}\t12\t{percent('not a zip')}\n"
                                     f"problem\t{percent(archive + ':x.zip')}\t14\t\n"
                                     "end\t1\n").encode("utf-8"))
    # Entry lines alone, each a little off: exponents, a negative size, an unknown datum, one field
    # too many.
    entries = [entry_line("a.xml", "gml", 1, "", 6668, 1e-300, -5e-324, 1.5e300, 2.0, 2147483647, 1),
               entry_line("b.xml", "gml", -1, "5A", 4326, -0.0, -10.0, 0.0, 10.0, 1, 1),
               entry_line("c.xml", "mem", 5, "5A", 9999, 0.0, 0.0, 1.0, 1.0, 1, 1),
               entry_line("d.xml", "gml", 5, "5A", 6668, 1.0, 0.0, 1.0, 1.0, 1, 1) + "\textra"]
    write(t, "entry_lines.txt", ("\n".join(entries) + "\n").encode("utf-8"))


# --- 50 m sheets as terrain tiles --------------------------------------------------------------

def sheet_tile_seeds():
    t = "fuzz_sheet_tile"
    os.makedirs(os.path.join(CORPUS, t), exist_ok=True)
    shutil.copyfile(os.path.join(ROOT, "samples", "523960.mem"), os.path.join(CORPUS, t, "523960.mem"))
    write(t, "sea_and_land.mem", sheet(lambda row: ["-9999", "00000", f"{row * 37:05d}", "-0001"]))
    write(t, "header_only.mem", HEADER + "\r\n")
    # A corner that does not fit 32 bits: the sheet loads, its place cannot be worked out. And
    # corners far off the earth: it is placed there, and its entry must still read back from the
    # kept index (it did not, once).
    write(t, "corner_overflow.mem", sheet(lambda row: ["00100"]).replace(b"0351000139", b"9E91000139"))
    write(t, "corner_far_off.mem", sheet(lambda row: ["00100"]).replace(b"0351000139", b"9991000999"))
    write(t, "cr_only.mem", sheet(lambda row: ["00050"], end="\r"))


# --- terrains from header values ---------------------------------------------------------------

def terrain_plan_seeds():
    import random
    t = "fuzz_terrain_plan"
    # The target takes its choices from the bytes, so any bytes are a terrain; a few of different
    # lengths and patterns start it off.
    for n, length in enumerate((16, 64, 256, 1024, 4096)):
        write(t, f"random_{length}.bin", random.Random(n).randbytes(length))
    write(t, "zeros.bin", bytes(512))
    write(t, "ones.bin", b"\xff" * 512)
    write(t, "counting.bin", bytes(range(256)) * 4)


def main():
    sheet_dir = os.path.join(CORPUS, "fuzz_sheet_loader")
    track_dir = os.path.join(CORPUS, "fuzz_track_loader")
    os.makedirs(sheet_dir, exist_ok=True)
    os.makedirs(track_dir, exist_ok=True)
    sheet_seeds()
    track_seeds()
    number_seeds()
    cp932_seeds()
    contour_seeds()
    gml_seeds()
    gpx_seeds()
    zip_seeds()
    library_seeds()
    sheet_tile_seeds()
    terrain_plan_seeds()


if __name__ == "__main__":
    main()
