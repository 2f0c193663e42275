// The program: one QApplication, then the player application.

#include "ui/app/VelmoraPlayerApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    CVelmoraPlayerApp app;
    if (!app.InitInstance(QCoreApplication::arguments()))
        return app.ExitCode();
    QObject::connect(&qt, &QCoreApplication::aboutToQuit, &app, &CVelmoraPlayerApp::Shutdown);
    return QApplication::exec();
}
