#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace tozelka {

namespace {

QString versionText() { return QStringLiteral("tozelka " TOZELKA_VERSION "\n"); }

// The help lists the options the parser knows, so the two cannot drift apart.
QString usageText(const QList<QCommandLineOption>& options)
{
    QString text = QStringLiteral("usage: tozelka [OPTION]\n"
                                  "Shows a sheet of the 50 m grid elevation model (*.mem) and GPS track logs (*.trk).\n");
    for (const QCommandLineOption& option : options) {
        QStringList names;
        for (const QString& name : option.names())
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        text += QStringLiteral("  ") + names.join(QStringLiteral(", ")).leftJustified(14) + option.description() + u'\n';
    }
    return text;
}

} // namespace

CommandLineAnswer readCommandLine(const QStringList& arguments)
{
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("this help"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("the program's version"));
    const QList<QCommandLineOption> options{help, version};

    QCommandLineParser parser;
    parser.addOptions(options);
    const bool understood = parser.parse(arguments.isEmpty() ? QStringList{QStringLiteral("tozelka")} : arguments);
    if (understood && parser.isSet(help))
        return {false, 0, usageText(options)};
    if (understood && parser.isSet(version))
        return {false, 0, versionText()};
    if (!understood)
        return {false, kExitUsage, parser.errorText() + u'\n' + usageText(options)};
    // Files are chosen in the program, not named on the command line.
    if (const QStringList rest = parser.positionalArguments(); !rest.isEmpty())
        return {false, kExitUsage, QStringLiteral("Unexpected argument '%1'.\n").arg(rest.first()) + usageText(options)};
    return {};
}

} // namespace tozelka
