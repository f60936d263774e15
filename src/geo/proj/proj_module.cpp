// The PROJ module: everything the program asks of PROJ, with PROJ's objects held by owning
// handles. Linked to PROJ; opened by the core on the first conversion (geo/datum_conversion.cpp).

#include "common/module.h"
#include "geo/proj_module.h"

#include <proj.h>

#include <cmath>
#include <memory>
#include <string>

namespace tozelka {

namespace {

// PROJ's messages, kept for the failure they explain instead of reaching the terminal.
struct LogCollector {
    std::string text;
    // Joins PROJ's messages with "; " in the order they arrive, skipping null and empty ones.
    void add(const char* message)
    {
        if (!message || !*message)
            return;
        if (!text.empty())
            text += "; ";
        text += message;
    }
};

struct ContextDeleter {
    void operator()(PJ_CONTEXT* context) const { proj_context_destroy(context); }
};
struct OperationDeleter {
    void operator()(PJ* operation) const { proj_destroy(operation); }
};
struct AreaDeleter {
    void operator()(PJ_AREA* area) const { proj_area_destroy(area); }
};
using Context = std::unique_ptr<PJ_CONTEXT, ContextDeleter>;
using Operation = std::unique_ptr<PJ, OperationDeleter>;
using Area = std::unique_ptr<PJ_AREA, AreaDeleter>;

// A context that logs into `log` only and never fetches grids from the network.
Context quietContext(LogCollector& log)
{
    Context context(proj_context_create());
    if (!context)
        return context;
    // The collector's address is PROJ's callback data, so the collector must outlive the context.
    // Only error-level messages reach it.
    proj_log_func(context.get(), &log, [](void* data, int, const char* message) {
        static_cast<LogCollector*>(data)->add(message);
    });
    proj_log_level(context.get(), PJ_LOG_ERROR);
    proj_context_set_enable_network(context.get(), 0);
    return context;
}

std::string errorText(PJ_CONTEXT* context, const LogCollector& log)
{
    // The context's own error string comes first. The collected log is added after it unless the
    // log already holds that string.
    const int error = proj_context_errno(context);
    std::string text = error != 0 ? proj_context_errno_string(context, error) : "";
    if (!log.text.empty() && log.text.find(text) == std::string::npos)
        text = text.empty() ? log.text : text + "; " + log.text;
    return text;
}

// PROJ marks a coordinate it could not transform with HUGE_VAL, which isfinite rejects as well.
bool converted(const PJ_COORD& c) { return std::isfinite(c.v[0]) && std::isfinite(c.v[1]) && c.v[0] != HUGE_VAL; }

class Transformation final : public ProjTransformation {
public:
    Transformation(std::unique_ptr<LogCollector> log, Context context, Operation operation)
        : m_log(std::move(log)), m_context(std::move(context)), m_operation(std::move(operation))
    {
    }

    bool convert(double* longitudes, double* latitudes, std::size_t count, ProjFailure& failure) override
    {
        // Transforms both arrays in place, one double apart; no heights or times are passed.
        proj_trans_generic(m_operation.get(), PJ_FWD, longitudes, sizeof(double), count, latitudes, sizeof(double),
                           count, nullptr, 0, 0, nullptr, 0, 0);
        // The first position left non-finite fails the whole call, with PROJ's error and log as
        // the detail; all positions have already been transformed.
        for (std::size_t i = 0; i < count; ++i) {
            if (std::isfinite(longitudes[i]) && std::isfinite(latitudes[i]) && longitudes[i] != HUGE_VAL)
                continue;
            failure.cause = DatumFailureCause::PointFailed;
            failure.detail = errorText(m_context.get(), *m_log);
            return false;
        }
        return true;
    }

private:
    std::unique_ptr<LogCollector> m_log; // where the context logs: lives as long as it
    Context m_context;
    Operation m_operation;
};

class Module final : public ProjModule {
public:
    std::unique_ptr<ProjTransformation> create(int fromEpsg, int toEpsg, const DegreeBox& area,
                                               ProjFailure& failure) override
    {
        // The collector is on the heap so that the address given to the context stays the same
        // when it moves into the Transformation.
        auto log = std::make_unique<LogCollector>();
        Context context = quietContext(*log);
        if (!context) {
            failure = {DatumFailureCause::NoOperation, "proj_context_create failed"};
            return nullptr;
        }
        if (!proj_context_get_database_path(context.get())) {
            failure = {DatumFailureCause::NoDatabase, errorText(context.get(), *log)};
            return nullptr;
        }
        const Area box(proj_area_create());
        proj_area_set_bbox(box.get(), area.west, area.south, area.east, area.north);
        const std::string from = "EPSG:" + std::to_string(fromEpsg);
        const std::string to = "EPSG:" + std::to_string(toEpsg);
        // PROJ returns the candidate operations for the area as one object that picks among them
        // point by point.
        const Operation candidates(proj_create_crs_to_crs(context.get(), from.c_str(), to.c_str(), box.get()));
        if (!candidates) {
            failure = {DatumFailureCause::NoOperation, errorText(context.get(), *log)};
            return nullptr;
        }
        // EPSG orders both latitude first.
        PJ_COORD centre{};
        // For example, west 139, east 140, south 35 and north 36 give a centre at latitude 35.5,
        // longitude 139.5.
        centre.v[0] = (area.south + area.north) / 2;
        centre.v[1] = (area.west + area.east) / 2;
        centre = proj_trans(candidates.get(), PJ_FWD, centre);
        // The operation PROJ used at the centre becomes the one for every position. A centre that
        // does not convert leaves none, and fails as NoOperation.
        const Operation chosen(converted(centre) ? proj_trans_get_last_used_operation(candidates.get()) : nullptr);
        if (!chosen) {
            failure = {DatumFailureCause::NoOperation, errorText(context.get(), *log)};
            return nullptr;
        }
        // The arrays the program converts are longitude first.
        Operation operation(proj_normalize_for_visualization(context.get(), chosen.get()));
        // Gives a copy of the chosen operation that takes and returns longitude first; the chosen
        // one is destroyed when create returns.
        if (!operation) {
            failure = {DatumFailureCause::NoOperation, errorText(context.get(), *log)};
            return nullptr;
        }
        // Members are destroyed operation first, then context, then log, so the context outlives
        // the operation made in it.
        return std::make_unique<Transformation>(std::move(log), std::move(context), std::move(operation));
    }
};

} // namespace

} // namespace tozelka

extern "C" __attribute__((visibility("default"))) void* TOZELKA_MODULE_ENTRY()
{
    // One module object serves every caller for the life of the process; each create builds a
    // context of its own.
    static tozelka::Module module;
    // Cast to the ProjModule base first, so the void* converts back to that type on the caller's
    // side.
    return static_cast<tozelka::ProjModule*>(&module);
}
