/*
 * Parses and dispatches the batch program's command lines. One static table lists each command's
 * word, synopsis, positional count and arity, accepted options and what runs it, and both the
 * usage text and runBatch read that table. runBatch finds the command by its first argument and
 * parses the rest with a parser that knows only that command's options. It then checks for
 * repeated options and the positional count, splits the read inputs from the written output,
 * refuses a TIFF output that is no regular file, and calls either a function of this program or
 * the drawing module. The remaining functions are shared steps the commands call: reporting
 * through fail() and usage(), loading sheets, reading --cell, and writing outputs through
 * OutputFile with the inputs guarded.
 */
#include "batch/batch.h"

#include "batch/drawing_module.h"
#include "common/module.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "sheet/sheet_info.h"
#include "sheet/sheet_loader.h"
#include "terrain/formats/geotiff.h"
#include "terrain/catalogue/tile_inputs.h"

#include <sys/stat.h>

#include <cerrno>
#include <variant>

namespace tozelka::batch {

namespace {

// A command as its user sees it: its word, its arguments, its options and what runs it.
struct Command {
    // Matched exactly, case and all, against the first argument by runBatch; the first entry with
    // that word wins.
    QString name;
    QString arguments;    // the synopsis after the word, as the usage lists it
    int positionalCount;  // this many arguments besides the options (at least this many, for INPUT...)
    // The only options the command's parser accepts; any other makes parsing fail and prints the
    // usage, and an option that takes a value may be given only once.
    QList<QCommandLineOption> options;
    // What runs it: the program's own function, or the drawing module.
    std::variant<int (*)(const Invocation&), Drawn> run;
    // INPUT...: any number of inputs, one or more.
    enum Arity { Exact, AtLeast } arity = Exact;
    // Whether the last argument is the file the command writes (or, alone, the one it reads).
    bool writesLast = true;
    // Whether an OUT named .tif or .tiff is written as a GeoTIFF.
    bool writesTiff = false;
};

// A flag with no value, shared by map, dots, contours, track, relief, hillshade and viewshed.
QCommandLineOption noWorldFileOption()
{
    return QCommandLineOption(kNoWorldFileOption, QStringLiteral("write the picture alone, without OUT.pgw and OUT.png.aux.xml"));
}

// The plain --cell of geotiff and slope, one number read by cellSeconds; relief and hillshade take
// their own --cell from pictureCellOptions.
QCommandLineOption cellOption()
{
    return QCommandLineOption(QStringLiteral("cell"),
                              QStringLiteral("square cells of SECONDS seconds of arc "
                                             "(default: the finest tile's cells)"),
                              QStringLiteral("SECONDS"));
}

// A Cloud Optimized GeoTIFF instead of a plain one.
QCommandLineOption cogOption()
{
    // A flag, shared by geotiff, hillshade and slope.
    return QCommandLineOption(QStringLiteral("cog"),
                              QStringLiteral("a Cloud Optimized GeoTIFF: 512 x 512 tiles, overviews, "
                                             "directories first (GDAL's COG layout)"));
}

// The cells of a picture of a terrain, and pixels square on the ground.
QList<QCommandLineOption> pictureCellOptions()
{
    // Both relief and hillshade take these; the two-number form of --cell is split by
    // pictureCellSeconds, and --square is a flag.
    return {QCommandLineOption(QStringLiteral("cell"),
                               QStringLiteral("cells of SECONDS seconds of arc, or LAT,LON seconds high and wide "
                                              "(default: the finest tile's cells)"),
                               QStringLiteral("SECONDS|LAT,LON")),
            QCommandLineOption(QStringLiteral("square"),
                               QStringLiteral("pixels square on the ground at the picture's middle latitude, "
                                              "as high as --cell SECONDS or the finest tile's cells")),
    };
}

// The light of a shade, as gdaldem hillshade takes it.
QList<QCommandLineOption> lightOptions()
{
    // Three options taking a value and the --multidirectional flag; panorama declares its own
    // --azimuth with a FROM,TO meaning and never takes these, so the two never meet in one parser.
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

// The eye and what it looks for, as the commands of sight take them.
QList<QCommandLineOption> sightOptions(bool target)
{
    // --height and --refraction come for every caller; sight and viewshed pass true, panorama
    // false, so only the first two accept --target-height.
    QList<QCommandLineOption> options{
        QCommandLineOption(QStringLiteral("height"), QStringLiteral("the eye above the ground, metres (default 1.6)"),
                           QStringLiteral("M")),
        QCommandLineOption(QStringLiteral("refraction"),
                           QStringLiteral("the refraction coefficient k: a target at d drops d²(1 - k)/2R "
                                          "(default 0.13, 0 for none)"),
                           QStringLiteral("K"))};
    if (target)
        options << QCommandLineOption(QStringLiteral("target-height"),
                                      QStringLiteral("what is looked for above the ground, metres (default 0)"),
                                      QStringLiteral("M"));
    return options;
}

// Used for --from and --to of sight, --at of viewshed and panorama, and --center of print; `what`
// starts the help line, e.g. "the eye, decimal degrees in the terrain's datum".
QCommandLineOption placeOption(const QString& name, const QString& what)
{
    return QCommandLineOption(name, what + QStringLiteral(", decimal degrees in the terrain's datum"),
                              QStringLiteral("LAT,LON"));
}

// `fallback` only goes into the help text, viewshed's "20" and panorama's "100"; the parser gets
// no default value, so an unset --radius reads as an empty string.
QCommandLineOption radiusOption(const QString& fallback)
{
    return QCommandLineOption(QStringLiteral("radius"),
                              QStringLiteral("how far to look, km (default ") + fallback + QStringLiteral(", at most 200)"),
                              QStringLiteral("KM"));
}

// Shared by panorama and summits; the 100 m default is told in the help text only.
QCommandLineOption prominenceOption()
{
    return QCommandLineOption(QStringLiteral("prominence"),
                              QStringLiteral("the summits with at least M metres of prominence (default 100)"),
                              QStringLiteral("M"));
}

// Built once, on the first call, as a function-local static kept for the program's life, so the
// returned reference stays valid; the entry order is the order of the usage lines.
const QList<Command>& commands()
{
    // Each entry fills Command's members in declaration order, and members left out keep Exact,
    // writesLast true and writesTiff false. So tiles, with AtLeast and false, reads every
    // argument, while geotiff, hillshade, slope and viewshed set all three and have a .tif OUT
    // checked before anything runs.
    static const QList<Command> list = {
        {QStringLiteral("info"), QStringLiteral("SHEET"), 1, {}, runInfo},
        {QStringLiteral("xyz"), QStringLiteral("SHEET"), 1, {}, runXyz},
        {QStringLiteral("map"), QStringLiteral("SHEET OUT.png [--wide] [--graticule] [--shaded] [--no-world-file]"), 2,
         {QCommandLineOption(QStringLiteral("wide"), QStringLiteral("the map-and-track window's picture, 45 x 30 twips a cell")),
          QCommandLineOption(QStringLiteral("graticule"), QStringLiteral("the latitude/longitude graticule over the main picture")),
          QCommandLineOption(QStringLiteral("shaded"), QStringLiteral("the shaded relief map (陰影段彩) instead of the plain one")),
          noWorldFileOption()},
         Drawn::Map},
        {QStringLiteral("dots"), QStringLiteral("SHEET OUT.png [--over-map] [--no-world-file]"), 2,
         {QCommandLineOption(QStringLiteral("over-map"), QStringLiteral("draw the dots over the colour-coded map")),
          noWorldFileOption()},
         Drawn::Dots},
        {QStringLiteral("contours"), QStringLiteral("SHEET --interval N OUT.png|OUT.geojson [--no-world-file]"), 2,
         {QCommandLineOption(QStringLiteral("interval"), QStringLiteral("contour interval: 10, 20, 30, 40 or 50 m"),
                             QStringLiteral("N")),
          noWorldFileOption()},
         runContours},
        {QStringLiteral("track"), QStringLiteral("SHEET TRACK OUT.png [--color RRGGBB] [--no-world-file]"), 3,
         {QCommandLineOption(QStringLiteral("color"), QStringLiteral("line colour, as RRGGBB (for example ff0000)"),
                             QStringLiteral("RRGGBB")),
          noWorldFileOption()},
         Drawn::Track},
        {QStringLiteral("listing"), QStringLiteral("SHEET TRACK OUT.txt [--selected]"), 3,
         {QCommandLineOption(QStringLiteral("selected"), QStringLiteral("the selected (plotted) points only"))}, Drawn::Listing},
        {QStringLiteral("profile"), QStringLiteral("SHEET|INPUT TRACK OUT.csv|OUT.png"), 3, {}, Drawn::Profile},
        {QStringLiteral("tiles"), QStringLiteral("INPUT..."), 1, {}, runTiles, Command::AtLeast, false},
        {QStringLiteral("geotiff"),
         QStringLiteral("INPUT... OUT.tif [--datum jgd2011|tokyo] [--cell SECONDS] [--sea-zero] [--cog]"),
         2,
         {QCommandLineOption(QStringLiteral("datum"),
                             QStringLiteral("the datum of the GeoTIFF: jgd2011 or tokyo (default: the tiles' own)"),
                             QStringLiteral("jgd2011|tokyo")),
          cellOption(),
          QCommandLineOption(QStringLiteral("sea-zero"), QStringLiteral("sea as 0 m (default: no elevation, -9999)")),
          cogOption()},
         runGeoTiff,
         Command::AtLeast,
         true,
         true},
        {QStringLiteral("relief"),
         QStringLiteral("INPUT... OUT.png [--cell SECONDS|LAT,LON] [--square] [--tint seed|modern[,LOW,HIGH]] [LIGHT] "
                        "[--no-shade] [--no-world-file]"),
         2,
         pictureCellOptions() + lightOptions()
             + QList<QCommandLineOption>{
                 QCommandLineOption(QStringLiteral("tint"),
                                    QStringLiteral("seed: the 50 m sheets' colour scale (default); modern: the "
                                                   "continuous tint over the picture's elevations, or LOW to HIGH m"),
                                    QStringLiteral("seed|modern[,LOW,HIGH]")),
                 QCommandLineOption(QStringLiteral("no-shade"), QStringLiteral("the elevation colours alone")),
                 noWorldFileOption()},
         Drawn::Relief,
         Command::AtLeast},
        {QStringLiteral("hillshade"),
         QStringLiteral("INPUT... OUT.tif|OUT.png [--cell SECONDS|LAT,LON] [--square] [LIGHT] [--cog] [--no-world-file]"),
         2,
         pictureCellOptions() + lightOptions() + QList<QCommandLineOption>{cogOption(), noWorldFileOption()},
         Drawn::Hillshade,
         Command::AtLeast,
         true,
         true},
        {QStringLiteral("slope"),
         QStringLiteral("INPUT... OUT.tif [--cell SECONDS] [--percent] [--cog]"),
         2,
         {cellOption(),
          QCommandLineOption(QStringLiteral("percent"), QStringLiteral("slope in percent (default: degrees)")),
          cogOption()},
         Drawn::Slope,
         Command::AtLeast,
         true,
         true},
        {QStringLiteral("sight"),
         QStringLiteral("INPUT... --from LAT,LON --to LAT,LON [--height M] [--target-height M] [--refraction K] "
                        "OUT.csv|OUT.png"),
         2,
         QList<QCommandLineOption>{placeOption(QStringLiteral("from"), QStringLiteral("the eye")),
                                   placeOption(QStringLiteral("to"), QStringLiteral("the target"))}
             + sightOptions(true),
         Drawn::Sight,
         Command::AtLeast},
        {QStringLiteral("viewshed"),
         QStringLiteral("INPUT... --at LAT,LON [--height M] [--target-height M] [--radius KM] [--refraction K] "
                        "OUT.tif|OUT.png [--no-world-file]"),
         2,
         QList<QCommandLineOption>{placeOption(QStringLiteral("at"), QStringLiteral("the eye")),
                                   radiusOption(QStringLiteral("20")), noWorldFileOption()}
             + sightOptions(true),
         Drawn::Viewshed,
         Command::AtLeast,
         true,
         true},
        {QStringLiteral("panorama"),
         QStringLiteral("INPUT... --at LAT,LON [--height M] [--peaks FILE] [--azimuth FROM,TO] "
                        "[--degrees-per-pixel D] [--radius KM] [--refraction K] [--prominence M] [--tint] OUT.png "
                        "[--list OUT.csv]"),
         2,
         QList<QCommandLineOption>{
             placeOption(QStringLiteral("at"), QStringLiteral("the eye")),
             QCommandLineOption(QStringLiteral("peaks"),
                                QStringLiteral("peaks to name: GPX waypoints, or CSV name,lat,lon[,elevation]"),
                                QStringLiteral("FILE")),
             QCommandLineOption(QStringLiteral("azimuth"),
                                QStringLiteral("the view from FROM clockwise to TO, degrees from north (default 0,360)"),
                                QStringLiteral("FROM,TO")),
             QCommandLineOption(QStringLiteral("degrees-per-pixel"),
                                QStringLiteral("0.02 to 0.1 (default 0.05)"), QStringLiteral("D")),
             radiusOption(QStringLiteral("100")), prominenceOption(),
             QCommandLineOption(QStringLiteral("tint"), QStringLiteral("the ground in the elevation tints, shaded (陰影段彩)")),
             QCommandLineOption(QStringLiteral("list"),
                                QStringLiteral("every peak with its azimuth, distance, elevation angle and whether it is seen"),
                                QStringLiteral("OUT.csv"))}
             + sightOptions(false),
         Drawn::Panorama,
         Command::AtLeast},
        {QStringLiteral("summits"), QStringLiteral("INPUT... [--prominence M] OUT.csv|OUT.gpx"), 2,
         {prominenceOption()}, Drawn::Summits, Command::AtLeast},
        {QStringLiteral("gpx"), QStringLiteral("TRACK OUT.gpx [--terrain INPUT...]"), 2,
         {QCommandLineOption(QStringLiteral("terrain"),
                             QStringLiteral("each point's elevation from the terrain of the INPUTs after OUT.gpx"))},
         Drawn::Gpx, Command::AtLeast},
        {QStringLiteral("print"),
         QStringLiteral("INPUT... OUT.pdf --scale N [--paper A4|A3|B4|B5|LETTER] [--landscape] "
                        "[--center LAT,LON | --track TRACK [--along]] [--color RRGGBB]"),
         2,
         {QCommandLineOption(QStringLiteral("scale"), QStringLiteral("the N of 1:N, 5000 to 200000"), QStringLiteral("N")),
          QCommandLineOption(QStringLiteral("paper"), QStringLiteral("A4 (default), A3, B4, B5 (JIS) or LETTER"),
                             QStringLiteral("PAPER")),
          QCommandLineOption(QStringLiteral("landscape"), QStringLiteral("the paper on its side")),
          placeOption(QStringLiteral("center"), QStringLiteral("the page's centre (default: the terrain's)")),
          QCommandLineOption(QStringLiteral("track"), QStringLiteral("the track drawn, and the page centred on it"),
                             QStringLiteral("TRACK")),
          QCommandLineOption(QStringLiteral("along"),
                             QStringLiteral("as many pages as the track needs, in walking order, overlapping by 1 cm")),
          QCommandLineOption(QStringLiteral("color"), QStringLiteral("the track's colour (default D01060)"),
                             QStringLiteral("RRGGBB"))},
         Drawn::Print,
         Command::AtLeast},
    };
    return list;
}

// TOZELKA_VERSION must expand to a string literal: it is joined to the literals around it at
// compile time.
QString versionText() { return QStringLiteral("tozelka-batch " TOZELKA_VERSION "\n"); }

// Case-insensitive on the suffix alone: "OUT.TIF" and "map.Tiff" count, "map.tif.png" does not.
bool isTiffName(const QString& path)
{
    return path.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".tiff"), Qt::CaseInsensitive);
}

// A TIFF's directory is written after its tiles and pointed to from its first bytes, so it goes
// into a regular file only. A FIFO, a device or a socket of that name is refused before it is
// opened: opening a FIFO with no reader would wait for ever.
bool tiffOutputIsAFile(const QString& path, QTextStream& err)
{
    struct stat info {};
    // A name that does not exist yet fails stat and passes, since the file will be created as a
    // regular one; an existing regular file or a directory passes too, and any other kind is
    // refused.
    if (path == kStandardOutputName || ::stat(localPath(path).constData(), &info) != 0 || S_ISREG(info.st_mode)
        || S_ISDIR(info.st_mode))
        return true;
    // Reported with the text of GeoTiffFailure::NotSeekable; runBatch then exits with kExitFailure
    // before the command runs.
    fail(err, path, failureText(GeoTiffError{GeoTiffFailure::NotSeekable, {}}));
    return false;
}

} // namespace

