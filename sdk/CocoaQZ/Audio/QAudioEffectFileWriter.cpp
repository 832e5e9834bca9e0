/*
 * Passes caller-supplied buffer lists through a multiband compressor audio unit and writes the
 * rendered frames to an AIFF file through ExtAudioFile. The calls must come in order: open the
 * unit (the factory does this), initialise it with a stream format, create the file recording,
 * which reads that format, call writeInputABL repeatedly, then dispose of the recording or call
 * closeAllAndDispose. writeInputABL hands its input list to inputCallback through
 * mCurrentInputABL, and only while AudioUnitRender runs. mSampleTime grows by each write's frame
 * count and is reset when the unit is uninitialised or a file is created.
 */
#include <CocoaQZ/Audio/QAudioEffectFileWriter.h>

#include <CoreFoundation/CFHolder.h>
#include <CoreX/CoreMachDebugLog.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// inputCallback returns this when the unit asks for a different number of buffers than the current
// input list holds.
constexpr OSStatus kBufferCountMismatch = -206;

// Builds the CFURL from the URL's local path as UTF-8. A non-local URL gives an empty path and
// null, which the file creation reports as kAudio_ParamError. The result follows the Create rule,
// so the caller adopts it.
CFURLRef CopyCFURL(const QUrl &url) {
    const QByteArray path = url.toLocalFile().toUtf8();
    if (path.isEmpty())
        return nullptr;
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.constData()),
                                                   CFIndex(path.size()), false);
}

} // namespace

QAudioEffectFileWriter::QAudioEffectFileWriter(const QUrl &url) : mOutputFileURL(url) {}

QAudioEffectFileWriter::~QAudioEffectFileWriter() { closeAllAndDispose(); }

std::unique_ptr<QAudioEffectFileWriter> QAudioEffectFileWriter::audioFileWriterWithOutputFileURL(const QUrl &url) {
    std::unique_ptr<QAudioEffectFileWriter> writer(new QAudioEffectFileWriter(url));
    // A writer whose unit fails to open is destroyed here, and its destructor's closeAllAndDispose
    // then finds nothing to close.
    if (writer->openAudioEffectUnit() != 0)
        return nullptr;
    return writer;
}

std::unique_ptr<QAudioEffectFileWriter> QAudioEffectFileWriter::audioFileWriterWithOutputFileName(const QString &path) {
    if (path.isEmpty())
        return nullptr;
    return audioFileWriterWithOutputFileURL(QUrl::fromLocalFile(path));
}

// Calling this again on an open unit just succeeds. The render callback is installed on input bus
// 0 with this as its refCon. If installing it fails, the new instance is disposed and mUnit stays
// null.
OSStatus QAudioEffectFileWriter::openAudioEffectUnit() {
    if (mUnit)
        return 0;
    AudioComponentDescription description{kAudioUnitType_Effect, kAudioUnitSubType_MultiBandCompressor,
                                          kAudioUnitManufacturer_Apple, 0, 0};
    AudioComponent component = AudioComponentFindNext(nullptr, &description);
    if (!VERIFY(component != nullptr))
        return kAudio_ParamError;
    AudioUnit unit = nullptr;
    OSStatus status = VERIFY_OSERR(AudioComponentInstanceNew(component, &unit));
    if (status)
        return status;
    AURenderCallbackStruct callback{&QAudioEffectFileWriter::inputCallback, this};
    status = VERIFY_OSERR(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                               &callback, sizeof callback));
    if (status) {
        AudioComponentInstanceDispose(unit);
        return status;
    }
    mUnit = unit;
    return 0;
}

OSStatus QAudioEffectFileWriter::closeAudioEffectUnit() {
    if (!mUnit)
        return 0;
    // Uninitialising first also resets mInitialized, the stored format and the sample time along
    // with the unit.
    uninitializeAudioEffectUnit();
    OSStatus status = AudioComponentInstanceDispose(mUnit);
    mUnit = nullptr;
    return status;
}

