#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Every test program runs with a QApplication on the offscreen platform, so window tests need no
// display and loaders can be tested beside them.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // What the windows remember goes to a file of this test program's own in a test folder of Qt's
    // (tests run side by side), removed at the end: no test reads the user's settings or leaves
    // anything in them.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("tozelka-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tozelka-tests-") + QString::number(QCoreApplication::applicationPid()));
    const QString settingsFile = QSettings().fileName();
    QFile::remove(settingsFile);
    const int status = RUN_ALL_TESTS();
    QFile::remove(settingsFile);
    return status;
}
