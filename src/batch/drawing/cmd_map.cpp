#include "batch/drawing/drawing.h"

#include "render/elevation_map.h"
#include "render/views.h"

namespace tozelka::batch {

// map SHEET OUT.png [--wide] [--graticule] [--shaded]: the main window's map (with its graticule),
// or the map-and-track window's, plain or shaded.
int runMap(const Invocation& run)
{
    const bool wide = run.isSet(QStringLiteral("wide"));
    const bool graticule = run.isSet(QStringLiteral("graticule"));
    // The graticule belongs to the main window's picture only.
    if (wide && graticule)
        return usage(run.err);
    const auto inputs = loadInputs(run, Reads::Sheet, Writes::Picture);
    if (!inputs)
        return kExitFailure;

    const SheetPicture& layout = wide ? kWidePicture : kMainPicture;
    Picture picture = makePicture(layout);
    if (!run.isSet(QStringLiteral("shaded"))) {
        paintMap(picture, inputs->sheet, layout);
    } else if (const auto painted = paintShadedMap(picture, inputs->sheet, layout); !painted) {
        fail(run.err, run.args.first(), failureSentence(painted.error()));
        return kExitFailure;
    }
    if (graticule)
        DrawGraticule(picture);
    return writePicture(picture.image(), layout, *inputs, run) ? kExitOk : kExitFailure;
}

// dots SHEET OUT.png [--over-map]: the main window's dot view, on white or over its map.
int runDots(const Invocation& run)
{
    const auto inputs = loadInputs(run, Reads::Sheet, Writes::Picture);
    if (!inputs)
        return kExitFailure;

    Picture picture = makePicture(kMainPicture);
    if (run.isSet(QStringLiteral("over-map")))
        paintMap(picture, inputs->sheet, kMainPicture);
    DrawElevationDots(picture, inputs->sheet);
    return writePicture(picture.image(), kMainPicture, *inputs, run) ? kExitOk : kExitFailure;
}

} // namespace tozelka::batch
