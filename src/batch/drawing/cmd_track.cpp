/*
 * Draws a track over the sheet's map into a wide picture and writes it with the files that place
 * it on the ground, then prints the track's point count and its plot count. The colour comes from
 * an optional --color of six hex digits and defaults to black. The output is checked against the
 * inputs before the sheet and track are read.
 */
#include "batch/drawing/drawing.h"

#include "render/views.h"
#include "track/track_overlay.h"

#include <optional>

namespace tozelka::batch {

namespace {

bool isAsciiHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

// Only exactly six ASCII hex digits pass, checked one by one before the number is read, so text
// that toUInt would still accept (surrounding spaces, for one) is refused.
std::optional<Rgb> parseColor(const QString& text)
{
    if (text.size() != 6)
        return std::nullopt;
    for (const QChar c : text)
        if (!isAsciiHexDigit(c.unicode()))
            return std::nullopt;
    const uint value = text.toUInt(nullptr, 16);
    // Each byte is shifted out of the 24-bit value: "ff8000" gives 0xff8000, so red 255, green
    // 128, blue 0.
    return Rgb{std::uint8_t(value >> 16), std::uint8_t((value >> 8) & 0xff), std::uint8_t(value & 0xff)};
}

// track SHEET TRACK OUT.png [--color RRGGBB]: the map-and-track window's picture after its map
// item and its track item. Prints the number of points and of plotted points.
int runTrack(const Invocation& run)
{
    Rgb color = kBlack;
    if (run.isSet(QStringLiteral("color"))) {
        const auto parsed = parseColor(run.value(QStringLiteral("color")));
        if (!parsed)
            return usage(run.err, QStringLiteral("--color needs a colour as RRGGBB (for example ff0000)"));
        color = *parsed;
    }
    // Reads both the sheet (args[0]) and the track (args[1]), and counts the picture's world and
    // auxiliary files as outputs that must not name either input.
    const auto inputs = loadInputs(run, Reads::SheetAndTrack, Writes::Picture);
    if (!inputs)
        return kExitFailure;

    // The map is painted first so that the track drawn next lies on top of it.
    Picture picture = makePicture(kWidePicture);
    paintMap(picture, inputs->sheet, kWidePicture);
    DrawTrack(picture, inputs->track, color);
    const QString& outPath = run.args.last();
    if (!writePicture(picture.image(), kWidePicture, *inputs, run))
        return kExitFailure;
    summaryStream(outPath, run) << inputs->track.TrackPointCount() << ' ' << inputs->track.TrackPlotCount << '\n';
    return kExitOk;
}

} // namespace tozelka::batch
