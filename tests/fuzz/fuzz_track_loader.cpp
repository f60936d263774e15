// Any bytes as a track file, read against the bounds of the sample sheet and placed on it. A load
// either gives a log whose counts fit the file format and whose point i comes from the i-th line
// starting with "T", or fails for the reason the lines show; putting it in place keeps the stored
// listings of the log it replaces; and loading the same bytes again gives the same log.

#include "fuzz_support.h"

#include "common/textfile.h"
#include "sheet/elevation_sheet.h"
#include "track/track_loader.h"
#include "track/track_log.h"
#include "track/track_placement.h"
#include "track/track_point.h"

#include <QBuffer>
#include <QByteArray>
#include <QDate>

#include <cstdint>
#include <cstring>

using namespace tozelka;
using namespace tozelka::fuzz;

namespace {

const QString kPath = QStringLiteral("/fuzz/input.trk");

const ElevationSheet& sampleSheet()
{
    static const ElevationSheet sheet = [] {
        ElevationSheet s;
        // The bundled sample sheet 523960: 35°10' to 35°15' north, 139°00' to 139°07'30" east.
        s.SheetSouthSec = 126600;
        s.SheetWestSec = 500400;
        s.SheetNorthSec = 126900;
        s.SheetEastSec = 500850;
        return s;
    }();
    return sheet;
}

// A log as an earlier load and its listing window left it.
const TrackLog& earlierLog()
{
    static const TrackLog log = [] {
        TrackLog t;
        t.TrackPath = QStringLiteral("/earlier.trk");
        t.points = TrackPoints(std::vector<TrackPoint>(3));
        t.TrackPlotCount = 2;
        t.TrackListing = StoredListing{t.points, 3, true};
        t.SelectedTrackListing = StoredListing{t.points, 2, true};
        return t;
    }();
    return log;
}

Result<TrackLog, TrackFailure> load(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    auto read = readTrk(buffer, kPath, sheetTarget(sampleSheet()));
    if (!read)
        return read.error().failure;
    if (const auto placed = placeTrack(read->track, sampleSheet()); !placed)
        return placed.error();
    return std::move(read->track);
}

bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What the lines alone say about a load.
struct LineCensus {
    std::vector<QByteArray> points; // the lines starting with "T", in order (at most 769)
    bool tooMany = false;           // a line (of any kind) follows the 769th point line
};

LineCensus census(const std::uint8_t* data, std::size_t size)
{
    LineCensus out;
    for (const QByteArray& line : splitLines(data, size, SIZE_MAX)) {
        if (out.points.size() == std::size_t(kTrkPointCapacity)) {
            out.tooMany = true;
            break;
        }
        if (line.startsWith('T'))
            out.points.push_back(line);
    }
    return out;
}

// Checks a successful load of lines `lines`.
void checkLog(const TrackLog& log, const LineCensus& lines)
{
    const int n = log.TrackPointCount();
    const int k = log.TrackPlotCount;
    FUZZ_CHECK_MSG(n >= 1 && n <= kTrkPointCapacity, QStringLiteral("TrackPointCount %1").arg(n));
    FUZZ_CHECK_MSG(k >= 0 && k <= n - 1, QStringLiteral("TrackPlotCount %1 of %2 points").arg(k).arg(n));
    FUZZ_CHECK(std::size_t(n) == lines.points.size());
    FUZZ_CHECK(log.TrackPath == kPath);
    FUZZ_CHECK(log.plottedPoints().size() == std::size_t(k));

    for (int i = 0; i < n; ++i) {
        const TrackPoint& point = log.points[std::size_t(i)];
        // Point i comes from the i-th point line: its date is that line's columns 29 to 37, or when
        // they are a date, that date or the next.
        const QString line = decodeCp932(lines.points[std::size_t(i)]);
        const QString date = point.TrackDateText.toString();
        const auto written = readTrkDate(line.mid(28, 9));
        const auto read = readTrkDate(date);
        const bool sameOrNext = written && read
                             && QDate(written->year, written->month, written->day)
                                        .daysTo(QDate(read->year, read->month, read->day))
                                    <= 1;
        FUZZ_CHECK_MSG(date == line.mid(28, 9) || sameOrNext,
                       QStringLiteral("point %1: date \"%2\" from line \"%3\"").arg(i).arg(date, line));
        FUZZ_CHECK_MSG(point.TrackTimeText.toString().endsWith(u':' + line.mid(41, 5)),
                       QStringLiteral("point %1: time \"%2\" from line \"%3\"").arg(i).arg(point.TrackTimeText.toString(), line));
        // Whole minutes of the fraction of a degree, and the seconds that remain of the minute.
        FUZZ_CHECK(point.TrackLatSec >= 0.0f && point.TrackLatSec <= 60.0f);
        FUZZ_CHECK(point.TrackLonSec >= 0.0f && point.TrackLonSec <= 60.0f);
        // Point 0 is never measured against the sheet; only points 1 .. K are placed on the picture.
        if (i == 0)
            FUZZ_CHECK(sameFloat(point.TrackLatTotalSec, 0.0f) && sameFloat(point.TrackLonTotalSec, 0.0f));
    }
    FUZZ_CHECK(log.plot.size() == std::size_t(k));
    // A load makes no listing.
    FUZZ_CHECK(!log.TrackListing.built && !log.SelectedTrackListing.built);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const LineCensus lines = census(data, size);
    const auto first = load(data, size);

    if (!first.ok()) {
        if (lines.tooMany)
            FUZZ_CHECK(first.error() == TrackFailure::TooManyLines);
        else if (lines.points.empty())
            FUZZ_CHECK(first.error() == TrackFailure::NoPoints);
        else
            // A buffer always reads: only the fields themselves can fail, or a datum line of WGS 84 whose
            // conversion PROJ cannot make here.
            FUZZ_CHECK(first.error() == TrackFailure::BadFraction || first.error() == TrackFailure::Overflow
                       || first.error() == TrackFailure::NoDatum);
        return 0;
    }
    FUZZ_CHECK(!lines.tooMany && !lines.points.empty());
    checkLog(*first, lines);

    // The same bytes give the same log.
    const auto second = load(data, size);
    FUZZ_CHECK(second.ok() && *second == *first);

    // Put in place of an earlier track, the load keeps that track's stored listings.
    TrackLog track = earlierLog();
    TrackLog loaded = *first;
    replaceTrack(track, std::move(loaded));
    FUZZ_CHECK(track.points == first->points && track.TrackPlotCount == first->TrackPlotCount);
    FUZZ_CHECK(track.TrackListing == earlierLog().TrackListing);
    FUZZ_CHECK(track.SelectedTrackListing == earlierLog().SelectedTrackListing);
    return 0;
}
