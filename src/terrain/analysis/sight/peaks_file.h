#pragma once

// The peaks a user names for a panorama (山座同定): a GPX file's waypoints (wpt with a name; its
// ele, when given, the summit's height), or a CSV file of `name,lat,lon[,elevation]` lines in
// UTF-8 or Shift-JIS (code page 932), a header line allowed, further columns ignored (so that the
// summits list the batch tool writes reads back as a peaks file). GPX positions are WGS 84, as the
// format says; a CSV's are in the terrain's datum, as the batch tool's own positions are. Tracks
// and routes in a GPX file are no peaks and are passed over.

#include "common/result.h"

#include <QString>

#include <optional>
#include <vector>

class QIODevice;

namespace tozelka {

struct PeakMark {
    QString name;
    double latitude = 0;  // degrees
    double longitude = 0;
    std::optional<double> elevation; // metres, when the file gives it
};

enum class PeaksFormat { Gpx, Csv };

struct PeaksFile {
    PeaksFormat format = PeaksFormat::Csv;
    std::vector<PeakMark> peaks;
};

enum class PeaksFailure {
    NotFound,
    Unreadable, // a folder, a FIFO, too large, a read error (the detail says which)
    NotPeaks,   // neither GPX nor CSV of peaks: a line or an element that does not read (the line says where)
    NoPeaks,    // read, but not one peak in it
};

struct PeaksError {
    PeaksFailure failure = PeaksFailure::NotPeaks;
    qint64 line = 0;  // where it went wrong, from 1; 0 when nowhere in particular
    QString reason;   // the reader's own words, when it has some
};

// The Japanese message, and the detail ("12行目：..."), as the batch tool prints them.
QString failureText(const PeaksError& error);
QString detailText(const PeaksError& error);

// A peaks file is small: a few thousand summits at most.
inline constexpr qint64 kMaxPeaksFileBytes = 16LL * 1024 * 1024;

// Reads a file: GPX when it starts as XML (after any byte-order mark and blanks), CSV otherwise.
Result<PeaksFile, PeaksError> readPeaksFile(const QString& path);
// The two readers on bytes already read.
Result<PeaksFile, PeaksError> readPeaksGpx(const QByteArray& bytes);
Result<PeaksFile, PeaksError> readPeaksCsv(const QByteArray& bytes);

} // namespace tozelka
