#pragma once

// Sheet information: the texts of the main window's value labels and the sheet's bounds in whole
// seconds of arc, which the track loader needs.

#include "sheet/elevation_sheet.h"

#include <QString>

#include <optional>

namespace tozelka {

struct SheetLabels {
    QString code;          // Label4
    QString name;          // Label5
    QString lowerLeftLat;  // Label6
    QString lowerLeftLon;  // Label7
    QString upperRightLat; // Label8
    QString upperRightLon; // Label9
};

// The corner texts joined unchanged: "北緯" or "東経", degrees, "度", minutes, "分", seconds, "秒".
SheetLabels sheetLabels(const ElevationSheet& sheet);

struct SheetBounds {
    std::int32_t south = 0;
    std::int32_t west = 0;
    std::int32_t north = 0;
    std::int32_t east = 0;
};

// degrees * 3600 + minutes * 60 + seconds of each corner, each text read leniently and converted
// to a 32-bit integer first. nullopt (overflow, code 6) when a text, a product or a sum does not
// fit 32 bits.
std::optional<SheetBounds> computeSheetBounds(const ElevationSheet& sheet);

// Computes the bounds and stores them in the sheet. On an overflow nothing is stored and the
// failure code is returned.
std::optional<int> storeSheetBounds(ElevationSheet& sheet);

// The two graticule messages.
inline const QString kGraticuleLatitudeText = QStringLiteral("緯度は、１メモリ、３０秒です。");  // Label2
inline const QString kGraticuleLongitudeText = QStringLiteral("経度は、１メモリ４５秒です。"); // Label3

} // namespace tozelka
