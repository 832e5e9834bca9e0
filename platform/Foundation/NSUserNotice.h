// User notices: a short message telling the user that something they asked for did not
// happen and why ("Cannot open “a.png”: the file is empty."), shown in the application's main
// window without stopping them (no modal box), instead of only in the debug log.
//
// NSPostUserNotice posts "NSUserNoticeNotification" through the default centre, the message
// under the user-info key "message", always on the main thread: from another thread it is
// queued to the Qt application's event loop (and dropped when there is none). The camera
// window shows the latest notice in its notice line.
#pragma once

#include <QString>

inline constexpr char NSUserNoticeNotification[] = "NSUserNoticeNotification";
inline constexpr char NSUserNoticeMessageKey[] = "message";

void NSPostUserNotice(const QString &message);
