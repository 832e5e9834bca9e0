// QRecordingFiles: tells the files a recording writes from other files under the same names, by
// what they hold. A recovery joins, renames or removes only what the recorder wrote; a file
// the user (or any other program) put under a recording's name is left as it is.
//
// The recorder writes its video as a QuickTime movie in fragments (MovieFileWriter with
// fragmentSeconds): an 'ftyp' atom of the brand "qt  ", then at once (after any 'wide',
// 'free' or 'skip' atom) the movie atom 'moov', made before the first frame, with one track, a
// video track (handler 'vide'), and the fragments' extension 'mvex'; the fragments follow. It
// writes its sound as AIFF (ExtendedAudioFile.h): "FORM" of the form "AIFF", a 'COMM' chunk of
// 1 to 8 channels of 16-bit samples, then the sound in 'SSND'. Each is judged by the file's
// first kHeadBytes bytes: what the recorder writes has its header there.
//
// Threads: any.
#pragma once

#include <QByteArray>
#include <QString>

namespace QRecordingFiles {

constexpr qsizetype kHeadBytes = 64 * 1024;

// The first kHeadBytes bytes (or fewer, the whole file) of the regular file at the path (a
// symbolic link is not followed); empty when it is no regular file or cannot be read.
QByteArray ReadHead(const QString &path);

// Whether the bytes begin a video as the recorder writes it.
bool IsRecorderVideo(const QByteArray &head);

// Whether the bytes begin a sound file as the recorder writes it.
bool IsRecorderSound(const QByteArray &head);

// Whether the bytes begin a QuickTime movie (an 'ftyp' atom of the brand "qt  "): the reference
// file a joining writes.
bool IsQuickTimeMovie(const QByteArray &head);

}  // namespace QRecordingFiles
