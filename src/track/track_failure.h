#pragma once

#include <QString>

namespace tozelka {

// Why a track could not be read. A bad file of either kind shows the same message to the user
// ("データがありません！"), with the reason as the box's detail; the batch tool prints both.
enum class TrackFailure {
    NoFileSelected, // the path names no file (it ends in a separator)
    NotFound,       // no file of that name
    Unreadable,     // a folder, an unreadable file, not a regular file, a read error, too large
    TooManyLines,   // a .trk line after the 769th point line
    BadFraction,    // a .trk fraction column that is not a number (or is missing)
    Overflow,       // a degree, minute or plot coordinate outside its field
    NoPoints,       // no point line, or no complete track point
    NotGpx,         // a .gpx file that is not well-formed XML, or not GPX
    BadCoordinate,  // a GPX lat or lon that is not a number or out of range
    TooManyPoints,  // more GPX track points than a track may hold (kMaxGpxPoints)
    NoDatum,        // PROJ could not convert the positions to the Tokyo datum
    Cancelled,      // the user stopped the load
    EndedEarly,     // no failure but a notice: a GPX file cut short, loaded up to the cut
};

// The failures of the file itself (rather than of what it holds): their box names the file.
constexpr bool isFileFailure(TrackFailure failure)
{
    return failure == TrackFailure::NotFound || failure == TrackFailure::Unreadable;
}

// A failure with what explains it: the line of the file it was found on (0 when none) and a reason
// (PROJ's cause, the bad value).
struct TrackError {
    TrackFailure failure = TrackFailure::NoPoints;
    qint64 line = 0;
    QString reason;

    TrackError() = default;
    TrackError(TrackFailure f, qint64 atLine = 0, QString why = {}) : failure(f), line(atLine), reason(std::move(why)) {} // NOLINT
};

// The text of the box: "データがありません！" for a bad file, the file's own text for a file that
// cannot be read, its own text for too many points and for a datum that does not convert.
QString failureText(TrackFailure failure);
QString failureText(const TrackError& error);
// What explains it, for the box's detail and the batch tool's parentheses: "12行目：緯度が数値では
// ありません（abc）". Empty when there is nothing more to say.
QString detailText(const TrackError& error);
// The text with its detail in parentheses: a notice in a box, a failure on the batch tool's stderr.
QString messageWithDetail(const TrackError& error);

} // namespace tozelka
