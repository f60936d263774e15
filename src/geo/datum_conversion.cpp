/*
 * Turns a pair of datums into a conversion, opening the PROJ module only when the datums differ.
 * Failures from the module loader or the module become a DatumFailure, which causeText words for a
 * box. A conversion holds the module's transformation behind Transformation, or nothing for the
 * identity, and convert hands the arrays to it to change in place.
 */
#include "geo/datum_conversion.h"

#include "common/module.h"
#include "geo/proj_module.h"

namespace tozelka {

QString causeText(const DatumFailure& failure)
{
    QString text;
    // Each cause has its own sentence. A detail follows after a full-width colon; with an empty
    // detail the sentence stands alone.
    switch (failure.cause) {
    case DatumFailureCause::LibraryMissing:
        text = QStringLiteral("PROJライブラリを読み込めません");
        break;
    case DatumFailureCause::SymbolMissing:
        text = QStringLiteral("PROJモジュールが違います");
        break;
    case DatumFailureCause::NoDatabase:
        text = QStringLiteral("PROJのデータベース（proj.db）が見つかりません");
        break;
    case DatumFailureCause::NoOperation:
        text = QStringLiteral("この地域の測地系変換がPROJにありません");
        break;
    case DatumFailureCause::PointFailed:
        text = QStringLiteral("変換できない位置があります");
        break;
    case DatumFailureCause::NoThread:
        text = QStringLiteral("変換のためのスレッドを作れません");
        break;
    }
    if (!failure.detail.isEmpty())
        text += QStringLiteral("：") + failure.detail;
    return text;
}

struct DatumConversion::Transformation {
    std::unique_ptr<ProjTransformation> proj;
};

DatumConversion::DatumConversion(Datum from, Datum to, std::unique_ptr<Transformation> transformation)
    : m_from(from), m_to(to), m_transformation(std::move(transformation))
{
}

DatumConversion::~DatumConversion() = default;

Result<std::unique_ptr<DatumConversion>, DatumFailure> DatumConversion::create(Datum from, Datum to,
                                                                               const DegreeBox& area)
{
    // The same datum twice needs no PROJ: the module is not even opened, and the conversion holds
    // no transformation.
    if (from == to)
        return std::unique_ptr<DatumConversion>(new DatumConversion(from, to, nullptr));
    const auto module = moduleInterface<ProjModule>(kProjModuleFile);
    if (!module) {
        const ModuleFailure& failure = module.error();
        // A module that cannot be loaded is LibraryMissing; any other loader failure is
        // SymbolMissing, with the loader's detail either way.
        return DatumFailure{failure.kind == ModuleFailureKind::Missing ? DatumFailureCause::LibraryMissing
                                                                       : DatumFailureCause::SymbolMissing,
                            failure.detail};
    }
    ProjFailure failure;
    auto proj = (*module)->create(datumFacts(from).epsg, datumFacts(to).epsg, area, failure);
    if (!proj)
        return DatumFailure{failure.cause, QString::fromStdString(failure.detail)};
    return std::unique_ptr<DatumConversion>(
        new DatumConversion(from, to, std::make_unique<Transformation>(Transformation{std::move(proj)})));
}

Result<void, DatumFailure> DatumConversion::convert(std::span<double> longitudes, std::span<double> latitudes) const
{
    // Arrays of different lengths are refused as PointFailed with no detail, before any position
    // is touched.
    if (longitudes.size() != latitudes.size())
        return DatumFailure{DatumFailureCause::PointFailed, QString()};
    // No transformation means the identity: the positions are left as they are.
    if (!m_transformation)
        return {};
    ProjFailure failure;
    if (!m_transformation->proj->convert(longitudes.data(), latitudes.data(), longitudes.size(), failure))
        return DatumFailure{failure.cause, QString::fromStdString(failure.detail)};
    return {};
}

} // namespace tozelka
