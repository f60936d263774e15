#include "batch/batch.h"

#include "common/output_file.h"
#include "render/georeference.h"
#include "render/png_encoding.h"
#include "sheet/sheet_info.h"
#include "sheet/sheet_loader.h"
#include "track/track_loader.h"

#include <QBuffer>
#include <QImage>

namespace tozelka::batch {

namespace {

// A command as its user sees it: its word, its arguments, its options and what runs it.
struct Command {
    QString name;
    QString arguments;    // the synopsis after the word, as the usage lists it
    int positionalCount;  // this many arguments besides the options (at least this many, for INPUT...)
    QList<QCommandLineOption> options;
    int (*run)(const Invocation&);
    // INPUT...: any number of inputs, one or more.
    enum Arity { Exact, AtLeast } arity = Exact;
    // Whether the last argument is the file the command writes (or, alone, the one it reads).
    bool writesLast = true;
};

QCommandLineOption noWorldFileOption()
{
    return QCommandLineOption(kNoWorldFileOption, QStringLiteral("write the picture alone, without OUT.pgw and OUT.png.aux.xml"));
}

QCommandLineOption cellOption()
{
    return QCommandLineOption(QStringLiteral("cell"),
                              QStringLiteral("square cells of SECONDS seconds of arc "
                                             "(default: the finest tile's cells)"),
                              QStringLiteral("SECONDS"));
}

// The light of a shade, as gdaldem hillshade takes it.
QList<QCommandLineOption> lightOptions()
{
    return {QCommandLineOption(QStringLiteral("azimuth"),
                               QStringLiteral("degrees clockwise from north the light comes from (default 315)"),
                               QStringLiteral("A")),
            QCommandLineOption(QStringLiteral("altitude"),
                               QStringLiteral("degrees of the light above the horizon, 0 to 90 (default 45)"),
                               QStringLiteral("H")),
            QCommandLineOption(QStringLiteral("z"), QStringLiteral("vertical exaggeration, above 0 (default 1)"),
                               QStringLiteral("Z")),
            QCommandLineOption(QStringLiteral("multidirectional"),
                               QStringLiteral("four lights from 225, 270, 315 and 360 degrees (no --azimuth)"))};
}

const QList<Command>& commands()
{
    static const QList<Command> list = {
        {QStringLiteral("info"), QStringLiteral("SHEET"), 1, {}, runInfo},
        {QStringLiteral("xyz"), QStringLiteral("SHEET"), 1, {}, runXyz},
        {QStringLiteral("map"), QStringLiteral("SHEET OUT.png [--wide] [--graticule] [--shaded] [--no-world-file]"), 2,
         {QCommandLineOption(QStringLiteral("wide"), QStringLiteral("the map-and-track window's picture, 45 x 30 twips a cell")),
          QCommandLineOption(QStringLiteral("graticule"), QStringLiteral("the latitude/longitude graticule over the main picture")),
          QCommandLineOption(QStringLiteral("shaded"), QStringLiteral("the shaded relief map (陰影段彩) instead of the plain one")),
          noWorldFileOption()},
         runMap},
        {QStringLiteral("dots"), QStringLiteral("SHEET OUT.png [--over-map] [--no-world-file]"), 2,
         {QCommandLineOption(QStringLiteral("over-map"), QStringLiteral("draw the dots over the colour-coded map")),
          noWorldFileOption()},
         runDots},
        {QStringLiteral("contours"), QStringLiteral("SHEET --interval N OUT.png|OUT.geojson [--no-world-file]"), 2,
         {QCommandLineOption(QStringLiteral("interval"), QStringLiteral("contour interval: 10, 20, 30, 40 or 50 m"),
                             QStringLiteral("N")),
          noWorldFileOption()},
         runContours},
        {QStringLiteral("track"), QStringLiteral("SHEET TRACK OUT.png [--color RRGGBB] [--no-world-file]"), 3,
         {QCommandLineOption(QStringLiteral("color"), QStringLiteral("line colour, as RRGGBB (for example ff0000)"),
                             QStringLiteral("RRGGBB")),
          noWorldFileOption()},
         runTrack},
        {QStringLiteral("listing"), QStringLiteral("SHEET TRACK OUT.txt [--selected]"), 3,
         {QCommandLineOption(QStringLiteral("selected"), QStringLiteral("the selected (plotted) points only"))}, runListing},
        {QStringLiteral("profile"), QStringLiteral("SHEET|INPUT TRACK OUT.csv|OUT.png"), 3, {}, runProfile},
        {QStringLiteral("tiles"), QStringLiteral("INPUT..."), 1, {}, runTiles, Command::AtLeast, false},
        {QStringLiteral("geotiff"),
         QStringLiteral("INPUT... OUT.tif [--datum jgd2011|tokyo] [--cell SECONDS] [--sea-zero]"),
         2,
         {QCommandLineOption(QStringLiteral("datum"),
                             QStringLiteral("the datum of the GeoTIFF: jgd2011 or tokyo (default: the tiles' own)"),
                             QStringLiteral("jgd2011|tokyo")),
          cellOption(),
          QCommandLineOption(QStringLiteral("sea-zero"), QStringLiteral("sea as 0 m (default: no elevation, -9999)"))},
         runGeoTiff,
         Command::AtLeast},
        {QStringLiteral("relief"),
         QStringLiteral("INPUT... OUT.png [--cell SECONDS] [LIGHT] [--no-shade] [--no-world-file]"),
         2,
         QList<QCommandLineOption>{cellOption()} + lightOptions()
             + QList<QCommandLineOption>{
                 QCommandLineOption(QStringLiteral("no-shade"), QStringLiteral("the elevation colours alone")),
                 noWorldFileOption()},
         runRelief,
         Command::AtLeast},
        {QStringLiteral("hillshade"),
         QStringLiteral("INPUT... OUT.tif|OUT.png [--cell SECONDS] [LIGHT] [--no-world-file]"),
         2,
         QList<QCommandLineOption>{cellOption()} + lightOptions() + QList<QCommandLineOption>{noWorldFileOption()},
         runHillshade,
         Command::AtLeast},
        {QStringLiteral("slope"),
         QStringLiteral("INPUT... OUT.tif [--cell SECONDS] [--percent]"),
         2,
         {cellOption(),
          QCommandLineOption(QStringLiteral("percent"), QStringLiteral("slope in percent (default: degrees)"))},
         runSlope,
         Command::AtLeast},
    };
    return list;
}

QString versionText() { return QStringLiteral("tozelka-batch " TOZELKA_VERSION "\n"); }

} // namespace

QString usageText()
{
    QString text = QStringLiteral("usage: tozelka-batch COMMAND ...\n");
    for (const Command& command : commands())
        text += QStringLiteral("  ") + command.name + u' ' + command.arguments + u'\n';
    text += QStringLiteral("TRACK is a .trk file or a GPX file (.gpx, WGS 84, converted to the sheet's or\n"
                           "terrain's datum).\n"
                           "INPUT is GSI elevation data: a .xml (JPGIS GML) file, a .zip of them, a .mem sheet, or a\n"
                           "folder of any of these; several INPUTs are one terrain (profile takes one, in the\n"
                           "terrain's datum: JGD2011 for GSI's files).\n"
                           "LIGHT, the sun of a shade: [--azimuth A] (degrees from north, default 315) [--altitude H]\n"
                           "(0 to 90, default 45) [--z Z] (vertical exaggeration, default 1), or --multidirectional\n"
                           "(gdaldem's four lights) in place of --azimuth.\n"
                           "OUT may be - for standard output (contours then writes GeoJSON, profile CSV; a GeoTIFF\n"
                           "needs a file).\n"
                           "Beside a picture OUT.png go OUT.pgw and OUT.png.aux.xml, which place it on the ground\n"
                           "in the Tokyo datum (EPSG:4301) for GIS tools; GeoJSON names that datum too. A terrain's\n"
                           "pictures (relief, hillshade) are placed in the terrain's datum.\n");
    return text;
}

int runBatch(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    if (arguments.isEmpty())
        return usage(err);
    const QString& word = arguments.first();
    if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
        out << usageText();
        return kExitOk;
    }
    if (word == QLatin1String("--version")) {
        out << versionText();
        return kExitOk;
    }
    const auto command = std::find_if(commands().begin(), commands().end(),
                                      [&](const Command& c) { return c.name == word; });
    if (command == commands().end())
        return usage(err);

