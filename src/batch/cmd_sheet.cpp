#include "batch/batch.h"

#include "common/output_file.h"
#include "sheet/sheet_grid.h"
#include "sheet/sheet_info.h"

#include <QIODevice>

#include "common/numbers.h"

namespace tozelka::batch {

namespace {

// A sheet whose corner texts hold no place (blank, or no digits) reads as lying at 0° N 0° E.
const QString kNoPlace = QStringLiteral("数値地図ファイルの四隅の経緯度が読み取れません！");

} // namespace

// info SHEET: the labels of the sheet information command and the bounds it computes.
int runInfo(const Invocation& run)
{
    const auto loaded = loadSheetWithBounds(run.args[0], run.err);
    if (!loaded)
        return kExitFailure;
    const ElevationSheet& sheet = *loaded;
    const SheetLabels labels = sheetLabels(sheet);
    run.out << "code\t" << labels.code << '\n'
            << "name\t" << labels.name << '\n'
            << "lower_left_lat\t" << labels.lowerLeftLat << '\n'
            << "lower_left_lon\t" << labels.lowerLeftLon << '\n'
            << "upper_right_lat\t" << labels.upperRightLat << '\n'
            << "upper_right_lon\t" << labels.upperRightLon << '\n'
            << "bounds\t" << sheet.SheetSouthSec << ' ' << sheet.SheetWestSec << ' ' << sheet.SheetNorthSec << ' '
            << sheet.SheetEastSec << '\n';
    return kExitOk;
}

// xyz SHEET: every cell as "LON LAT ELEVATION" at the centre of the cell, row by row from the north.
// The numbers are as QString::number would give them: the two roundings differ only on an exact tie
// (Qt rounds it away from zero, appendFixed to even) and on -0, and neither can arise here: an
// elevation is the single nearest to a whole number of tenths below 10,000, and a centre's degrees
// are seconds in eighths divided by 3,600, never an odd multiple of 1/1024.
int runXyz(const Invocation& run)
{
    const auto loaded = loadSheetWithBounds(run.args[0], run.err);
    if (!loaded)
        return kExitFailure;
    const ElevationSheet& sheet = *loaded;
    // Its positions would all lie in the sea off Africa: none is written.
    if (!sheet.hasBounds() || sheet.SheetWestSec == 0)
        return fail(run.err, run.args[0], kNoPlace);
    // ASCII only: written as bytes, a row at a time, past the text stream's conversion.
    run.out.flush();
    QIODevice& device = *run.out.device();
    const GridPlacement grid = sheetGrid(sheet.SheetWestSec, sheet.SheetSouthSec);
    QByteArray text;
    QByteArray latText;
    for (int row = 1; row <= kSheetRows; ++row) {
        text.resize(0);
        latText.resize(0);
        appendFixed(latText, grid.cellCentre(1, row).latSec / kSecondsPerDegree, 9);
        for (int column = 1; column <= kSheetColumns; ++column) {
            const GroundPoint centre = grid.cellCentre(column, row);
            appendFixed(text, centre.lonSec / kSecondsPerDegree, 9);
            text.append(' ');
            text.append(latText);
            text.append(' ');
            appendFixed(text, double(sheet.elevation(column, row)), 1);
            text.append('\n');
        }
        if (device.write(text) != text.size())
            return fail(run.err, kStandardOutputName, failureText(OutputFailure::StandardOutput));
    }
    return kExitOk;
}

} // namespace tozelka::batch