// Built from the command table on each call, so a command added there appears here with no other
// change; the fixed paragraph after it explains the argument names.
QString usageText()
{
    QString text = QStringLiteral("usage: tozelka-batch COMMAND ...\n");
    for (const Command& command : commands())
        text += QStringLiteral("  ") + command.name + u' ' + command.arguments + u'\n';
    text += QStringLiteral("TRACK is a .trk file or a GPX file (.gpx, WGS 84, converted to the sheet's or\n"
                           "terrain's datum).\n"
                           "INPUT is elevation data: a .xml (GSI's JPGIS GML) file, a .zip of them, a .mem sheet, a\n"
                           ".tif GeoTIFF DEM (geographic, Float32, Int16 or UInt16), or a folder of any of these;\n"
                           "several INPUTs are one terrain (profile takes one, in the terrain's datum: JGD2011 for\n"
                           "GSI's files).\n"
                           "LIGHT, the sun of a shade: [--azimuth A] (degrees from north, default 315) [--altitude H]\n"
                           "(0 to 90, default 45) [--z Z] (vertical exaggeration, default 1), or --multidirectional\n"
                           "(gdaldem's four lights) in place of --azimuth.\n"
                           "OUT may be - for standard output (contours then writes GeoJSON, profile CSV; a GeoTIFF\n"
                           "needs a file).\n"
                           "sight, viewshed and panorama look from LAT,LON (decimal degrees in the terrain's datum)\n"
                           "over the earth's curvature and the air's refraction; sight prints VISIBLE, HIDDEN or\n"
                           "UNKNOWN, the distance and the first point that blocks; viewshed the area seen in km²;\n"
                           "panorama the peaks seen and hidden; summits how many.\n"
                           "gpx writes the track as GPX 1.1 in WGS 84 with times in UTC (a Tokyo-datum .trk\n"
                           "converted as the program reads GPX back) and prints the points and waypoints written.\n"
                           "Beside a picture OUT.png go OUT.pgw and OUT.png.aux.xml, which place it on the ground\n"
                           "in the Tokyo datum (EPSG:4301) for GIS tools; GeoJSON names that datum too. A terrain's\n"
                           "pictures (relief, hillshade, viewshed) are placed in the terrain's datum.\n"
                           "print writes a PDF of the terrain window's map at 1:N, true on paper, with the track\n"
                           "(--along: a page after another along it), the grid's labels, a scale bar and the credit.\n");
    return text;
}

