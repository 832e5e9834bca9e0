// QRecordingRecovery: what recordings cut off by a kill or a power cut left, made into movies.
//
// A recording writes its video and its sound at hidden names beside the empty file claiming
// its movie's name ("Lumora NNNN.mov"), noted in the state folder while it runs
// (QRecordingNote); a kill leaves them there. A recovery pass looks first for the recordings
// the notes name, wherever they were made, then for every leftover of the movies folder, and
// joins each into a movie with its sound (QMovieFlattenerQueueOp). Its rules:
//
// - What a file holds decides, never its name alone: only a file that holds what the recorder
//   writes (QRecordingFiles) is joined, renamed or removed, and of a noted recording only one
//   that carries its note's token (of a leftover no note names, a sound joins a video only when
//   both carry the same token, or none: an earlier version's). Any other file under a
//   recording's names is a stranger: left as it is, and all of them are named in one message.
// - Only the file judged is acted on: a file is judged through the descriptor that holds it
//   (locked), and read, joined and its header fixed through that descriptor. It is renamed or
//   removed by moving whatever its name holds (to its new name, or to a private one to be
//   removed there), then looking at what was moved: another file than the one judged (device
//   and inode) is moved back. A file under two names (a hard link: someone else's file linked
//   at a recording's name) is no recording's; nor is a sound with bytes after its form, but for
//   the hidden sound a kill cut off between a block and its header.
// - A file held by another process (its writer's lock) is a recording under way: left alone.
//   So is every recording a note names: its writer's while it runs, also while its finished
//   files wait unlocked for their joining, else the recovery's that takes the note.
// - The claim rule: the movie takes the name its recording claimed when its note says the
//   empty file there is that claim; else a number none of whose names holds a file. An empty
//   movie name no note accounts for is left alone.
// - Only the reference file the recording's own joining made is removed: the file at the
//   "Lumora NNNN.MooV" of the number its note says it claimed whose device and inode the note
//   took down when the joining made it (never known by its name or what it holds). Any other
//   file there is a stranger, and the movie takes a number of its own (the claim goes). No other
//   file of a number is looked at.
// - Nothing playable, nothing kept: a leftover with no whole frame goes; a sound that cannot
//   join the movie (or whose picture held nothing) is kept as "Lumora NNNN sound.aiff".
// - A recovery's joining takes down its reference file in the recording's note, as the
//   recording's own joining does; that of a leftover no note names is noted too (its claim,
//   then its reference file). Killed in the middle, the next start removes both and joins the
//   leftover again under that name.
// - Notes: one whose folder is not there (a disk not mounted) waits for a later start, the
//   user told once: one message counts every such note of a pass, and only once it has been
//   shown is each marked "waiting". One that cannot be read, or whose recording left nothing,
//   is removed; all such notes of a pass are told in one message.
//
// Threads: a pass runs on the recovery's own serial queue, "QRecordingRecoveryQueue", so that a
// recording's joining never waits behind it (however many notes it reads, however long the
// leftovers it joins); what it tells comes back on the main queue, while the recovery lives.
#pragma once

#include "QMovieFlattenerQueueOp.h"

#include <dispatch/dispatch.h>

#include <QString>

#include <functional>
#include <memory>

class QRecordingRecovery : public QMovieFlattenerQueueOpDelegate {
public:
    // Told on the main queue: a message for the user, and each movie made.
    struct Listener {
        std::function<void(const QString &message)> message;
        std::function<void(const QString &movie)> recovered;
    };
    explicit QRecordingRecovery(Listener listener);
    // A pass under way stops after the recording it is joining; waits for it.
    ~QRecordingRecovery() override;
    QRecordingRecovery(const QRecordingRecovery &) = delete;
    QRecordingRecovery &operator=(const QRecordingRecovery &) = delete;

    // The recordings the notes name, then the leftovers of the movies folder (none when empty).
    void recoverAll(const QString &moviesFolder);
    // The leftovers of the folder (the movies folder once it is set or changed).
    void recoverInFolder(const QString &folder);

    // Waits until the passes queued so far have finished (what they tell is then waiting on the
    // main queue).
    void waitUntilFinished();

    void movieFlattenerCompleted(const std::shared_ptr<QMovieFlattenerQueueOp> &operation) override;

private:
    struct Pass;
    dispatch_queue_t mQueue;
    Listener mListener;
    std::shared_ptr<bool> mAlive;
};
