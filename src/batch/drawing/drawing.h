#pragma once

// The drawing module's commands and the steps they share: reading a sheet and a track for a
// picture, and writing pictures with the files that place them on the ground. Built into the module
// with the program's own steps (batch/batch.h) beside them.

#include "batch/batch.h"
#include "geo/datum.h"
#include "geo/placement.h"
#include "render/png_encoding.h"
#include "render/views.h"
#include "track/track_log.h"

class QImage;

namespace tozelka::batch {

int runMap(const Invocation& run);       // cmd_map.cpp
int runDots(const Invocation& run);      // cmd_map.cpp
int runContours(const Invocation& run);  // cmd_contours.cpp
int runTrack(const Invocation& run);     // cmd_track.cpp
int runListing(const Invocation& run);   // cmd_listing.cpp
int runProfile(const Invocation& run);   // cmd_profile.cpp
int runRelief(const Invocation& run);    // cmd_relief.cpp
int runHillshade(const Invocation& run); // cmd_relief.cpp
int runSlope(const Invocation& run);     // cmd_relief.cpp
int runSight(const Invocation& run);     // cmd_sight.cpp
int runViewshed(const Invocation& run);  // cmd_sight.cpp
int runPanorama(const Invocation& run);  // cmd_panorama.cpp
int runSummits(const Invocation& run);   // cmd_panorama.cpp

bool loadTrack(const QString& path, const ElevationSheet& sheet, TrackLog& track, QTextStream& err);

// What a writing command reads: the sheet (args[0]) and, for the track commands, the track
// (args[1]). The output (the last argument) is checked against them before anything is read; the
// sheet's bounds are computed when the command needs them.
struct Inputs {
    ElevationSheet sheet;
    TrackLog track;
};
enum class Reads { Sheet, SheetWithBounds, SheetAndTrack };
// A picture is placed on the ground by the files beside it (see pictureSidecars), which need the
// sheet's bounds and are checked against the inputs as the output is.
enum class Writes { Data, Picture };
std::optional<Inputs> loadInputs(const Invocation& run, Reads reads, Writes writes = Writes::Data);

// The files written beside the picture named by the last argument: its world file and GDAL's
// auxiliary file with the datum. None for standard output or with --no-world-file.
QStringList pictureSidecars(const Invocation& run);

// Writes a picture as PNG (nothing beside it).
bool writePng(const QImage& image, const QString& path, const Invocation& run);
// Writes a picture as PNG to the last argument with the files beside it that place it on the ground
// (pictureSidecars), as one set.
bool writePictureSet(const QImage& image, const PictureGeoreference& georeference, Datum datum, const Invocation& run,
                     PngCompression compression = PngCompression::Small);
// The same for the sheet picture of `layout`.
bool writePicture(const QImage& image, const SheetPicture& layout, const Inputs& inputs, const Invocation& run);

} // namespace tozelka::batch