OSStatus QAudioEffectFileWriter::initializeAudioEffectUnit(const AudioStreamBasicDescription &description) {
    if (!mUnit)
        return kAudio_ParamError;
    // Re-initialising first uninitialises. If a later step then fails, the unit is left
    // uninitialised rather than in its old format.
    if (mInitialized && uninitializeAudioEffectUnit() != 0)
        return kAudio_ParamError;
    // The same description goes on the input and output scopes, so rendered frames keep the
    // caller's format. The steps are chained, so the first failing status is returned and
    // mInitialized stays false.
    OSStatus status = AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                                           &description, sizeof description);
    if (!status)
        status = AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &description,
                                      sizeof description);
    if (!status)
        status = AudioUnitInitialize(mUnit);
    if (status)
        return status;
    mInputASBD = description;
    mInitialized = true;
    return 0;
}

OSStatus QAudioEffectFileWriter::uninitializeAudioEffectUnit() {
    // State is cleared even when there is no unit or AudioUnitUninitialize fails.
    OSStatus status = mUnit ? AudioUnitUninitialize(mUnit) : OSStatus(0);
    mInitialized = false;
    mInputASBD = AudioStreamBasicDescription{};
    mSampleTime = 0;
    return status;
}

OSStatus QAudioEffectFileWriter::createAudioFileRecordingWithFormatDescription(
    const AudioCaptureFormatDescription &formatDescription) {
    // Only the fixed-size head of the channel layout is copied below. Any channel descriptions
    // beyond the first do not reach the file.
    if (!mInitialized || mFile || formatDescription.channelLayout.size() < sizeof(AudioChannelLayout) ||
        mOutputFileURL.isEmpty())
        return kAudio_ParamError;
    // The file takes its rate and channel count from the initialised input, not the capture
    // description. For example, a stereo 44100 Hz input gives 4 bytes per frame and per packet at
    // 16 bits.
    const UInt32 channels = mInputASBD.mChannelsPerFrame;
    AudioStreamBasicDescription fileFormat{};
    fileFormat.mSampleRate = mInputASBD.mSampleRate;
    fileFormat.mFormatID = kAudioFormatLinearPCM;
    fileFormat.mFormatFlags = kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    fileFormat.mBytesPerPacket = 2 * channels;
    fileFormat.mFramesPerPacket = 1;
    fileFormat.mBytesPerFrame = 2 * channels;
    fileFormat.mChannelsPerFrame = channels;
    fileFormat.mBitsPerChannel = 16;
    AudioChannelLayout layout;
    memcpy(&layout, formatDescription.channelLayout.data(), sizeof layout);
    const auto url = CFHolder<CFURLRef>::adopt(CopyCFURL(mOutputFileURL));
    if (!url)
        return kAudio_ParamError;
    ExtAudioFileRef file = nullptr;
    // With a chunk of at least four bytes, the first four are the signature and the rest is the
    // data. A 10-byte chunk, for example, passes 6 data bytes. A shorter chunk is ignored.
    OSStatus status = mApplicationChunk.size() >= 4
                          ? LumoraExtAudioFileCreateWithApplicationChunk(url.get(), kAudioFileAIFFType, &fileFormat, &layout,
                                                                         kAudioFileFlags_EraseFile, mApplicationChunk.left(4).constData(),
                                                                         mApplicationChunk.constData() + 4,
                                                                         UInt32(mApplicationChunk.size() - 4), &file)
                          : ExtAudioFileCreateWithURL(url.get(), kAudioFileAIFFType, &fileFormat, &layout,
                                                      kAudioFileFlags_EraseFile, &file);
    if (status)
        return status;
    // The client format is the unit's format, so ExtAudioFile converts the rendered frames to
    // 16-bit big-endian samples. On failure the file is disposed and mFile stays null.
    status = ExtAudioFileSetProperty(file, kExtAudioFileProperty_ClientDataFormat, sizeof mInputASBD, &mInputASBD);
    if (status) {
        ExtAudioFileDispose(file);
        return status;
    }
    mFile = file;
    mSampleTime = 0;
    return 0;
}

OSStatus QAudioEffectFileWriter::disposeAudioFileRecording() {
    if (!mFile)
        return 0;
    std::string named;
    // mFile is cleared whatever the status, and mRecordedFile takes the name the dispose call
    // reports.
    OSStatus status = LumoraExtAudioFileDisposeNamed(mFile, &named);
    mFile = nullptr;
    mRecordedFile = QString::fromStdString(named);
    return status;
}

OSStatus QAudioEffectFileWriter::closeAllAndDispose() {
    // The unit is closed first, then the file. When both fail, the unit's status is the one
    // returned.
    OSStatus closed = closeAudioEffectUnit();
    OSStatus disposed = VERIFY_OSERR(disposeAudioFileRecording());
    return closed ? closed : disposed;
}