    QCommandLineParser parser;
    parser.addOptions(command->options);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("this help"));
    parser.addOption(help);
    // The first entry stands for the program, as in argv.
    if (!parser.parse(QStringList{QStringLiteral("tozelka-batch ") + word} + arguments.mid(1)))
        return usage(err);
    if (parser.isSet(help)) {
        // The parser's own first line names the program file; ours names the command.
        out << "usage: tozelka-batch " << command->name << ' ' << command->arguments << '\n'
            << parser.helpText().section(u'\n', 1);
        return kExitOk;
    }
    // An option given twice is as wrong as one not known.
    for (const QCommandLineOption& option : command->options)
        if (!option.valueName().isEmpty() && parser.values(option).size() > 1)
            return usage(err);
    const QStringList positional = parser.positionalArguments();
    if (command->arity == Command::Exact ? positional.size() != command->positionalCount
                                         : positional.size() < command->positionalCount)
        return usage(err);
    // Every argument but the last is read; the last is what a writing command writes.
    const QStringList inputs = command->writesLast && positional.size() > 1 ? positional.mid(0, positional.size() - 1)
                                                                            : positional;
    return command->run(Invocation{parser, positional, out, err, inputs});
}

bool drawsText(const QStringList& arguments)
{
    return arguments.size() > 1 && arguments.first() == QLatin1String("profile")
        && arguments.last().endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
}

