#include "batch/batch.h"

#include "sheet/sheet_info.h"

namespace tozelka::batch {

int runInfo(const QStringList& args, QTextStream& out, QTextStream& err)
{
    if (args.size() != 1) {
        err << usageText();
        return kExitUsage;
    }
    ElevationSheet sheet;
    if (!loadSheetWithBoundsOrReport(args.at(0), sheet, err))
        return kExitFailure;

    const SheetLabels labels = sheetLabels(sheet);
    out << "code\t" << labels.code << '\n'
        << "name\t" << labels.name << '\n'
        << "lower_left_lat\t" << labels.lowerLeftLat << '\n'
        << "lower_left_lon\t" << labels.lowerLeftLon << '\n'
        << "upper_right_lat\t" << labels.upperRightLat << '\n'
        << "upper_right_lon\t" << labels.upperRightLon << '\n'
        << "bounds\t" << sheet.SheetSouthSec << ' ' << sheet.SheetWestSec << ' ' << sheet.SheetNorthSec << ' '
        << sheet.SheetEastSec << '\n';
    return kExitOk;
}

int runXyz(const QStringList& args, QTextStream& out, QTextStream& err)
{
    if (args.size() != 1) {
        err << usageText();
        return kExitUsage;
    }
    ElevationSheet sheet;
    if (!loadSheetWithBoundsOrReport(args.at(0), sheet, err))
        return kExitFailure;

    // Each value sits at the centre of its cell: 2.25 seconds of longitude per column and 1.5
    // seconds of latitude per row, row 1 along the northern edge.
    QString text;
    for (int row = 1; row <= kSheetRows; ++row) {
        const double lat = (sheet.SheetNorthSec - 1.5 * (row - 0.5)) / 3600.0;
        const QString latText = QString::number(lat, 'f', 9);
        text.clear();
        for (int column = 1; column <= kSheetColumns; ++column) {
            const double lon = (sheet.SheetWestSec + 2.25 * (column - 0.5)) / 3600.0;
            text += QString::number(lon, 'f', 9);
            text += u' ';
            text += latText;
            text += u' ';
            text += QString::number(double(sheet.elevation(column, row)), 'f', 1);
            text += u'\n';
        }
        out << text;
    }
    return kExitOk;
}

} // namespace tozelka::batch
