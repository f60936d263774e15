#pragma once

// The options the commands of sight share (sight, viewshed, panorama, summits): places as LAT,LON in
// the terrain's datum, heights, the refraction, the radius; each read whole or refused with a line
// saying what it takes (the caller then gives the usage, exit 2).

#include "batch/batch.h"
#include "terrain/analysis/sight/sight_terrain.h"

#include <optional>

namespace tozelka::batch {

// "35.25,138.5": decimal degrees, latitude first.
std::optional<Eye> placeOption(const Invocation& run, const QString& name);
// A number option within [low, high], or `fallback` when not given; none (said on run.err) when it
// is no number or out of range.
std::optional<double> boundedNumber(const Invocation& run, const QString& name, double fallback, double low, double high);
// --height, --refraction and, for a command that takes it, --target-height.
std::optional<SightOptions> sightOptions(const Invocation& run, bool takesTarget = true);
// --radius KM, in metres: above 0 and at most kMaxSightRadius.
std::optional<double> radiusOption(const Invocation& run, double fallback);

// The place as the messages name it: "北緯35.25000° 東経138.50000°".
QString placeText(const Eye& place);
// A failure of a step of sight, with what it concerns: the tiles that did not read (each named),
// or the message after `path`. Returns kExitFailure.
int sightFailed(const Invocation& run, const QString& path, const SightError& error, const Eye& place);

// Tiles that could not be read during a step that went on without them: each named; true when any.
bool reportProblems(const Invocation& run, const std::vector<InputProblem>& problems);

} // namespace tozelka::batch
