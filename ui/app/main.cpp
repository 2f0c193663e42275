// The program: one QApplication, then the player application.

#include "ui/app/VelmoraPlayerApp.h"

#include <QApplication>
#include <malloc.h>

int main(int argc, char** argv) {
    // glibc gives every thread that allocates an arena of its own, and a block freed on another
    // thread goes back to the arena it came from: a plug-in buffer made where the track was
    // opened and freed by its decode worker stayed resident there beside the worker's own, and
    // each new worker and feeder after a seek could start yet another arena. Two arenas shared
    // by all the threads keep one copy of each buffer of a second, and they are reused as they
    // were, with no mapping and faulting in every second.
    mallopt(M_ARENA_MAX, 2);
    QApplication qt(argc, argv);
    CVelmoraPlayerApp app;
    if (!app.InitInstance(QCoreApplication::arguments()))
        return app.ExitCode();
    QObject::connect(&qt, &QCoreApplication::aboutToQuit, &app, &CVelmoraPlayerApp::Shutdown);
    return QApplication::exec();
}
