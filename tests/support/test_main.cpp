#include <QApplication>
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
    // What the windows remember goes to a test folder of Qt's, emptied here: no test reads the
    // user's settings or leaves anything in them.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("tozelka-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tozelka-tests"));
    QSettings().clear();
    return RUN_ALL_TESTS();
}