// `arguments` starts at the command word, without the program's name. --help, -h and --version are
// recognised only in that first place; any other word not in the table gives the usage and
// kExitUsage.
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
    // A linear search of the short table, done once per run.
    const auto command = std::find_if(commands().begin(), commands().end(),
                                      [&](const Command& c) { return c.name == word; });
    if (command == commands().end())
        return usage(err);

    // A fresh parser per run knows only this command's options and -h/--help, so an option of
    // another command, such as --interval given to map, fails the parse and gives the usage.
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
    // For example geotiff needs at least 2, so "geotiff a.zip b.zip out.tif" (3) passes and
    // "geotiff out.tif" (1) does not; info needs exactly 1, so "info a.mem b.mem" gives the usage.
    if (command->arity == Command::Exact ? positional.size() != command->positionalCount
                                         : positional.size() < command->positionalCount)
        return usage(err);
    // Every argument but the last is read; the last is what a writing command writes.
    const QStringList inputs = command->writesLast && positional.size() > 1 ? positional.mid(0, positional.size() - 1)
                                                                            : positional;
    // Only for commands with writesTiff and an OUT ending .tif or .tiff, so hillshade to a .png
    // skips the check; each such command needs two or more positionals, so last() always has one.
    if (command->writesTiff && isTiffName(positional.last()) && !tiffOutputIsAFile(positional.last(), err))
        return kExitFailure;
    // The Invocation holds the parser and the streams by reference; it lives on this frame and is
    // used only during the call below.
    const Invocation run{parser, positional, out, err, inputs};
    // A function pointer runs in this program; otherwise the Drawn value goes to the drawing
    // module, which is opened only on that path.
    if (const auto own = std::get_if<int (*)(const Invocation&)>(&command->run))
        return (*own)(run);
    return runInModule(std::get<Drawn>(command->run), run);
}