AudioBufferList *QAudioEffectFileWriter::createOutputABLWithInputASBD(const AudioStreamBasicDescription &inputASBD,
                                                                       UInt32 numberOfFrames) {
    const UInt32 channels = inputASBD.mChannelsPerFrame;
    // The size is computed in size_t so that frames times bytes cannot wrap a UInt32. For example,
    // 8 bytes per frame over 512 frames gives 4096 bytes per buffer.
    const size_t bytes = size_t(inputASBD.mBytesPerFrame) * numberOfFrames;
    if (channels == 0 || bytes > kLargestOutputBufferBytes)
        return nullptr;
    // The list is zero-filled, so buffers not yet allocated have null mData. That lets
    // destroyOutputABL clean up after a partial failure.
    auto *list = static_cast<AudioBufferList *>(calloc(1, AudioBufferListSize(channels)));
    if (!list)
        return nullptr;
    list->mNumberBuffers = channels;
    for (UInt32 c = 0; c < channels; ++c) {
        // A zero-byte request still allocates one byte, so mData is non-null while mDataByteSize
        // stays 0.
        void *data = calloc(1, bytes ? bytes : 1);
        if (!data) {
            destroyOutputABL(list, inputASBD);
            return nullptr;
        }
        list->mBuffers[c] = AudioBuffer{1, UInt32(bytes), data};
    }
    return list;
}

void QAudioEffectFileWriter::destroyOutputABL(AudioBufferList *list, const AudioStreamBasicDescription &) {
    if (!list)
        return;
    for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
        free(list->mBuffers[c].mData);
    free(list);
}

// Gives the unit the caller's buffers by pointer, without copying. With no current list, as when a
// render happens outside writeInputABL, it returns success and leaves ioData as the unit passed
// it.
OSStatus QAudioEffectFileWriter::inputCallback(void *refCon, AudioUnitRenderActionFlags *, const AudioTimeStamp *,
                                               UInt32, UInt32, AudioBufferList *ioData) {
    auto *writer = static_cast<QAudioEffectFileWriter *>(refCon);
    if (!writer)
        return kAudio_ParamError;
    const AudioBufferList *input = writer->mCurrentInputABL;
    if (!input)
        return 0;
    if (input->mNumberBuffers != ioData->mNumberBuffers)
        return kBufferCountMismatch;
    for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b) {
        ioData->mBuffers[b].mNumberChannels = input->mBuffers[b].mNumberChannels;
        ioData->mBuffers[b].mDataByteSize = input->mBuffers[b].mDataByteSize;
        ioData->mBuffers[b].mData = input->mBuffers[b].mData;
    }
    return 0;
}

OSStatus QAudioEffectFileWriter::writeInputABL(const AudioBufferList *inputABL, UInt32 numberOfFrames,
                                               bool asynchronousWrite) {
    // Every buffer that is not written is reported: nothing here answers success for sound
    // that was dropped.
    if (!mUnit || !mInitialized)
        return kAudioUnitErr_Uninitialized;
    if (!mFile || !inputABL)
        return kAudio_ParamError;
    AudioBufferList *output = createOutputABLWithInputASBD(mInputASBD, numberOfFrames);
    if (!VERIFY(output != nullptr))
        return kAudio_MemFullError;
    // The time advances before the render, so a first 512-frame write renders at sample time 512.
    // The advance stands even if the render fails.
    mSampleTime += numberOfFrames;
    AudioTimeStamp timeStamp{};
    timeStamp.mSampleTime = mSampleTime;
    timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    // The caller's list is reachable from inputCallback only for the length of this render, and
    // the pointer is cleared right after it.
    mCurrentInputABL = inputABL;
    OSStatus status = AudioUnitRender(mUnit, &flags, &timeStamp, 0, numberOfFrames, output);
    mCurrentInputABL = nullptr;
    if (status == 0) {
        // The write happens only after a successful render. Its status, or the render's, is
        // returned, and the output list is freed in every case.
        status = asynchronousWrite ? ExtAudioFileWriteAsync(mFile, numberOfFrames, output)
                                   : ExtAudioFileWrite(mFile, numberOfFrames, output);
        VERIFY_OSERR(status);
    }
    destroyOutputABL(output, mInputASBD);
    return status;
}
