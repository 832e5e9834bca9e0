// A desktop launcher of the test's own: an "xdg-open" first on PATH while the object lives,
// which notes its process id and its argument in a log and exits with the status given (0: it
// opened the address; anything else: nothing behind it could). Runs are read back once their
// starter has reaped them (their process is gone), so that what the starter does with the
// launcher's answer has been done by then; the user notices posted meanwhile are kept.
#pragma once

#include <Foundation/NSNotification.h>
#include <Foundation/NSUserNotice.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/EventLoop.h"
#include "support/TestFolders.h"

namespace lumora::test {

class FakeLauncher {
public:
    explicit FakeLauncher(int status) : mFolder("launcher"), mLog(mFolder.file("runs")), mPath(qgetenv("PATH")) {
        const std::string program = mFolder.file("xdg-open");
        WriteFile(program, "#!/bin/sh\nprintf '%s %s\\n' \"$$\" \"$1\" >>'" + mLog + "'\nexit " + std::to_string(status) + "\n");
        ::chmod(program.c_str(), 0755);
        ::setenv("PATH", (mFolder.path() + ":" + mPath.toStdString()).c_str(), 1);
        mObserver = NSNotificationCenter::defaultCenter().addObserverForName(
            QString::fromLatin1(NSUserNoticeNotification), nullptr, [this](const NSNotification &notice) {
                notices.append(notice.userInfo().value(QString::fromLatin1(NSUserNoticeMessageKey)).toString());
            });
    }
    ~FakeLauncher() {
        NSNotificationCenter::defaultCenter().removeObserver(mObserver);
        ::setenv("PATH", mPath.constData(), 1);
    }
    FakeLauncher(const FakeLauncher &) = delete;
    FakeLauncher &operator=(const FakeLauncher &) = delete;

    // The arguments of the runs so far, in the order they ran, once there are `count` and each
    // has been reaped (the event loop runs meanwhile); what there is after the milliseconds
    // otherwise. Runs started together may run in any order: Sorted compares them.
    QStringList Runs(int count, int milliseconds = 30000) const {
        SpinUntil([&] {
            const QStringList lines = Lines();
            if (lines.size() < count) return false;
            for (const QString &line : lines)
                if (::access(("/proc/" + line.section(QLatin1Char(' '), 0, 0).toStdString()).c_str(), F_OK) == 0) return false;
            return true;
        }, milliseconds);
        QStringList arguments;
        for (const QString &line : Lines()) arguments << line.section(QLatin1Char(' '), 1);
        return arguments;
    }
    QStringList Sorted(int count, int milliseconds = 30000) const {
        QStringList arguments = Runs(count, milliseconds);
        arguments.sort();
        return arguments;
    }

    QStringList notices;

private:
    QStringList Lines() const {
        return QString::fromStdString(ReadFile(mLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    ScopedFolder mFolder;
    std::string mLog;
    QByteArray mPath;
    NSNotificationCenter::ObserverToken mObserver;
};

}  // namespace lumora::test
