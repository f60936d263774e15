/*
 * Turns a TileError into display text. baseText maps each failure to a fixed Japanese sentence,
 * and the three public functions combine that sentence with the error's detail in different ways.
 * Sheet maps to an empty sentence, and each function then falls back on the detail, which holds
 * the sheet's own message. failureMessage and failureDetail split apart what failureText joins, so
 * a caller can place the detail itself.
 */
#include "terrain/tile_failure.h"

namespace tozelka {

namespace {

QString baseText(TileFailure failure)
{
    switch (failure) {
    case TileFailure::Unreadable:
        return QStringLiteral("ファイルを読み込めません！");
    case TileFailure::NotRegular:
        return QStringLiteral("通常のファイルではないので読み込めません！");
    case TileFailure::NotDem:
        return QStringLiteral("数値標高モデル（DEM）のGMLファイルではありません！");
    case TileFailure::NoEnvelope:
        return QStringLiteral("範囲（gml:Envelope）がありません！");
    case TileFailure::NoGrid:
        return QStringLiteral("格子（gml:GridEnvelope）がありません！");
    case TileFailure::NoStartPoint:
        return QStringLiteral("開始点（gml:startPoint）がありません！");
    case TileFailure::BadGrid:
        return QStringLiteral("範囲と格子が合いません！");
    case TileFailure::StartOutsideGrid:
        return QStringLiteral("開始点が格子の外にあります！");
    case TileFailure::TooManyTuples:
        return QStringLiteral("標高値の数が格子の点の数を超えています！");
    case TileFailure::BadValue:
        return QStringLiteral("数値ではない標高値があります！");
    case TileFailure::Truncated:
        return QStringLiteral("ファイルが途中で切れています！");
    case TileFailure::UnknownDatum:
        return QStringLiteral("対応していない測地系です！");
    case TileFailure::NotZip:
        return QStringLiteral("ZIPファイルではありません！");
    case TileFailure::MemberTooLarge:
        return QStringLiteral("展開後の大きさが大きすぎます！");
    case TileFailure::NestedTooDeep:
        return QStringLiteral("ZIPファイルの入れ子が深すぎます！");
    case TileFailure::NoElevationFiles:
        return QStringLiteral("標高データのファイルがありません！");
    case TileFailure::Sheet:
        // The empty text is the marker the three public functions test to treat the detail as the
        // whole message.
        return QString();
    case TileFailure::NotTileFile:
        return QStringLiteral("標高データのファイル（.xml、.zip、.mem、.tif）ではありません！");
    case TileFailure::AuxiliaryFile:
        return QStringLiteral("GISソフトの補助ファイル（.aux.xml）なので読み飛ばしました。");
    case TileFailure::OtherXml:
        return QStringLiteral("数値標高モデル（DEM）ではないXMLファイルなので読み飛ばしました。");
    case TileFailure::ImpossibleValue:
        return QStringLiteral("ありえない標高値があります！");
    case TileFailure::NotTiff:
        return QStringLiteral("TIFFファイルではありません！");
    case TileFailure::NotPlaced:
        return QStringLiteral("GeoTIFFの位置がわかりません！");
    case TileFailure::SampleFormat:
        return QStringLiteral("対応していない値の形式のGeoTIFFです！");
    case TileFailure::OtherTiff:
        return QStringLiteral("標高ではない画像のTIFFファイルなので読み飛ばしました。");
    }
    // Reached only by a value outside the named enumerators, such as a cast integer; the empty
    // text makes it behave like Sheet.
    return QString();
}

} // namespace

QString failureText(const TileError& error)
{
    const QString base = baseText(error.failure);
    if (base.isEmpty())
        return error.detail; // a sheet's own message
    // For example, NoGrid with detail "x" gives the sentence followed by "（x）"; with an empty
    // detail, the sentence alone.
    return error.detail.isEmpty() ? base : base + QStringLiteral("（") + error.detail + QStringLiteral("）");
}

QString failureMessage(const TileError& error)
{
    const QString base = baseText(error.failure);
    return base.isEmpty() ? error.detail : base;
}

// Empty for a sheet, because failureMessage already returns that detail as the message and it
// would otherwise appear twice.
QString failureDetail(const TileError& error) { return baseText(error.failure).isEmpty() ? QString() : error.detail; }

} // namespace tozelka
