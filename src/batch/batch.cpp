#include "batch/batch.h"

#include "sheet/sheet_info.h"
#include "sheet/sheet_loader.h"
#include "track/listing_export.h"
#include "track/track_loader.h"

#include "common/output_file.h"

#include <QImage>

#include <map>

namespace tozelka::batch {

QString usageText()
{
    return QStringLiteral(
        "usage: tozelka-batch COMMAND ...\n"
        "  info SHEET\n"
        "  xyz SHEET\n"
        "  map SHEET OUT.png [--wide] [--graticule]\n"
        "  dots SHEET OUT.png [--over-map]\n"
        "  contours SHEET --interval N OUT.png|OUT.geojson\n"
        "  track SHEET TRACK OUT.png [--color RRGGBB]\n"
        "  listing SHEET TRACK OUT.txt [--selected]\n"
        "OUT may be - for standard output (contours then writes GeoJSON).\n");
}

int runBatch(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    using Command = std::function<int(const QStringList&, QTextStream&, QTextStream&)>;
    static const std::map<QString, Command> commands = {
        {QStringLiteral("info"), runInfo},         {QStringLiteral("xyz"), runXyz},
        {QStringLiteral("map"), runMap},           {QStringLiteral("dots"), runDots},
        {QStringLiteral("contours"), runContours}, {QStringLiteral("track"), runTrack},
        {QStringLiteral("listing"), runListing},
    };
    if (arguments.isEmpty()) {
        err << usageText();
        return kExitUsage;
    }
    const auto it = commands.find(arguments.first());
    if (it == commands.end()) {
        err << usageText();
        return kExitUsage;
    }
    return it->second(arguments.mid(1), out, err);
}

bool loadSheetOrReport(const QString& path, ElevationSheet& sheet, QTextStream& err)
{
    const SheetFileLoad load = loadSheetFile(path, sheet);
    if (!load.ok)
        err << load.message << '\n';
    return load.ok;
}

bool loadSheetWithBoundsOrReport(const QString& path, ElevationSheet& sheet, QTextStream& err)
{
    if (!loadSheetOrReport(path, sheet, err))
        return false;
    if (const auto code = storeSheetBounds(sheet)) {
        err << *code << '\n';
        return false;
    }
    return true;
}

bool loadTrackOrReport(const QString& path, const ElevationSheet& sheet, TrackLog& track, QTextStream& err)
{
    if (!loadTrackFile(path, sheet, track)) {
        err << TrackTexts::kNoData << '\n';
        return false;
    }
    return true;
}

bool outputIsNoInputOrReport(const QString& output, const QStringList& inputs, QTextStream& err)
{
    for (const QString& input : inputs) {
        if (isSameFile(output, input)) {
            err << output << ": " << OutputTexts::kSameAsInput << '\n';
            return false;
        }
    }
    return true;
}

bool writeFileOrReport(const QString& path, const std::function<bool(QIODevice&)>& write, QTextStream& out,
                       QTextStream& err)
{
    OutputFile file(path, out.device());
    if (file.isStandardOutput())
        out.flush(); // what was printed before goes out first
    const bool written = file.open() && write(file.device()) && file.commit();
    if (!written)
        err << path << ": " << OutputTexts::kWriteFailed << '\n';
    return written;
}

bool writePngOrReport(const QImage& image, const QString& path, QTextStream& out, QTextStream& err)
{
    return writeFileOrReport(path, [&](QIODevice& device) { return image.save(&device, "PNG"); }, out, err);
}

QTextStream& summaryStream(const QString& outputPath, QTextStream& out, QTextStream& err)
{
    return outputPath == kStandardOutputName ? err : out;
}

} // namespace tozelka::batch
