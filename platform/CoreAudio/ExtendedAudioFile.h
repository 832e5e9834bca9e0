// Extended audio files: sound files written with a conversion from the caller's (client)
// format, through libsndfile. The layer writes what the recorder needs: AIFF, 16-bit signed
// big-endian packed linear PCM, any sample rate, 1 to 8 channels. Client formats: 32-bit
// float or 16-bit signed integer, native-endian, interleaved or not (until a client format is
// set, the client format is the file's own).
//
// The file is written under a hidden temporary name in the same folder (".<name>.XXXXXX", the
// mode of the user's other files: 0666 less the umask) and given its name by ExtAudioFileDispose,
// so a reader never sees a half-written file. The name never replaces a file there
// (NameWithoutReplacing): when one was put at it meanwhile (a file synchronised from another
// machine), the file is kept beside it as "<name> sound.<ext>" ("<name> sound 2.<ext>", ...),
// else at its temporary name; LumoraExtAudioFileDisposeNamed says where. While it is written, the
// temporary file is held under an exclusive flock(2), and its header counts the frames written
// after every block that reaches the file: a writer that is killed leaves a complete AIFF file
// of what it had written, and a reader tells it from a file still being written by the lock.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>
#include <CoreFoundation/CFURL.h>

#include <string>

typedef UInt32 AudioFileTypeID;
typedef UInt32 ExtAudioFilePropertyID;
typedef struct OpaqueExtAudioFile *ExtAudioFileRef;

enum : AudioFileTypeID {
    kAudioFileAIFFType = 0x41494646, // 'AIFF'
};
enum : UInt32 {
    kAudioFileFlags_EraseFile = 1,
};
enum : ExtAudioFilePropertyID {
    kExtAudioFileProperty_ClientDataFormat = 0x63666D74, // 'cfmt'
};

// Creates the file. kAudio_ParamError for null arguments or a URL that is not a file URL;
// kAudioFileUnsupportedDataFormatError for another file type or format; kAudioFilePermissionsError
// when a file exists at the URL and kAudioFileFlags_EraseFile is not given, or the folder
// cannot be written. The channel layout may be null.
OSStatus ExtAudioFileCreateWithURL(CFURLRef inURL, AudioFileTypeID inFileType,
                                   const AudioStreamBasicDescription *inStreamDesc,
                                   const AudioChannelLayout *inChannelLayout, UInt32 inFlags,
                                   ExtAudioFileRef *outExtAudioFile);

// The same, the file's header holding an application chunk ('APPL': its four-character
// signature, then the bytes) before its sound, there from the file's start (the whole header
// is the file's first write). kAudio_ParamError as above, or for a signature that is not four
// bytes or a chunk of more than 1024 bytes.
OSStatus LumoraExtAudioFileCreateWithApplicationChunk(CFURLRef inURL, AudioFileTypeID inFileType,
                                                      const AudioStreamBasicDescription *inStreamDesc,
                                                      const AudioChannelLayout *inChannelLayout, UInt32 inFlags,
                                                      const char *inSignature, const void *inData, UInt32 inDataSize,
                                                      ExtAudioFileRef *outExtAudioFile);

// kExtAudioFileProperty_ClientDataFormat (an AudioStreamBasicDescription with the file's
// sample rate and channel count).
OSStatus ExtAudioFileSetProperty(ExtAudioFileRef inExtAudioFile, ExtAudioFilePropertyID inPropertyID,
                                 UInt32 inPropertyDataSize, const void *inPropertyData);

// Converts and writes the frames at once.
OSStatus ExtAudioFileWrite(ExtAudioFileRef inExtAudioFile, UInt32 inNumberFrames, const AudioBufferList *ioData);

// Converts the frames at once (the list may be reused on return) and writes them later, in
// blocks; a failure of an earlier block is answered by the next call or by dispose.
OSStatus ExtAudioFileWriteAsync(ExtAudioFileRef inExtAudioFile, UInt32 inNumberFrames, const AudioBufferList *ioData);

// Writes what is pending, completes the file and gives it its name (or keeps it beside a file
// at its name, as above). Answers the first write failure that was not answered yet (the file is
// still completed and named with what was written); kAudioFilePermissionsError when it could
// take no name the user sees (it stays at its temporary name).
//
// A write that falls short (a full disk) ends the file's sound there: nothing more is written
// (later writes answer the failure), the file is cut back to its last whole frame and its
// header counts those frames, at once and again at dispose. A file that does not even hold its
// whole header is removed at dispose.
OSStatus ExtAudioFileDispose(ExtAudioFileRef inExtAudioFile);
// The same, answering in *outPath (may be null) where the file is now: its name, where it was
// kept when a file held its name, or "" when it was removed (no whole header).
OSStatus LumoraExtAudioFileDisposeNamed(ExtAudioFileRef inExtAudioFile, std::string *outPath);

// A file this layer was writing when its writer died (a kill), found at its temporary name:
// its header is made to count every whole frame the file holds (the header is brought up to
// date after each block, so the last block may be missing from it). Only the header's three
// counts are rewritten; no sound is moved or cut. *outFrames (may be null) receives the
// frames. kAudioFileInvalidFileError when the file is not an AIFF file of 16-bit samples whose
// sound runs to its end (nothing is written then), kAudioFilePermissionsError when it cannot
// be opened or written.
OSStatus LumoraAudioFileCompleteInterrupted(const char *path, UInt64 *outFrames);
// The same on a file already open for reading and writing (the file judged, not whatever its
// name holds now); the descriptor stays open.
OSStatus LumoraAudioFileCompleteInterruptedDescriptor(int fd, UInt64 *outFrames);
