#include "track/datum.h"

#include <proj.h>

#include <cmath>
#include <thread>

namespace tozelka {

namespace {

// A PROJ context with its transformation, destroyed together.
struct ContextAndOperation {
    PJ_CONTEXT* context = nullptr;
    PJ* operation = nullptr;

    ContextAndOperation() = default;
    ContextAndOperation(const ContextAndOperation&) = delete;
    ContextAndOperation& operator=(const ContextAndOperation&) = delete;
    ~ContextAndOperation()
    {
        if (operation)
            proj_destroy(operation);
        if (context)
            proj_context_destroy(context);
    }
};

PJ_CONTEXT* quietContext()
{
    PJ_CONTEXT* context = proj_context_create();
    if (context) {
        proj_log_level(context, PJ_LOG_NONE);     // failures are the caller's to report
        proj_context_set_enable_network(context, 0); // no grids fetched from the network
    }
    return context;
}

bool transform(PJ* operation, std::span<double> longitudes, std::span<double> latitudes)
{
    const std::size_t n = longitudes.size();
    proj_trans_generic(operation, PJ_FWD, longitudes.data(), sizeof(double), n, latitudes.data(), sizeof(double), n,
                       nullptr, 0, 0, nullptr, 0, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(longitudes[i]) || !std::isfinite(latitudes[i]) || longitudes[i] == HUGE_VAL)
            return false;
    return true;
}

} // namespace

struct TokyoDatumConversion::Proj : ContextAndOperation {};

TokyoDatumConversion::TokyoDatumConversion(std::unique_ptr<Proj> proj) : m_proj(std::move(proj)) {}

TokyoDatumConversion::~TokyoDatumConversion() = default;

std::unique_ptr<TokyoDatumConversion> TokyoDatumConversion::create(const DegreeBox& area)
{
    auto proj = std::make_unique<Proj>();
    proj->context = quietContext();
    if (!proj->context)
        return nullptr;
    PJ_AREA* box = proj_area_create();
    proj_area_set_bbox(box, area.west, area.south, area.east, area.north);
    PJ* candidates = proj_create_crs_to_crs(proj->context, "EPSG:4326", "EPSG:4301", box);
    proj_area_destroy(box);
    if (!candidates)
        return nullptr;
    // The candidates in the order PROJ ranks them for the area; the first that applies there is
    // the one used for every point of the track, so a walk is shifted all alike, on the sheet or off.
    PJ_COORD centre = proj_coord((area.south + area.north) / 2, (area.west + area.east) / 2, 0, 0);
    centre = proj_trans(candidates, PJ_FWD, centre);
    PJ* chosen = std::isfinite(centre.v[0]) && centre.v[0] != HUGE_VAL ? proj_trans_get_last_used_operation(candidates)
                                                                       : nullptr;
    proj_destroy(candidates);
    if (!chosen)
        return nullptr;
    // EPSG orders both latitude first; the arrays are longitude first.
    proj->operation = proj_normalize_for_visualization(proj->context, chosen);
    proj_destroy(chosen);
    if (!proj->operation)
        return nullptr;
    return std::unique_ptr<TokyoDatumConversion>(new TokyoDatumConversion(std::move(proj)));
}

bool TokyoDatumConversion::convert(std::span<double> longitudes, std::span<double> latitudes)
{
    if (longitudes.size() != latitudes.size())
        return false;
    // About a microsecond a position: a long track is halved between this thread and another,
    // which works on a copy of the transformation in a context of its own.
    constexpr std::size_t kWorthASecondThread = 20'000;
    const std::size_t n = longitudes.size();
    if (n < kWorthASecondThread || std::thread::hardware_concurrency() < 2)
        return transform(m_proj->operation, longitudes, latitudes);
    ContextAndOperation second;
    second.context = quietContext();
    second.operation = second.context ? proj_clone(second.context, m_proj->operation) : nullptr;
    if (!second.operation)
        return transform(m_proj->operation, longitudes, latitudes);
    const std::size_t half = n / 2;
    bool secondOk = false;
    std::thread worker([&] { secondOk = transform(second.operation, longitudes.subspan(half), latitudes.subspan(half)); });
    const bool firstOk = transform(m_proj->operation, longitudes.first(half), latitudes.first(half));
    worker.join();
    return firstOk && secondOk;
}

} // namespace tozelka
