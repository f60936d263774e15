#include "app/app_state.h"
#include "app/main_window.h"
#include "app/qt_dialogs.h"
#include "ui/window_support.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setFont(tozelka::programFont());
    tozelka::AppState state;
    tozelka::QtDialogs dialogs;
    tozelka::MainWindow window(state, dialogs);
    window.showMaximized();
    return app.exec();
}