// moduleInterface is asked for the drawing module on each call; when it cannot be had, its failure
// is reported and kExitFailure returned without running anything.
int runInModule(Drawn command, const Invocation& run)
{
    const auto drawing = moduleInterface<DrawingModule>(kDrawingModuleFile);
    if (!drawing)
        return moduleMissing(run.err, drawing.error());
    return (*drawing)->run(command, run);
}

// Takes the same arguments as runBatch, starting at the command word; fewer than two, a bare word
// or nothing, draws no text.
bool drawsText(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return false;
    const QString& word = arguments.first();
    // A panorama names its peaks and directions whatever else it writes, a printed page its margins.
    if (word == QLatin1String("panorama") || word == QLatin1String("print"))
        return true;
    // The .png test is case-insensitive on the last argument: "profile s.mem t.trk out.PNG" is
    // true, the same line with out.csv false.
    return (word == QLatin1String("profile") || word == QLatin1String("sight"))
        && arguments.last().endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
}

int moduleMissing(QTextStream& err, const ModuleFailure& failure)
{
    // The program's name is given as the path, since the failure belongs to no file the user
    // named; the module's failure text becomes the detail.
    return fail(err, QStringLiteral("tozelka-batch"), QStringLiteral("描画モジュール（Qt Gui）を読み込めません！"),
                failureText(failure));
}

