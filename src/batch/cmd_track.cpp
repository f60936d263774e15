/*
 * Parses its own arguments: a `--color` option with a six-digit hexadecimal value, and exactly
 * three paths (sheet, track and PNG). It then loads the sheet, and the track against that sheet.
 * It paints the elevation map on a 9000×6000 picture, draws the track over it in the chosen
 * colour, and writes the PNG. Finally it prints the track's point and plot counts.
 */
#include "batch/batch.h"

#include "render/elevation_map.h"
#include "render/picture.h"
#include "track/track_overlay.h"

#include <optional>

namespace tozelka::batch {

namespace {

bool isAsciiHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// "RRGGBB" in hexadecimal, as colours are usually written outside the program.
std::optional<Rgb> parseColor(const QString& text)
{
    if (text.size() != 6)
        return std::nullopt;
    // Every character must be a hex digit before toUInt runs, so only six such digits can decide
    // the value.
    for (const QChar c : text)
        if (!isAsciiHexDigit(c.unicode()))
            return std::nullopt;
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // For example, "ff8000" is 0xff8000, which gives red 255, green 128 and blue 0.
    return Rgb{std::uint8_t(value >> 16), std::uint8_t((value >> 8) & 0xff), std::uint8_t(value & 0xff)};
}

} // namespace

// track SHEET TRACK OUT.png [--color RRGGBB]: the map-and-track window's picture after its map
// item and its track item, written as a PNG.
int runTrack(const QStringList& args, QTextStream& out, QTextStream& err)
{
    QStringList positional;
    Rgb color = kBlack;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--color")) {
            // A `--color` with nothing after it counts as a bad colour and gives the usage error.
            const auto parsed = i + 1 < args.size() ? parseColor(args[i + 1]) : std::nullopt;
            if (!parsed) {
                err << "--color needs a colour as RRGGBB (for example ff0000)\n" << usageText();
                return kExitUsage;
            }
            color = *parsed;
            // Skips the value just taken, so it is not read as a path.
            ++i;
        } else if (args[i].startsWith(QStringLiteral("--"))) {
            err << usageText();
            return kExitUsage;
        } else {
            positional << args[i];
        }
    }
    if (positional.size() != 3) {
        err << usageText();
        return kExitUsage;
    }
    const QString& sheetPath = positional[0];
    const QString& trackPath = positional[1];
    const QString& outPath = positional[2];

    // The output path is checked against both inputs before anything is read.
    if (!outputIsNoInputOrReport(outPath, {sheetPath, trackPath}, err))
        return kExitFailure;
    ElevationSheet sheet;
    if (!loadSheetWithBoundsOrReport(sheetPath, sheet, err))
        return kExitFailure;
    TrackLog track;
    // The track is read against the sheet, so the sheet must load first.
    if (!loadTrackOrReport(trackPath, sheet, track, err))
        return kExitFailure;

    Picture picture(9000, 6000);
    PaintElevationMap(picture, sheet, 45, 30);
    DrawTrack(picture, track, color);

    if (!writePngOrReport(picture.image(), outPath, out, err))
        return kExitFailure;
    summaryStream(outPath, out, err) << track.TrackPointCount << ' ' << track.TrackPlotCount << '\n';
    return kExitOk;
}

} // namespace tozelka::batch
