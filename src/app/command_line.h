#pragma once

// The window program's command line: tozelka [SHEET.mem] [TRACK.trk|TRACK.gpx], or tozelka PATH...
// [TRACK.trk|TRACK.gpx] with elevation files (.xml, .zip) and folders for the terrain window;
// --terrain-window shows the sheet and the track in the terrain window too; --help and --version.

#include <QString>
#include <QStringList>

namespace tozelka {

// What the command line asks of the program.
struct CommandLineAnswer {
    bool start = true; // false: the program prints `text` and ends with `exitCode`
    int exitCode = 0;  // 0 after --help or --version, 2 for a command line it does not understand
    QString text;      // for standard output when exitCode is 0, for standard error otherwise
    // The files to open at start, either may be empty. A name ending in .trk or .gpx (in any case) is the
    // track, any other the sheet, so that a file manager may hand over a track alone.
    QString sheetPath;
    QString trackPath;
    // Elevation files (.xml, .zip) and folders: the terrain window opens with them (and the track).
    QStringList terrainPaths;
    // The sheet and the track are also shown in the terrain window (地形図表示).
    bool terrainWindow = false;
};

inline constexpr int kExitUsage = 2;

// Reads the arguments, the program's name first as in argv.
CommandLineAnswer readCommandLine(const QStringList& arguments);

} // namespace tozelka
