// Showing things through the desktop: an address or a file opened by the desktop's launcher
// (xdg-open), a file or folder shown in the file manager.
//
// The launcher decides, not the fact that it started: it is run on its own (a session of its
// own, so that what it opens outlives Lumora), nothing waits for it, and its exit status is
// read when it ends (its process descriptor, watched on the main thread). When it cannot be
// started (none on PATH) or ends with a failure (no browser or file manager behind it), the
// notice the caller gave is posted (NSPostUserNotice: the camera window's notice line).
//
// Revealing asks the file manager over D-Bus (org.freedesktop.FileManager1 ShowItems, without
// waiting for the answer); when none answers, the launcher opens the folder itself (a folder)
// or the folder it is in (a file).
//
// Main thread only.
#pragma once

#include <QString>
#include <QUrl>

namespace LumoraDesktop {

// Opens the address (a local file by its path) with the launcher; `failure` is posted when it
// does not.
void open(const QUrl &url, const QString &failure);
// Shows the file or folder in the file manager, else opens its folder; `failure` is posted
// when neither shows it.
void reveal(const QString &path, const QString &failure);

}  // namespace LumoraDesktop
