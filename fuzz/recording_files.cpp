// What a recovery reads of files under a recording's names: the judgements of whether they
// hold the recorder's video, its sound or a joining's reference movie (from their first
// bytes, and through the file, also at a hidden sound's name), the recording's token they
// carry, and the notes of cut-off recordings in the state folder.
#include "FuzzSupport.h"

#include <CocoaQZ/QTKit/QRecordingFiles.h>
#include <CocoaQZ/QTKit/QRecordingNote.h>

#include <QByteArray>
#include <QDir>

#include <cstdlib>
#include <string>

namespace {

const std::string &Folder() {
    static const std::string folder = [] {
        const std::string made = lumora::fuzz::MakeScratchFolder("recording-files");
        // The notes are read from this folder's state folder.
        setenv("XDG_STATE_HOME", made.c_str(), 1);
        QDir().mkpath(QString::fromStdString(made + "/Lumora/Recordings"));
        return made;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool video = QRecordingFiles::IsRecorderVideo(bytes);
    const bool sound = QRecordingFiles::IsRecorderSound(bytes);
    // A recorder's video is a QuickTime movie; nothing is both a movie and an AIFF file.
    LUMORA_CHECK(!video || QRecordingFiles::IsQuickTimeMovie(bytes));
    LUMORA_CHECK(!(video && sound));
    // A token is carried only by what the recorder writes, and is a whole one.
    const QByteArray videoToken = QRecordingFiles::VideoToken(bytes), soundToken = QRecordingFiles::SoundToken(bytes);
    LUMORA_CHECK(videoToken.isEmpty() || (video && videoToken.size() == QRecordingFiles::kTokenBytes));
    LUMORA_CHECK(soundToken.isEmpty() || (sound && soundToken.size() == QRecordingFiles::kTokenBytes));

    const std::string file = Folder() + "/input";
    if (!lumora::fuzz::WriteFile(file, data, size)) return 0;
    const QByteArray head = QRecordingFiles::ReadHead(QString::fromStdString(file));
    LUMORA_CHECK(head == bytes.left(QRecordingFiles::kHeadBytes));
    // Held, the same bytes are read through the descriptor that holds the file.
    const QRecordingFiles::HeldFile held(QString::fromStdString(file));
    LUMORA_CHECK(held.held() && held.head() == head);
    // Judged as a file: a whole-file judgement never takes what the bytes alone refuse (the
    // input holds nothing past its form, or is no sound).
    LUMORA_CHECK(!held.isRecorderVideo() || video);
    LUMORA_CHECK(!held.isRecorderSound() || sound);
    LUMORA_CHECK(held.videoToken().isEmpty() || held.videoToken() == videoToken);
    LUMORA_CHECK(held.soundToken().isEmpty() || held.soundToken() == soundToken);
    // At a hidden sound's name, where what follows the form is read too (sound a kill left
    // uncounted, or a tag).
    const std::string hidden = Folder() + "/.Lumora 0000.aiff.Fuzz00";
    if (!lumora::fuzz::WriteFile(hidden, data, size)) return 0;
    const QRecordingFiles::HeldFile hiddenHeld(QString::fromStdString(hidden));
    LUMORA_CHECK(hiddenHeld.held() && QRecordingFiles::SameFile(hiddenHeld.identity(), hiddenHeld.identity()));
    LUMORA_CHECK(!hiddenHeld.isRecorderSound() || sound);

    // The same bytes as a note.
    const std::string note = Folder() + "/Lumora/Recordings/Recording-Fuzz00.plist";
    if (!lumora::fuzz::WriteFile(note, data, size)) return 0;
    for (QRecordingNote::Unfinished &unfinished : QRecordingNote::unfinishedNotes()) {
        // Either it names a recording's movie, or it says why it cannot be read.
        LUMORA_CHECK(unfinished.movie.isEmpty() != unfinished.error.isEmpty());
        LUMORA_CHECK(unfinished.movie.isEmpty() || unfinished.movie.startsWith(QLatin1Char('/')));
        // Whatever folder it says it was made in (the folder of the movie it names is looked at).
        if (!unfinished.movie.isEmpty()) unfinished.note->folderIsThere();
        // Whatever reference file it says its joining made, and whatever token.
        unfinished.note->isItsReference(held.identity());
        const QByteArray token = unfinished.note->token();
        LUMORA_CHECK(token.isEmpty() || token.size() == QRecordingFiles::kTokenBytes);
        LUMORA_CHECK(!unfinished.note->isItsVideo(held) || held.isRecorderVideo());
        LUMORA_CHECK(!unfinished.note->isItsSound(held) || held.isRecorderSound());
        unfinished.note->drop();
    }
    return 0;
}
