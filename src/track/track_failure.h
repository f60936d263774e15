#pragma once

#include <QString>

namespace tozelka {

// Why a track could not be read. A bad file of either kind shows the same message to the user;
// the reason is kept for tests and for anyone reading the code.
enum class TrackFailure {
    Unreadable,    // no file name, a folder, a missing or unreadable file, not a regular file, too large
    TooManyLines,  // a .trk line after the 769th point line
    BadFraction,   // a .trk fraction column that is not a number (or is missing)
    Overflow,      // a degree, minute or plot coordinate outside its field
    NoPoints,      // no point line, or no track point
    NotGpx,        // a .gpx file that is not well-formed XML
    BadCoordinate, // a GPX lat or lon that is not a number or out of range
    TooManyPoints, // more GPX track points than a track may hold (kMaxGpxPoints)
    NoDatum,       // PROJ could not make the conversion from WGS 84 to the Tokyo datum
};
// "データがありません！" for a bad file; its own text for too many points and a missing datum conversion.
QString failureText(TrackFailure failure);

} // namespace tozelka
