/*
 * Loads a sheet, and for track commands a track, from the first arguments, after every output has
 * been checked against them. Lists the world and auxiliary files a picture gets beside it, and
 * writes pictures as PNG. Each picture is encoded in memory before anything is written.
 * writePicture turns a sheet layout into a placement on the ground and hands it to
 * writePictureSet, which writes the PNG and its side files as one set.
 */
#include "batch/drawing/drawing.h"

#include "common/output_file.h"
#include "render/georeference.h"
#include "sheet/sheet_loader.h"
#include "track/track_loader.h"

#include <QImage>

namespace tozelka::batch {

// Returns false only when the file cannot be loaded, after reporting it; a load that stopped short
// still returns true, after its notice is printed.
bool loadTrack(const QString& path, const ElevationSheet& sheet, TrackLog& track, QTextStream& err)
{
    const auto loaded = loadTrackFile(path, sheet, track);
    if (!loaded) {
        fail(err, path, failureText(loaded.error()), detailText(loaded.error()));
        return false;
    }
    // A file that ended early is loaded up to the cut; the user hears where.
    if (const std::optional<TrackError>& notice = *loaded)
        err << path << ": " << messageWithDetail(*notice) << '\n';
    return true;
}

std::optional<Inputs> loadInputs(const Invocation& run, Reads reads, Writes writes)
{
    const QString& sheetPath = run.args.first();
    // The inputs are args[0] and args[1] for a track command and args[0] alone otherwise; outputs
    // may not name either.
    const QStringList inputs = reads == Reads::SheetAndTrack ? run.args.mid(0, 2) : run.args.mid(0, 1);
    QStringList outputs{run.args.last()};
    if (writes == Writes::Picture && !pictureSidecars(run).isEmpty()) {
        outputs += pictureSidecars(run);
        if (reads == Reads::Sheet)
            reads = Reads::SheetWithBounds; // the world file is in degrees
    }
    // Every output, side files included, is checked before the sheet is opened, so a clash is
    // reported without reading anything.
    for (const QString& output : outputs)
        if (!outputIsNoInput(output, inputs, run.err))
            return std::nullopt;
    // Every Reads value other than Sheet, SheetAndTrack included, loads the sheet with its bounds.
    auto sheet = reads == Reads::Sheet ? loadSheet(sheetPath, run.err) : loadSheetWithBounds(sheetPath, run.err);
    if (!sheet)
        return std::nullopt;
    // The track starts empty and is filled only for SheetAndTrack.
    std::optional<Inputs> loaded(Inputs{std::move(*sheet), {}});
    if (reads == Reads::SheetAndTrack && !loadTrack(run.args[1], loaded->sheet, loaded->track, run.err))
        return std::nullopt;
    return loaded;
}

QStringList pictureSidecars(const Invocation& run)
{
    const QString& path = run.args.last();
    // Standard output ("-") and --no-world-file give an empty list, and writePictureSet then
    // writes the PNG alone.
    if (path == kStandardOutputName || run.isSet(kNoWorldFileOption))
        return {};
    return {worldFilePath(path), auxiliaryXmlPath(path)};
}

bool writePng(const QImage& image, const QString& path, const Invocation& run)
{
    // Encoded in memory first: a failed write is then this tool's to report, not libpng's.
    const QByteArray png = encodePng(image);
    if (png.isEmpty()) {
        fail(run.err, path, failureText(OutputFailure::Write));
        return false;
    }
    // The write counts as done only when every encoded byte reached the device.
    return writeOutput(path, [&](QIODevice& device) { return device.write(png) == png.size(); }, run);
}

bool writePicture(const QImage& image, const SheetPicture& layout, const Inputs& inputs, const Invocation& run)
{
    const ElevationSheet& sheet = inputs.sheet;
    // The placement comes from the layout and the sheet's west and south edges in seconds, always
    // on the sheet datum.
    return writePictureSet(image, pictureGeoreference(layout, sheet.SheetWestSec, sheet.SheetSouthSec), kSheetDatum, run);
}

bool writePictureSet(const QImage& image, const PictureGeoreference& georeference, Datum datum, const Invocation& run,
                     PngCompression compression)
{
    // The path is always the last argument, the same one pictureSidecars looks at.
    const QString& path = run.args.last();
    // Encoded in memory first: a failed write is then this tool's to report, not libpng's.
    const QByteArray png = encodePng(image, compression);
    if (png.isEmpty()) {
        fail(run.err, path, failureText(OutputFailure::Write));
        return false;
    }
    const QStringList sidecars = pictureSidecars(run);
    // The last argument tells pictureSetFiles whether to add the world and auxiliary files, so the
    // set matches what loadInputs checked.
    const auto files = pictureSetFiles(path, png, georeference, datum, !sidecars.isEmpty());
    return writeOutputSet(files, run);
}

} // namespace tozelka::batch