// Always returns kExitFailure, so a command can end with return fail(...).
int fail(QTextStream& err, const QString& path, const QString& message, const QString& detail)
{
    err << displayPath(path) << ": " << message;
    // An empty detail leaves no empty parentheses: "a.mem: message" rather than "a.mem: message
    // ()".
    if (!detail.isEmpty())
        err << " (" << detail << ')';
    err << '\n';
    return kExitFailure;
}

// Always returns kExitUsage after the whole usage text; the message, when given, comes first on
// its own line.
int usage(QTextStream& err, const QString& message)
{
    if (!message.isEmpty())
        err << message << '\n';
    err << usageText();
    return kExitUsage;
}

// The read result's error becomes one sentence on err under the sheet's path; on success the sheet
// is moved out of the result.
std::optional<ElevationSheet> loadSheet(const QString& path, QTextStream& err)
{
    auto read = readSheetFile(path);
    if (!read) {
        fail(err, path, failureSentence(read.error()));
        return std::nullopt;
    }
    return std::move(*read);
}

// Two steps, each reported on its own: a sheet that does not read is reported by loadSheet, and
// one whose bounds cannot be stored by this function, under the same path.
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

// Returns true when writing may go on, and false after reporting SameAsInput.
bool outputIsNoInput(const QString& output, const QStringList& inputs, QTextStream& err)
{
    // A new file is no input; only an existing one is looked for among the inputs' files.
    struct stat info {};
    // The cheap stat comes first: an output that does not exist yet cannot be an input, and then
    // the inputs' files, which may mean walking folders at any depth, are never listed.
    if (::stat(localPath(output).constData(), &info) != 0 || !isOneOf(output, inputFiles(inputs)))
        return true;
    fail(err, output, failureText(OutputFailure::SameAsInput));
    return false;
}

