#pragma once

// tozelka-batch: the program's commands on files, no windows. Each command takes its arguments
// (without the command name) and writes results to `out`, messages to `err`; it returns the exit
// status: 0 success, 1 a failure of the input, 2 wrong usage.

#include "sheet/elevation_sheet.h"
#include "track/track_log.h"

#include <QStringList>
#include <QTextStream>

#include <functional>

class QIODevice;
class QImage;

namespace tozelka::batch {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

int runBatch(const QStringList& arguments, QTextStream& out, QTextStream& err);

// The commands, one file each.
int runInfo(const QStringList& args, QTextStream& out, QTextStream& err);     // cmd_sheet.cpp
int runXyz(const QStringList& args, QTextStream& out, QTextStream& err);      // cmd_sheet.cpp
int runMap(const QStringList& args, QTextStream& out, QTextStream& err);      // cmd_map.cpp
int runDots(const QStringList& args, QTextStream& out, QTextStream& err);     // cmd_map.cpp
int runContours(const QStringList& args, QTextStream& out, QTextStream& err); // cmd_contours.cpp
int runTrack(const QStringList& args, QTextStream& out, QTextStream& err);    // cmd_track.cpp
int runListing(const QStringList& args, QTextStream& out, QTextStream& err);  // cmd_listing.cpp

// Shared steps. Each writes the window's message to `err` on failure and returns false.
bool loadSheetOrReport(const QString& path, ElevationSheet& sheet, QTextStream& err);
// Loads the sheet and computes its bounds, as the sheet information command does.
bool loadSheetWithBoundsOrReport(const QString& path, ElevationSheet& sheet, QTextStream& err);
bool loadTrackOrReport(const QString& path, const ElevationSheet& sheet, TrackLog& track, QTextStream& err);

// An output that names the same file as an input (the same file by device and inode, however
// spelt or linked) is refused before anything is read or written: "PATH: message" on `err`.
bool outputIsNoInputOrReport(const QString& output, const QStringList& inputs, QTextStream& err);

// Writes a file through OutputFile: an earlier regular file of that name stays whole unless the new
// one has been written completely, a device or FIFO is written into, and "-" is standard output
// (the device of `out`). On failure "PATH: ファイルの書き込みエラーです！" goes to `err`.
bool writeFileOrReport(const QString& path, const std::function<bool(QIODevice&)>& write, QTextStream& out,
                       QTextStream& err);
bool writePngOrReport(const QImage& image, const QString& path, QTextStream& out, QTextStream& err);

// Where a command's summary line goes: standard output, unless the output file itself is written
// there; then standard error, so the data on standard output stays clean.
QTextStream& summaryStream(const QString& outputPath, QTextStream& out, QTextStream& err);

QString usageText();

} // namespace tozelka::batch
