#pragma once

// Sheet information: the texts of the main window's value labels and the sheet's bounds in whole
// seconds of arc, which the track loader needs.

#include "common/result.h"
#include "sheet/elevation_sheet.h"
#include "sheet/sheet_failure.h"

#include <QString>

#include <optional>

namespace tozelka {

// What the sheet information command shows: the code and name as the header holds them, and the
// four corners.
struct SheetLabels {
    QString code;
    QString name;
    QString lowerLeftLat;
    QString lowerLeftLon;
    QString upperRightLat;
    QString upperRightLon;
};

// The caption of a window that shows the sheet: its code followed directly by its name.
QString sheetCaption(const ElevationSheet& sheet);

// The corner texts joined unchanged: "北緯" or "東経", degrees, "度", minutes, "分", seconds, "秒".
SheetLabels sheetLabels(const ElevationSheet& sheet);

struct SheetBounds {
    std::int32_t south = 0;
    std::int32_t west = 0;
    std::int32_t north = 0;
    std::int32_t east = 0;
};

// degrees * 3600 + minutes * 60 + seconds of each corner, each text read leniently and converted
// to a 32-bit integer first. An overflow (code 6) when a text, a product or a sum does not fit
// 32 bits.
Result<SheetBounds, SheetFailure> computeSheetBounds(const ElevationSheet& sheet);

// Computes the bounds and stores them in the sheet. On an overflow nothing is stored.
Result<void, SheetFailure> storeSheetBounds(ElevationSheet& sheet);

// The two graticule messages: the spacing of its lines in latitude and in longitude.
inline const QString kGraticuleLatitudeText = QStringLiteral("緯度は、１メモリ、３０秒です。");
inline const QString kGraticuleLongitudeText = QStringLiteral("経度は、１メモリ４５秒です。");

} // namespace tozelka