namespace {

// `seconds` is assigned even when false is returned. The range is inclusive: "0.01" and "3600"
// pass, while "0.005" and "abc" (ok false) fail, and a NaN would fail too, every comparison with
// it being false.
bool isCellSeconds(const QString& text, double& seconds)
{
    bool ok = false;
    seconds = text.toDouble(&ok);
    return ok && seconds >= kMinCellSeconds && seconds <= kMaxCellSeconds;
}

// Prints only the line with the range taken from the constants; printing the usage is left to the
// caller.
void reportBadCell(const Invocation& run)
{
    run.err << QStringLiteral("--cell は %1 から %2 までの秒数で指定してください。").arg(kMinCellSeconds).arg(kMaxCellSeconds)
            << '\n';
}

} // namespace

// Worked through: no --cell gives an empty inner value, "--cell 1" gives 1.0, and "--cell 0" or
// "--cell x" gives nullopt after reportBadCell.
std::optional<std::optional<double>> cellSeconds(const Invocation& run)
{
    const QString name = QStringLiteral("cell");
    if (!run.isSet(name))
        return std::optional<double>();
    double cell = 0;
    if (!isCellSeconds(run.value(name), cell)) {
        reportBadCell(run);
        return std::nullopt;
    }
    return std::optional<double>(cell);
}

