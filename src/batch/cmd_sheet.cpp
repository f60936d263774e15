#include "batch/batch.h"

#include "sheet/sheet_grid.h"
#include "sheet/sheet_info.h"

namespace tozelka::batch {

// info SHEET: the labels of the sheet information command and the bounds it computes.
int runInfo(const Invocation& run)
{
    ElevationSheet sheet;
    if (!loadSheetWithBounds(run.args[0], sheet, run.err))
        return kExitFailure;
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
int runXyz(const Invocation& run)
{
    ElevationSheet sheet;
    if (!loadSheetWithBounds(run.args[0], sheet, run.err))
        return kExitFailure;
    QString text;
    for (int row = 1; row <= kSheetRows; ++row) {
        text.clear();
        const QString latText =
            QString::number(cellCentre(sheet.SheetWestSec, sheet.SheetNorthSec, 1, row).latSec / kSecondsPerDegree, 'f', 9);
        for (int column = 1; column <= kSheetColumns; ++column) {
            const GroundPoint centre = cellCentre(sheet.SheetWestSec, sheet.SheetNorthSec, column, row);
            text += QString::number(centre.lonSec / kSecondsPerDegree, 'f', 9);
            text += u' ';
            text += latText;
            text += u' ';
            text += QString::number(double(sheet.elevation(column, row)), 'f', 1);
            text += u'\n';
        }
        run.out << text;
    }
    return kExitOk;
}

} // namespace tozelka::batch
