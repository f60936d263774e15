#include "track/session.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "app/qt_dialogs.h"
#include "app/translations.h"
#include "ui/window_support.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

QStringList argumentList(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

int finish(const tozelka::CommandLineAnswer& answer)
{
    std::fputs(answer.text.toLocal8Bit().constData(), answer.exitCode == 0 ? stdout : stderr);
    return answer.exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    // --help and --version are answered before QApplication opens a display, so they work
    // without one.
    if (const auto answer = tozelka::readCommandLine(argumentList(argc, argv)); !answer.start && answer.exitCode == 0)
        return finish(answer);

    QApplication app(argc, argv);
    // Where QSettings keeps what the program remembers (common/preferences.h).
    QCoreApplication::setOrganizationName(QStringLiteral("tozelka"));
    QCoreApplication::setApplicationName(QStringLiteral("tozelka"));
    // What the first reading did not understand may be one of Qt's own options (-platform,
    // -style), which QApplication has now taken out of the arguments.
    const auto answer = tozelka::readCommandLine(QApplication::arguments());
    if (!answer.start)
        return finish(answer);

    tozelka::installQtJapanese(app);
    QApplication::setFont(tozelka::programFont());
    QGuiApplication::setDesktopFileName(QStringLiteral("tozelka"));
    tozelka::Session state;
    tozelka::QtDialogs dialogs;
    tozelka::MainWindow window(state, dialogs);
    window.showMaximized();
    // Files named on the command line open once the window is up, so their boxes have a window.
    if (!answer.terrainPaths.isEmpty())
        QTimer::singleShot(0, &window, [&] {
            window.openTerrain(answer.terrainPaths, answer.trackPath);
            if (!answer.sheetPath.isEmpty())
                window.openFiles(answer.sheetPath, QString());
        });
    else if (!answer.sheetPath.isEmpty() || !answer.trackPath.isEmpty())
        QTimer::singleShot(0, &window, [&] {
            window.openFiles(answer.sheetPath, answer.trackPath);
            if (answer.terrainWindow)
                window.showTerrainWindow();
        });
    return app.exec();
}
