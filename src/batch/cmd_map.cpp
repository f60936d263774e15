#include "batch/batch.h"

#include "render/elevation_map.h"
#include "render/views.h"

namespace tozelka::batch {

// map SHEET OUT.png [--wide] [--graticule]: the main window's map (with its graticule), or the
// map-and-track window's.
int runMap(const Invocation& run)
{
    const bool wide = run.isSet(QStringLiteral("wide"));
    const bool graticule = run.isSet(QStringLiteral("graticule"));
    // The graticule belongs to the main window's picture only.
    if (wide && graticule)
        return usage(run.err);
    const QString& sheetPath = run.args[0];
    const QString& outPath = run.args[1];
    if (!outputIsNoInput(outPath, {sheetPath}, run.err))
        return kExitFailure;
    ElevationSheet sheet;
    if (!loadSheet(sheetPath, sheet, run.err))
        return kExitFailure;

    const SheetPicture& layout = wide ? kWidePicture : kMainPicture;
    Picture picture = makePicture(layout);
    paintMap(picture, sheet, layout);
    if (graticule)
        DrawGraticule(picture);
    return writePng(picture.image(), outPath, run) ? kExitOk : kExitFailure;
}

// dots SHEET OUT.png [--over-map]: the main window's dot view, on white or over its map.
int runDots(const Invocation& run)
{
    const QString& sheetPath = run.args[0];
    const QString& outPath = run.args[1];
    if (!outputIsNoInput(outPath, {sheetPath}, run.err))
        return kExitFailure;
    ElevationSheet sheet;
    if (!loadSheet(sheetPath, sheet, run.err))
        return kExitFailure;

    Picture picture = makePicture(kMainPicture);
    if (run.isSet(QStringLiteral("over-map")))
        paintMap(picture, sheet, kMainPicture);
    DrawElevationDots(picture, sheet);
    return writePng(picture.image(), outPath, run) ? kExitOk : kExitFailure;
}

} // namespace tozelka::batch
