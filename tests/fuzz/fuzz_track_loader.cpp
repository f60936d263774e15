// Any bytes as a track file, read against the bounds of the sample sheet. A load either gives a log
// whose counts fit its tables and whose point i comes from the i-th line starting with "T", or
// fails for the reason the lines show; entries the load does not fill keep the values of the log
// it replaces, which itself is never touched; and loading the same bytes again over the result
// gives the same log.

#include "fuzz_support.h"

#include "common/textfile.h"
#include "sheet/elevation_sheet.h"
#include "track/track_loader.h"
#include "track/track_log.h"

#include <QBuffer>
#include <QByteArray>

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

// A log as an earlier load left it, with values no load of these bytes can write by accident
// being the very same in every table.
const TrackLog& earlierLog()
{
    static const TrackLog log = [] {
        TrackLog t;
        t.TrackPath = QStringLiteral("/earlier.trk");
        t.TrackPointCount = 3;
        t.TrackPlotCount = 2;
        for (int i = 0; i < kTrackCapacity; ++i) {
            t.TrackTimeText[i] = QStringLiteral("earlier time");
            t.TrackDateText[i] = QStringLiteral("earlier date");
            t.TrackLatDeg[i] = -12345;
            t.TrackLonDeg[i] = -12345;
            t.TrackLatMin[i] = -12345;
            t.TrackLonMin[i] = -12345;
            t.TrackLatSec[i] = -1.25f;
            t.TrackLonSec[i] = -1.25f;
            t.TrackLatTotalSec[i] = -2.5f;
            t.TrackLonTotalSec[i] = -2.5f;
            t.TrackPlotX[i] = -23456;
            t.TrackPlotY[i] = -23456;
            t.TrackListing[i] = QStringLiteral("earlier listing\r\n");
            t.SelectedTrackListing[i] = QStringLiteral("earlier selection\r\n");
        }
        return t;
    }();
    return log;
}

TrackParse load(const std::uint8_t* data, std::size_t size, const TrackLog& previous)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return parseTrack(buffer, kPath, sampleSheet(), previous);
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
        if (out.points.size() == std::size_t(kTrackCapacity)) {
            out.tooMany = true;
            break;
        }
        if (line.startsWith('T'))
            out.points.push_back(line);
    }
    return out;
}

// Checks a successful load of lines `lines` over `previous`.
void checkLog(const TrackLog& log, const LineCensus& lines, const TrackLog& previous)
{
    const int n = log.TrackPointCount;
    const int k = log.TrackPlotCount;
    FUZZ_CHECK_MSG(n >= 1 && n <= kTrackCapacity, QStringLiteral("TrackPointCount %1").arg(n));
    FUZZ_CHECK_MSG(k >= 0 && k <= n - 1, QStringLiteral("TrackPlotCount %1 of %2 points").arg(k).arg(n));
    FUZZ_CHECK(std::size_t(n) == lines.points.size());
    FUZZ_CHECK(log.TrackPath == kPath);

    for (int i = 0; i < n; ++i) {
        // Point i comes from the i-th point line: its date is that line's columns 29 to 37.
        const QString line = decodeCp932(lines.points[std::size_t(i)]);
        FUZZ_CHECK_MSG(log.TrackDateText[i] == line.mid(28, 9),
                       QStringLiteral("point %1: date \"%2\" from line \"%3\"").arg(i).arg(log.TrackDateText[i], line));
        FUZZ_CHECK_MSG(log.TrackTimeText[i].endsWith(u':' + line.mid(41, 5)),
                       QStringLiteral("point %1: time \"%2\" from line \"%3\"").arg(i).arg(log.TrackTimeText[i], line));
        // Whole minutes of the fraction of a degree, and the seconds that remain of the minute.
        FUZZ_CHECK(log.TrackLatSec[i] >= 0.0f && log.TrackLatSec[i] <= 60.0f);
        FUZZ_CHECK(log.TrackLonSec[i] >= 0.0f && log.TrackLonSec[i] <= 60.0f);
    }
    // Entries beyond those the load fills keep the earlier log's values.
    for (int i = n; i < kTrackCapacity; ++i) {
        FUZZ_CHECK(log.TrackTimeText[i] == previous.TrackTimeText[i]);
        FUZZ_CHECK(log.TrackDateText[i] == previous.TrackDateText[i]);
        FUZZ_CHECK(log.TrackLatDeg[i] == previous.TrackLatDeg[i] && log.TrackLonDeg[i] == previous.TrackLonDeg[i]);
        FUZZ_CHECK(log.TrackLatMin[i] == previous.TrackLatMin[i] && log.TrackLonMin[i] == previous.TrackLonMin[i]);
        FUZZ_CHECK(sameFloat(log.TrackLatSec[i], previous.TrackLatSec[i]));
        FUZZ_CHECK(sameFloat(log.TrackLonSec[i], previous.TrackLonSec[i]));
        FUZZ_CHECK(sameFloat(log.TrackLatTotalSec[i], previous.TrackLatTotalSec[i]));
        FUZZ_CHECK(sameFloat(log.TrackLonTotalSec[i], previous.TrackLonTotalSec[i]));
    }
    // Point 0 is never measured against the sheet.
    FUZZ_CHECK(sameFloat(log.TrackLatTotalSec[0], previous.TrackLatTotalSec[0]));
    FUZZ_CHECK(sameFloat(log.TrackLonTotalSec[0], previous.TrackLonTotalSec[0]));
    FUZZ_CHECK(log.TrackPlotX[0] == previous.TrackPlotX[0] && log.TrackPlotY[0] == previous.TrackPlotY[0]);
    for (int i = k + 1; i < kTrackCapacity; ++i)
        FUZZ_CHECK(log.TrackPlotX[i] == previous.TrackPlotX[i] && log.TrackPlotY[i] == previous.TrackPlotY[i]);
    // The listings belong to the listing window; a load never writes them.
    FUZZ_CHECK(log.TrackListing == previous.TrackListing);
    FUZZ_CHECK(log.SelectedTrackListing == previous.SelectedTrackListing);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const LineCensus lines = census(data, size);
    const TrackLog& earlier = earlierLog();
    const TrackParse first = load(data, size, earlier);

    if (!first.ok()) {
        FUZZ_CHECK(!first.log.has_value());
        if (lines.tooMany)
            FUZZ_CHECK(first.failure == TrackFailure::TooManyLines);
        else if (lines.points.empty())
            FUZZ_CHECK(first.failure == TrackFailure::NoPoints);
        else
            // A buffer always reads: only the fields themselves can fail.
            FUZZ_CHECK(first.failure == TrackFailure::BadFraction || first.failure == TrackFailure::Overflow);
        return 0;
    }
    FUZZ_CHECK(!lines.tooMany && !lines.points.empty());
    checkLog(*first.log, lines, earlier);

    // Again over the result: the same log, and the log it replaced left as it was.
    const TrackLog before = *first.log;
    const TrackParse second = load(data, size, *first.log);
    FUZZ_CHECK(second.ok());
    FUZZ_CHECK(*first.log == before);
    FUZZ_CHECK(*second.log == *first.log);
    return 0;
}
