#pragma once

// The terrain on paper at a stated scale (1:25,000): what the terrain window shows (the tint, the
// shade, the contours, the latitude and longitude lines, the track and its waypoints), true to shape as the window
// draws it, and true in length on the paper. A second of latitude is metresPerLatSecond of ground
// and a second of longitude metresPerLonSecond at the page's centre latitude (map_grid.h), both on
// the terrain datum's ellipsoid, so that a kilometre measures N / 1000 mm of paper whichever way
// it runs, as a ruler laid on the printed page reads it.
//
// Lines (contours, grid, track, waypoints, text) are drawn as vectors and stay sharp at any zoom of a PDF; the
// relief is an image of the printer's resolution (kPrintDpi for a PDF), so that a page stays a few
// megabytes. The window's print and preview and the batch tool's print draw their pages here.

#include "render/relief_map.h"
#include "render/tint.h"
#include "render/waypoint_marks.h"
#include "terrain/core/terrain.h"

#include <QColor>
#include <QDate>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class QIODevice;
class QPagedPaintDevice;
class QPainter;

namespace tozelka {

// The scales a page is drawn at: from 1:5,000 (a town's streets) to 1:200,000 (the national map's
// regional sheets); beyond them a page holds too little ground or too much to read.
inline constexpr int kMinPrintScale = 5000;
inline constexpr int kMaxPrintScale = 200000;
// The relief's resolution on a PDF page: a printer's own, whatever the PDF is later printed on.
inline constexpr double kPrintDpi = 300;
// How far the pages along a track overlap, in millimetres of paper.
inline constexpr double kPageOverlapMm = 10;

// The papers a page is printed on: Japan's own B sizes are JIS's (257 × 364 mm for B4), not ISO's.
enum class Paper { A4, A3, B4, B5, Letter };
// The paper a name gives ("A4", "b5": case does not matter), or none.
std::optional<Paper> paperNamed(const QString& name);
QString paperName(Paper paper);
QPageSize pageSize(Paper paper);

struct PrintChoice {
    int scale = 25000; // the N of 1:N
    Paper paper = Paper::A4;
    bool landscape = false;
    bool along = false; // the pages the track needs, in walking order

    friend bool operator==(const PrintChoice&, const PrintChoice&) = default;
};
bool validScale(int scale);
// "1:25,000".
QString scaleText(int scale);

QPageLayout pageLayout(const PrintChoice& choice);
// The paper, and the map's frame on it, in millimetres from the paper's top-left corner; the
// margins hold the grid's labels, the scale bar, north, the datum, the date and the credit.
QSizeF paperSizeMm(const PrintChoice& choice);
QRectF mapFrameMm(const PrintChoice& choice);

// The ground a page's frame shows, in seconds of the terrain's datum, and its scale on the paper.
struct PageGround {
    GroundPoint centre;
    double westSec = 0, southSec = 0, eastSec = 0, northSec = 0;
    double mmPerLonSec = 1; // paper to a second of longitude, at the centre's latitude
    double mmPerLatSec = 1;
};
PageGround pageGround(const PrintChoice& choice, Datum datum, GroundPoint centre);

// The pages a track needs at a choice, in walking order: each page's frame holds a stretch of the
// track and at least half of kPageOverlapMm around it, and each stretch begins where the last
// ended, so neighbouring pages overlap by at least kPageOverlapMm where the walk passes from one
// to the next. The centres of the frames, in seconds; none for a track of no points.
std::vector<GroundPoint> pagesAlong(const PrintChoice& choice, Datum datum, const std::vector<GroundPoint>& track);

// What a page shows besides the ground, as the window shows it.
struct PrintContent {
    ReliefLayer layer = ReliefLayer::ShadedTints;
    HillshadeOptions light;
    // The tint; none: the modern tint over the elevations of the pages' ground (自動).
    std::optional<Tint> tint;
    bool contours = true;
    bool graticule = true;
    bool track = true;
    std::vector<GroundPoint> trackPoints; // seconds of the terrain's datum
    QColor trackColor;
    // A GPX file's waypoints, drawn with the track: seconds of the terrain's datum and names.
    std::vector<MapWaypoint> waypoints;
    QDate date;              // the date printed in the margin
    QString datumName;       // as the window names it ("JGD2011"); the datum's own name when empty
    // How the tiles are read: the batch tool stops at the first that cannot be read (a page
    // without it would not be the ground), a window prints what it has and says which failed.
    bool stopAtProblem = true;
};

// The lines of credit the data asks for (GSI's words for its elevation models and, for the 50 m
// sheets, theirs), one per kind of data in the terrain.
QStringList creditLines(const Terrain& terrain);

// The printing of `pages` (frame centres) of a terrain onto a paged device (a QPdfWriter, a
// QPrinter) whose layout is pageLayout(choice), each page after the first on a new sheet. The
// device's painter is begun and ended here.
struct PrintFailure {
    bool device = false; // the device would not take the pages (a printer gone, a full disk)
    TerrainError terrain; // else: the terrain could not be drawn
};
Result<void, PrintFailure> printPages(QPagedPaintDevice& device, const Terrain& terrain, const PrintChoice& choice,
                                      const std::vector<GroundPoint>& pages, const PrintContent& content,
                                      Progress& progress);

// The same pages as a PDF written into `device`: the relief at kPrintDpi, lines and text placed to
// 1/1200 inch.
Result<void, PrintFailure> writePdf(QIODevice& device, const Terrain& terrain, const PrintChoice& choice,
                                    const std::vector<GroundPoint>& pages, const PrintContent& content,
                                    Progress& progress);

} // namespace tozelka