int fail(QTextStream& err, const QString& path, const QString& message, const QString& detail)
{
    err << path << ": " << message;
    if (!detail.isEmpty())
        err << " (" << detail << ')';
    err << '\n';
    return kExitFailure;
}

int usage(QTextStream& err, const QString& message)
{
    if (!message.isEmpty())
        err << message << '\n';
    err << usageText();
    return kExitUsage;
}

std::optional<ElevationSheet> loadSheet(const QString& path, QTextStream& err)
{
    auto read = readSheetFile(path);
    if (!read) {
        fail(err, path, failureSentence(read.error()));
        return std::nullopt;
    }
    return std::move(*read);
}

std::optional<ElevationSheet> loadSheetWithBounds(const QString& path, QTextStream& err)
{
    auto sheet = loadSheet(path, err);
    if (!sheet)
        return std::nullopt;
    if (const auto stored = storeSheetBounds(*sheet); !stored) {
        fail(err, path, failureSentence(stored.error()));
        return std::nullopt;
    }
    return sheet;
}

bool loadTrack(const QString& path, const ElevationSheet& sheet, TrackLog& track, QTextStream& err)
{
    const auto loaded = loadTrackFile(path, sheet, track);
    if (!loaded) {
        fail(err, path, failureText(loaded.error()), detailText(loaded.error()));
        return false;
    }
    // A file that ended early is loaded up to the cut; the user hears where.
    if (const std::optional<TrackError>& notice = *loaded)
        err << path << ": " << messageWithDetail(*notice) << '\n';
    return true;
}