// The value is split at commas: "0.4" gives 0.4 for both sides, "0.4,0.6" a cell 0.4″ high and
// 0.6″ wide, and "0.4," or "1,2,3" is refused, an empty part not being a number.
std::optional<std::optional<CellSeconds>> pictureCellSeconds(const Invocation& run)
{
    const QString name = QStringLiteral("cell");
    if (!run.isSet(name))
        return std::optional<CellSeconds>();
    const QStringList parts = run.value(name).split(u',');
    CellSeconds cell;
    const bool ok = parts.size() == 1 ? isCellSeconds(parts[0], cell.latSec)
                  : parts.size() == 2 && isCellSeconds(parts[0], cell.latSec) && isCellSeconds(parts[1], cell.lonSec);
    if (!ok) {
        reportBadCell(run);
        return std::nullopt;
    }
    // The single number was read into latSec only; copying it makes the cell square in seconds.
    if (parts.size() == 1)
        cell.lonSec = cell.latSec;
    return std::optional<CellSeconds>(cell);
}

// OutputTarget carries the path, the device of run.out for "-", and the inputs the output may not
// replace. Only a successful write followed by a successful commit returns true; either failure is
// reported as a write failure with the system error.
bool writeOutput(const QString& path, const std::function<bool(QIODevice&)>& write, const Invocation& run)
{
    OutputFile file(OutputTarget{path, run.out.device(), run.inputs()});
    if (file.isStandardOutput())
        run.out.flush(); // what was printed before goes out first
    if (const auto opened = file.open(); !opened) {
        fail(run.err, path, failureText(opened.error(), file.systemError()));
        return false;
    }
    // errno is cleared so that the value noted after a failed write comes from that write, not
    // from an earlier call.
    errno = 0;
    if (!write(file.device()))
        file.noteWriteFailure(errno);
    else if (file.commit())
        return true;
    // Reached both when the write callback fails and when commit fails; a failed open has already
    // returned above.
    fail(run.err, path, failureText(OutputFailure::Write, file.systemError()));
    return false;
}

// The namespace is named on the call so that it reaches the general writeOutputSet rather than
// this function of the same name. The target's path is empty because each file carries its own,
// and run.out can be flushed through the callback, as writeOutput flushes it for standard output.
bool writeOutputSet(const std::vector<std::pair<QString, QByteArray>>& files, const Invocation& run)
{
    const auto written = tozelka::writeOutputSet(files, OutputTarget{QString(), run.out.device(), run.inputs()},
                                                 [&run] { run.out.flush(); });
    // A failure names the one file that failed, with its own failure kind and system error.
    if (!written)
        fail(run.err, written.error().path, failureText(written.error().failure, written.error().systemError));
    return bool(written);
}

// For example "contours s.mem --interval 10 -" writes GeoJSON to standard output, so its summary
// goes to err; with out.png as OUT it goes to out.
QTextStream& summaryStream(const QString& outputPath, const Invocation& run)
{
    return outputPath == kStandardOutputName ? run.err : run.out;
}

} // namespace tozelka::batch
