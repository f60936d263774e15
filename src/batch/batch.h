#pragma once

// tozelka-batch: the program's commands on files, no windows. Each command is declared once (its
// words, arguments and options) in batch.cpp; it writes results to `out`, reports every failure
// through fail() as "PATH: message" on `err`, and returns the exit status: 0 success, 1 a failure
// of the input or output, 2 wrong usage.
//
// The commands that read and convert (info, xyz, tiles, geotiff) are the program itself, on Qt Core
// alone; the commands that draw a picture or follow a track live in the drawing module (drawing/,
// drawing_module.h), opened when one of them runs: Qt Gui and the forty libraries it brings would
// otherwise load at every start, doubling it.

#include "common/result.h"
#include "sheet/elevation_sheet.h"
#include "terrain/core/terrain.h"
#include "terrain/output/terrain_tiff.h"

#include <QCommandLineParser>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QIODevice;

namespace tozelka {
class OutputFile;
struct ContourSummary;
struct GeoTiffOptions;
struct ModuleFailure;
} // namespace tozelka

namespace tozelka::batch {

enum class Drawn;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

int runBatch(const QStringList& arguments, QTextStream& out, QTextStream& err);

// The list of commands, printed on wrong usage.
QString usageText();

// One run of a command: its parsed command line and the two streams.
struct Invocation {
    const QCommandLineParser& parser;
    QStringList args; // the positional arguments
    QTextStream& out;
    QTextStream& err;

    // The files the command reads (all the positional arguments but the output), which no output
    // may replace.
    QStringList readInputs;

    bool isSet(const QString& option) const { return parser.isSet(option); }
    QString value(const QString& option) const { return parser.value(option); }
    const QStringList& inputs() const { return readInputs; }
};

// The program's own commands, one file each (the drawing ones: drawing/drawing.h).
int runInfo(const Invocation& run);     // cmd_sheet.cpp
int runXyz(const Invocation& run);      // cmd_sheet.cpp
int runTiles(const Invocation& run);    // cmd_terrain.cpp
int runGeoTiff(const Invocation& run);  // cmd_terrain.cpp
// Contour lines as GeoJSON are traced here; their picture is the drawing module's.
int runContours(const Invocation& run); // cmd_contours.cpp
void printContourLabels(const ContourSummary& summary, QTextStream& out);

// Runs one of the drawing module's commands, opening the module first.
int runInModule(Drawn command, const Invocation& run);

// True when the command line writes a picture with text in it (the plots of a profile and of a line
// of sight, a panorama): the program then needs Qt's fonts, and so a QGuiApplication (made by the
// drawing module), which the other commands do without.
bool drawsText(const QStringList& arguments);
// The drawing module's failure to open as fail() reports it; kExitFailure.
int moduleMissing(QTextStream& err, const ModuleFailure& failure);

// The one report of a failure: "PATH: message" on standard error, or "PATH: message (detail)" when
// there is more to say (the line and the reason, PROJ's cause). A path that is not UTF-8 is shown
// read as code page 932 (displayPath). Returns kExitFailure.
int fail(QTextStream& err, const QString& path, const QString& message, const QString& detail = QString());
// Wrong usage: the list of commands (after `message`, when given) on standard error. Returns kExitUsage.
int usage(QTextStream& err, const QString& message = QString());

// Shared steps; each reports its failure through fail() and returns nothing or false.
std::optional<ElevationSheet> loadSheet(const QString& path, QTextStream& err);
// Loads the sheet and computes its bounds, as the sheet information command does.
std::optional<ElevationSheet> loadSheetWithBounds(const QString& path, QTextStream& err);
// The terrain of the tiles in `paths` (files, archives, folders), indexed from their headers. Every
// input that is no tile, or whose header does not read, is reported through fail(); then none.
std::unique_ptr<Terrain> openTerrain(const QStringList& paths, std::int64_t cacheBytes, QTextStream& err);
// A tile's problem as fail() reports it: "LABEL: message (detail)"; a file passed over is told the
// same way.
void reportProblem(QTextStream& err, const InputProblem& problem);
// A rendering of the terrain into `outPath` that failed: each tile that did not read, or else why
// the grid could not be made. Returns kExitFailure.
int renderFailed(QTextStream& err, const QString& outPath, const TerrainError& error);

// The option that writes a picture alone.
inline const QString kNoWorldFileOption = QStringLiteral("no-world-file");
// An output that names the same file as an input (the same file by device and inode, however
// spelt or linked) is refused before anything is read or written: a file named, or any file a
// folder among the inputs would be read from (inputFiles), at any depth.
bool outputIsNoInput(const QString& output, const QStringList& inputs, QTextStream& err);

// --cell SECONDS: the cells of a terrain's grid. From 0.01″ (some 30 cm on the ground, finer than
// the finest airborne-laser DEM, GSI's 1 m one being about 0.04″) to 3600″ (a degree, coarser than
// any global DEM: GTOPO30's cells are 30″); beyond them a grid is a mistake of the number, one of
// 1e-300 seconds being 10^300 cells wide.
inline constexpr double kMinCellSeconds = 0.01;
inline constexpr double kMaxCellSeconds = 3600;
// The --cell option of the command line: none when not given (the finest tile's cells); nullopt
// for a value that is no number or out of range, said in one line on run.err (the caller then
// gives the usage).
std::optional<std::optional<double>> cellSeconds(const Invocation& run);
// --cell of the pictures (relief, hillshade): SECONDS, square in seconds as above, or
// LAT_SECONDS,LON_SECONDS, a cell's height and width, each in the same range.
struct CellSeconds {
    double latSec = 0;
    double lonSec = 0;
};
std::optional<std::optional<CellSeconds>> pictureCellSeconds(const Invocation& run);

// How a command writes a GeoTIFF into `file`: each band of tiles sent on its way to the disk as
// soon as it is written.
GeoTiffOptions writingOut(OutputFile& file);

// The options of a terrain's GeoTIFF from the command line (--cog), its scratch file beside it.
TerrainTiffOptions tiffOptions(const Invocation& run);
// Writes a terrain's GeoTIFF to the last argument through OutputFile (put in place only once it is
// whole, an earlier file kept otherwise) with `write`, and reports what failed: the tiles that did
// not read, the file that could not be opened or written. kExitOk or kExitFailure.
int writeTerrainTiff(const Invocation& run, const std::function<Result<void, TerrainTiffFailure>(TiffOutput&)>& write);

// Writes a file through OutputFile: an earlier regular file of that name stays whole unless the new
// one has been written completely, a device or FIFO is written into, and "-" is standard output
// (the device of `out`).
bool writeOutput(const QString& path, const std::function<bool(QIODevice&)>& write, const Invocation& run);
// Writes several files as one: none of them replaces its earlier file unless every one of them has
// been written whole.
bool writeOutputSet(const std::vector<std::pair<QString, QByteArray>>& files, const Invocation& run);
// Where a command's summary line goes: standard output, unless the output file itself is written
// there; then standard error, so the data on standard output stays clean.
QTextStream& summaryStream(const QString& outputPath, const Invocation& run);

} // namespace tozelka::batch