std::optional<Inputs> loadInputs(const Invocation& run, Reads reads, Writes writes)
{
    const QString& sheetPath = run.args.first();
    const QStringList inputs = reads == Reads::SheetAndTrack ? run.args.mid(0, 2) : run.args.mid(0, 1);
    QStringList outputs{run.args.last()};
    if (writes == Writes::Picture && !pictureSidecars(run).isEmpty()) {
        outputs += pictureSidecars(run);
        if (reads == Reads::Sheet)
            reads = Reads::SheetWithBounds; // the world file is in degrees
    }
    for (const QString& output : outputs)
        if (!outputIsNoInput(output, inputs, run.err))
            return std::nullopt;
    auto sheet = reads == Reads::Sheet ? loadSheet(sheetPath, run.err) : loadSheetWithBounds(sheetPath, run.err);
    if (!sheet)
        return std::nullopt;
    std::optional<Inputs> loaded(Inputs{std::move(*sheet), {}});
    if (reads == Reads::SheetAndTrack && !loadTrack(run.args[1], loaded->sheet, loaded->track, run.err))
        return std::nullopt;
    return loaded;
}

bool outputIsNoInput(const QString& output, const QStringList& inputs, QTextStream& err)
{
    for (const QString& input : inputs) {
        if (isSameFile(output, input)) {
            fail(err, output, failureText(OutputFailure::SameAsInput));
            return false;
        }
    }
    return true;
}

bool writeOutput(const QString& path, const std::function<bool(QIODevice&)>& write, const Invocation& run)
{
    OutputFile file(OutputTarget{path, run.out.device(), run.inputs()});
    if (file.isStandardOutput())
        run.out.flush(); // what was printed before goes out first
    if (const auto opened = file.open(); !opened) {
        fail(run.err, path, failureText(opened.error()));
        return false;
    }
    const bool written = write(file.device()) && file.commit();
    if (!written)
        fail(run.err, path, failureText(OutputFailure::Write));
    return written;
}

QStringList pictureSidecars(const Invocation& run)
{
    const QString& path = run.args.last();
    if (path == kStandardOutputName || run.isSet(kNoWorldFileOption))
        return {};
    return {worldFilePath(path), auxiliaryXmlPath(path)};
}

bool writePng(const QImage& image, const QString& path, const Invocation& run)
{
    // Encoded in memory first: a failed write is then this tool's to report, not libpng's.
    const QByteArray png = encodePng(image);
    if (png.isEmpty()) {
        fail(run.err, path, failureText(OutputFailure::Write));
        return false;
    }
    return writeOutput(path, [&](QIODevice& device) { return device.write(png) == png.size(); }, run);
}

bool writeOutputSet(const std::vector<std::pair<QString, QByteArray>>& files, const Invocation& run)
{
    const auto written = tozelka::writeOutputSet(files, OutputTarget{QString(), run.out.device(), run.inputs()},
                                                 [&run] { run.out.flush(); });
    if (!written)
        fail(run.err, written.error().path, failureText(written.error().failure));
    return bool(written);
}

bool writePicture(const QImage& image, const SheetPicture& layout, const Inputs& inputs, const Invocation& run)
{
    const ElevationSheet& sheet = inputs.sheet;
    return writePictureSet(image, pictureGeoreference(layout, sheet.SheetWestSec, sheet.SheetSouthSec), kSheetDatum, run);
}

bool writePictureSet(const QImage& image, const PictureGeoreference& georeference, Datum datum, const Invocation& run,
                     PngCompression compression)
{
    const QString& path = run.args.last();
    // Encoded in memory first: a failed write is then this tool's to report, not libpng's.
    const QByteArray png = encodePng(image, compression);
    if (png.isEmpty()) {
        fail(run.err, path, failureText(OutputFailure::Write));
        return false;
    }
    const QStringList sidecars = pictureSidecars(run);
    const auto files = pictureSetFiles(path, png, georeference, datum, !sidecars.isEmpty());
    return writeOutputSet(files, run);
}

QTextStream& summaryStream(const QString& outputPath, const Invocation& run)
{
    return outputPath == kStandardOutputName ? run.err : run.out;
}

} // namespace tozelka::batch
