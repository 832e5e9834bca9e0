// The AppKit tests' one application: a QApplication on Qt's offscreen platform, made at the
// first call and kept for the process.
#pragma once

#include <QApplication>

#include <cstdlib>

inline QApplication *Application() {
    static QApplication *application = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "AppKitTests";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return application;
}
