#include "track/datum.h"

#include <proj.h>

#include <dlfcn.h>

#include <cmath>
#include <thread>

namespace tozelka {

namespace {

// PROJ is opened the first time a position is converted, not when a program starts: linked in,
// it brings some thirty libraries (SQLite, libtiff, curl with its TLS stack) whose loading doubled
// the start-up of every tozelka-batch command, though only GPX tracks need it.
struct ProjApi {
    decltype(&proj_context_create) context_create = nullptr;
    decltype(&proj_context_destroy) context_destroy = nullptr;
    decltype(&proj_log_level) log_level = nullptr;
    decltype(&proj_context_set_enable_network) context_set_enable_network = nullptr;
    decltype(&proj_area_create) area_create = nullptr;
    decltype(&proj_area_set_bbox) area_set_bbox = nullptr;
    decltype(&proj_area_destroy) area_destroy = nullptr;
    decltype(&proj_create_crs_to_crs) create_crs_to_crs = nullptr;
    decltype(&proj_trans) trans = nullptr;
    decltype(&proj_trans_generic) trans_generic = nullptr;
    decltype(&proj_trans_get_last_used_operation) trans_get_last_used_operation = nullptr;
    decltype(&proj_normalize_for_visualization) normalize_for_visualization = nullptr;
    decltype(&proj_clone) clone = nullptr;
    decltype(&proj_destroy) destroy = nullptr;
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// The library the program was built with (its soname), opened once and kept; null when it cannot
// be opened, and then no GPX track converts.
const ProjApi* projApi()
{
    static const ProjApi* const api = []() -> const ProjApi* {
        void* library = dlopen(TOZELKA_PROJ_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static ProjApi loaded;
        const bool complete = resolve(library, "proj_context_create", loaded.context_create)
                           && resolve(library, "proj_context_destroy", loaded.context_destroy)
                           && resolve(library, "proj_log_level", loaded.log_level)
                           && resolve(library, "proj_context_set_enable_network", loaded.context_set_enable_network)
                           && resolve(library, "proj_area_create", loaded.area_create)
                           && resolve(library, "proj_area_set_bbox", loaded.area_set_bbox)
                           && resolve(library, "proj_area_destroy", loaded.area_destroy)
                           && resolve(library, "proj_create_crs_to_crs", loaded.create_crs_to_crs)
                           && resolve(library, "proj_trans", loaded.trans)
                           && resolve(library, "proj_trans_generic", loaded.trans_generic)
                           && resolve(library, "proj_trans_get_last_used_operation", loaded.trans_get_last_used_operation)
                           && resolve(library, "proj_normalize_for_visualization", loaded.normalize_for_visualization)
                           && resolve(library, "proj_clone", loaded.clone)
                           && resolve(library, "proj_destroy", loaded.destroy);
        return complete ? &loaded : nullptr;
    }();
    return api;
}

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
            projApi()->destroy(operation);
        if (context)
            projApi()->context_destroy(context);
    }
};

PJ_CONTEXT* quietContext()
{
    const ProjApi& proj = *projApi();
    PJ_CONTEXT* context = proj.context_create();
    if (context) {
        proj.log_level(context, PJ_LOG_NONE);     // failures are the caller's to report
        proj.context_set_enable_network(context, 0); // no grids fetched from the network
    }
    return context;
}

bool transform(PJ* operation, std::span<double> longitudes, std::span<double> latitudes)
{
    const std::size_t n = longitudes.size();
    projApi()->trans_generic(operation, PJ_FWD, longitudes.data(), sizeof(double), n, latitudes.data(), sizeof(double), n,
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
    const ProjApi* api = projApi();
    if (!api)
        return nullptr;
    auto proj = std::make_unique<Proj>();
    proj->context = quietContext();
    if (!proj->context)
        return nullptr;
    PJ_AREA* box = api->area_create();
    api->area_set_bbox(box, area.west, area.south, area.east, area.north);
    PJ* candidates = api->create_crs_to_crs(proj->context, "EPSG:4326", "EPSG:4301", box);
    api->area_destroy(box);
    if (!candidates)
        return nullptr;
    // The candidates in the order PROJ ranks them for the area; the first that applies there is
    // the one used for every point of the track, so a walk is shifted all alike, on the sheet or off.
    PJ_COORD centre{};
    centre.v[0] = (area.south + area.north) / 2;
    centre.v[1] = (area.west + area.east) / 2;
    centre = api->trans(candidates, PJ_FWD, centre);
    PJ* chosen = std::isfinite(centre.v[0]) && centre.v[0] != HUGE_VAL ? api->trans_get_last_used_operation(candidates)
                                                                       : nullptr;
    api->destroy(candidates);
    if (!chosen)
        return nullptr;
    // EPSG orders both latitude first; the arrays are longitude first.
    proj->operation = api->normalize_for_visualization(proj->context, chosen);
    api->destroy(chosen);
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
    second.operation = second.context ? projApi()->clone(second.context, m_proj->operation) : nullptr;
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
