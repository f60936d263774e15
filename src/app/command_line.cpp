/*
 * Turns the program's arguments into a CommandLineAnswer. Help, version and any parse failure come
 * back through ending() with start false and the text to print; a failure puts the parser's
 * message before the usage text and ends with kExitUsage. Otherwise each positional argument is
 * sorted into the terrain paths, the track or the sheet.
 */
#include "app/command_line.h"

#include "track/track_loader.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace tozelka {

namespace {

// An answer that ends the program before it starts.
CommandLineAnswer ending(int exitCode, const QString& text)
{
    CommandLineAnswer answer;
    answer.start = false;
    answer.exitCode = exitCode;
    answer.text = text;
    return answer;
}

// TOZELKA_VERSION must expand to a string literal, since it is joined to the literals around it at
// compile time.
QString versionText() { return QStringLiteral("tozelka " TOZELKA_VERSION "\n"); }

// The help lists the options the parser knows, so the two cannot drift apart.
QString usageText(const QList<QCommandLineOption>& options)
{
    QString text = QStringLiteral("usage: tozelka [OPTION] [SHEET.mem] [TRACK.trk|TRACK.gpx]\n"
                                  "       tozelka [OPTION] DEM.xml|DEM.zip|FOLDER... [TRACK.trk|TRACK.gpx]\n"
                                  "Shows a sheet of the 50 m grid elevation model (*.mem) and GPS tracks (*.trk, *.gpx),\n"
                                  "opening the sheet and the track given; GSI elevation files, archives and folders\n"
                                  "open as one terrain map.\n");
    for (const QCommandLineOption& option : options) {
        QStringList names;
        for (const QString& name : option.names())
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        // The names are padded to 18 characters and never cut: "-h, --help" gets eight blanks,
        // "--terrain-window" two, so the descriptions line up.
        text += QStringLiteral("  ") + names.join(QStringLiteral(", ")).leftJustified(18) + option.description() + u'\n';
    }
    return text;
}

} // namespace

CommandLineAnswer readCommandLine(const QStringList& arguments)
{
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("this help"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("the program's version"));
    const QCommandLineOption terrainWindow(QStringLiteral("terrain-window"),
                                           QStringLiteral("the sheet and the track in the terrain window too"));
    const QList<QCommandLineOption> options{help, version, terrainWindow};

    QCommandLineParser parser;
    parser.addOptions(options);
    // parse treats the first element as the program's name, so an empty list is given one to skip.
    const bool understood = parser.parse(arguments.isEmpty() ? QStringList{QStringLiteral("tozelka")} : arguments);
    if (understood && parser.isSet(help))
        return ending(0, usageText(options));
    if (understood && parser.isSet(version))
        return ending(0, versionText());
    if (!understood)
        return ending(kExitUsage, parser.errorText() + u'\n' + usageText(options));
    CommandLineAnswer answer;
    answer.terrainWindow = parser.isSet(terrainWindow);
    for (const QString& name : parser.positionalArguments()) {
        // Suffixes match in any case, and a folder counts as terrain whatever its name, so this
        // test comes before the track test.
        if (name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)
            || name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) || QFileInfo(name).isDir()) {
            answer.terrainPaths << name;
            continue;
        }
        // A name that is not terrain goes to the track slot or the sheet slot; a slot already
        // filled means a second one, so "a.mem b.mem" ends with Unexpected argument 'b.mem'.
        // Terrain paths have no such limit.
        QString& path = isTrackFileName(name) ? answer.trackPath : answer.sheetPath;
        if (!path.isEmpty())
            return ending(kExitUsage, QStringLiteral("Unexpected argument '%1'.\n").arg(name) + usageText(options));
        path = name;
    }
    return answer;
}

} // namespace tozelka
