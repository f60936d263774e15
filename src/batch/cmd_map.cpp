#include "batch/batch.h"

#include "render/elevation_map.h"
#include "render/picture.h"

namespace tozelka::batch {

namespace {

// The main window's drawing area and cells, and the map-and-track window's.
constexpr int kMainTwips = 6000;
constexpr double kMainCell = 30;
constexpr int kWideWidthTwips = 9000;
constexpr double kWideCellWidth = 45;

// Splits the arguments into the positional ones and the flags; false when a flag is not one of
// `known`.
bool splitArguments(const QStringList& args, const QStringList& known, QStringList& positional, QStringList& flags)
{
    for (const QString& arg : args) {
        if (arg.startsWith(QStringLiteral("--"))) {
            if (!known.contains(arg))
                return false;
            flags << arg;
        } else {
            positional << arg;
        }
    }
    return true;
}

} // namespace

int runMap(const QStringList& args, QTextStream& out, QTextStream& err)
{
    const QString wideFlag = QStringLiteral("--wide");
    const QString graticuleFlag = QStringLiteral("--graticule");
    QStringList positional;
    QStringList flags;
    const bool known = splitArguments(args, {wideFlag, graticuleFlag}, positional, flags);
    const bool wide = flags.contains(wideFlag);
    const bool graticule = flags.contains(graticuleFlag);
    // The graticule belongs to the main window's picture only.
    if (!known || positional.size() != 2 || (wide && graticule)) {
        err << usageText();
        return kExitUsage;
    }
    if (!outputIsNoInputOrReport(positional.at(1), {positional.at(0)}, err))
        return kExitFailure;
    ElevationSheet sheet;
    if (!loadSheetOrReport(positional.at(0), sheet, err))
        return kExitFailure;

    Picture picture(wide ? kWideWidthTwips : kMainTwips, kMainTwips);
    PaintElevationMap(picture, sheet, wide ? kWideCellWidth : kMainCell, kMainCell);
    if (graticule)
        DrawGraticule(picture);
    return writePngOrReport(picture.image(), positional.at(1), out, err) ? kExitOk : kExitFailure;
}

int runDots(const QStringList& args, QTextStream& out, QTextStream& err)
{
    const QString overMapFlag = QStringLiteral("--over-map");
    QStringList positional;
    QStringList flags;
    if (!splitArguments(args, {overMapFlag}, positional, flags) || positional.size() != 2) {
        err << usageText();
        return kExitUsage;
    }
    if (!outputIsNoInputOrReport(positional.at(1), {positional.at(0)}, err))
        return kExitFailure;
    ElevationSheet sheet;
    if (!loadSheetOrReport(positional.at(0), sheet, err))
        return kExitFailure;

    Picture picture(kMainTwips, kMainTwips);
    if (flags.contains(overMapFlag))
        PaintElevationMap(picture, sheet, kMainCell, kMainCell);
    DrawElevationDots(picture, sheet);
    return writePngOrReport(picture.image(), positional.at(1), out, err) ? kExitOk : kExitFailure;
}

} // namespace tozelka::batch
