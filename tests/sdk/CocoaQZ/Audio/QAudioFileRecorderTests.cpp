/*
 * Exercises the audio file recorder against a test microphone switched on through an environment
 * variable: a recorder is made for an output path, capture starts at a given first-frame host
 * time, and stopping closes the capture session and then the file, which is read back and compared
 * sample by sample with the expected tone. An error presenter installed for a test's lifetime
 * collects the messages the recorder reports. A format helper builds capture descriptions that
 * drive the recorder's input-format handling. Each test sets its environment through a scoped
 * object, and a test reads the file only after the stop has finished.
 */
#include "AudioRecordingSupport.h"

#include <CocoaQZ/Audio/QAudioFileRecorder.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

using namespace audio_test;
namespace fs = std::filesystem;

namespace {

// Host seconds on the clock the capture stamps its buffers with.
double HostNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanoseconds are scaled into the fraction, so 5 s and 250000000 ns give 5.25.
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The test microphone's left sample n as the file holds it (the tone is below the dynamics
// threshold, so it passes unchanged).
short ToneLeft(size_t n) {
    // The tone repeats every 48 samples, 1 kHz at 48000 Hz; taking n % 48 keeps the phase exact
    // however long the file is, and n = 12 gives sin(pi/2) = 1.
    const float s = float(std::sin(2.0 * M_PI * double(n % 48) / 48.0));
    // A quarter of full scale rounded to 16 bits: n = 12 gives lrint(0.25 * 32768) = 8192.
    return short(std::lrint(0.25f * s * 32768.0f));
}

// The constructor installs the presenter and the destructor removes it, so no later test calls
// into a destroyed object; readers of shown take the same lock the presenter takes.
struct Errors {
    std::mutex lock;
    QStringList shown;
    Errors() {
        QAudioFileRecorder::setErrorPresenter([this](const QString &e) {
            std::lock_guard<std::mutex> locked(lock);
            shown << e;
        });
    }
    ~Errors() { QAudioFileRecorder::setErrorPresenter(nullptr); }
};

// Builds non-interleaved 32-bit linear PCM with one frame per packet and 4 bytes per frame;
// bytesPerPacket lets a test change a field that, by itself, is expected to leave the writer's
// format alone.
AudioCaptureFormatDescription Format(UInt32 channels, double rate, UInt32 bytesPerPacket = 4) {
    AudioCaptureFormatDescription format;
    format.streamDescription = AudioStreamBasicDescription{
        rate, kAudioFormatLinearPCM, kAudioFormatFlagsCanonicalNonInterleaved, bytesPerPacket, 1, 4, channels, 32, 0};
    // The channel count is ORed into the discrete in-order tag, so 2 channels give the tag | 2,
    // and the layout is copied as raw bytes.
    AudioChannelLayout layout{kAudioChannelLayoutTag_DiscreteInOrder | channels, 0, 0};
    format.channelLayout.resize(sizeof layout);
    memcpy(format.channelLayout.data(), &layout, sizeof layout);
    return format;
}

} // namespace

// The first frame starts capture; stopping ends the sound after the given microseconds and
// closes the session, and the file about one second later, on a global queue; the completion
// comes last, on the main queue. The file holds exactly the tone, from the first frame to the
// stop.
TEST(QAudioFileRecorder, RecordsTheMicrophoneFromTheFirstFrameToTheStop) {
    ScopedEnvironment microphone("LUMORA_TEST_MICROPHONE", "1");
    Errors errors;
    const fs::path path = Home() / "Lumora 0000.aiff";
    auto recorder = QAudioFileRecorder::audioFileRecorderWithOutputFileName(QString::fromStdString(path.string()));
    ASSERT_TRUE(recorder->hasCaptureSession());
    ASSERT_TRUE(recorder->hasAudioEffectFileWriter());
    EXPECT_FALSE(recorder->recording());
    EXPECT_FALSE(recorder->zeroFillToFirstVideoFrame());

    // The first frame is now, so with zero fill off the file is expected to start at the capture.
    const double firstFrame = HostNow();
    recorder->startCapturingAudioWithFirstVideoFrameHostTime(firstFrame);
    EXPECT_TRUE(recorder->recording());
    EXPECT_EQ(recorder->firstVideoFrameHostTime(), firstFrame);
    // Gives the writer time to open its file before the check below.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(recorder->withAudioEffectFileWriter([](QAudioEffectFileWriter *w) { return w->hasExtAudioFile(); }));

    std::atomic<double> completedAt{0}, writerClosedAt{0};
    std::atomic<bool> recordingAtCompletion{true};
    const double stopCalled = HostNow();
    // The return tells whether a writer existed to close; the completion records the recording
    // state and the time it ran.
    const bool hadWriter = recorder->stopRecordingSessionAfterMicroseconds(11111, [&] {
        recordingAtCompletion = recorder->recording();
        completedAt = HostNow();
    });
    const double stopReturned = HostNow();
    EXPECT_TRUE(hadWriter);
    EXPECT_TRUE(recorder->hasAudioEffectFileWriter()); // the file is not closed yet
    EXPECT_FALSE(fs::exists(path));                    // and not at its name before it is complete
    EXPECT_TRUE(recorder->recording());

    // Polls until the completion has run, noting the first moment the writer is gone so its order
    // against the completion can be checked.
    ASSERT_TRUE(WaitDraining(
        [&] {
            if (writerClosedAt == 0 && !recorder->hasAudioEffectFileWriter())
                writerClosedAt = HostNow();
            return completedAt != 0;
        },
        30));
    // The file closes about one second after the stop returns; 0.95 leaves room for timer slack.
    EXPECT_GE(writerClosedAt.load(), stopReturned + 0.95);
    EXPECT_LE(writerClosedAt.load(), completedAt.load());
    EXPECT_FALSE(recorder->hasCaptureSession());
    EXPECT_FALSE(recordingAtCompletion.load());
    EXPECT_FALSE(recorder->recording());

    SoundFile sound = ReadSound(path);
    ASSERT_TRUE(sound.opened);
    EXPECT_EQ(sound.info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    EXPECT_EQ(sound.info.channels, 2);
    EXPECT_EQ(sound.info.samplerate, 48000);
    // As long as the capture ran (from the first frame to the session's stop), within 0.1 s.
    const double seconds = double(sound.info.frames) / 48000.0;
    // The length is bounded by the capture's span: after the 400 ms sleep that is about 0.4 s,
    // some 19200 frames.
    EXPECT_GT(seconds, stopCalled - firstFrame - 0.1);
    EXPECT_LT(seconds, stopReturned - firstFrame + 0.1);
    // A stride of 101 is 5 modulo 48, which shares no factor with 48, so the checks reach every
    // phase of the tone.
    for (size_t n = 0; n < size_t(sound.info.frames); n += 101) {
        ASSERT_EQ(sound.samples[n * 2], ToneLeft(n)) << n;
        // The right channel is at half the left's level: n = 12 gives 4096.
        ASSERT_EQ(sound.samples[n * 2 + 1], short(std::lrint(0.125f * std::sin(2.0 * M_PI * double(n % 48) / 48.0) * 32768.0f)));
    }
    EXPECT_TRUE(errors.shown.isEmpty());
}

TEST(QAudioFileRecorder, ZeroFillPutsSilenceBetweenTheFirstFrameAndTheFirstSound) {
    ScopedEnvironment microphone("LUMORA_TEST_MICROPHONE", "1");
    const fs::path path = Home() / "zero-filled.aiff";
    auto recorder = QAudioFileRecorder::audioFileRecorderWithOutputFileName(QString::fromStdString(path.string()));
    recorder->setZeroFillToFirstVideoFrame(true);
    // The first frame was half a second before the capture starts.
    const double firstFrame = HostNow() - 0.5;
    recorder->startCapturingAudioWithFirstVideoFrameHostTime(firstFrame);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    recorder->stopRecordingSession();

    SoundFile sound = ReadSound(path);
    ASSERT_TRUE(sound.opened);
    size_t silent = 0;
    // Counts the leading frames in which both channels are zero.
    while (silent < size_t(sound.info.frames) && sound.samples[silent * 2] == 0 && sound.samples[silent * 2 + 1] == 0)
        ++silent;
    // The tone's own first sample is 0: the silence is the rest.
    const size_t zeroFill = silent - 1;
    EXPECT_GE(zeroFill, size_t(24000));
    // Allows up to 9600 frames more, 0.2 s at 48000 Hz.
    EXPECT_LE(zeroFill, size_t(24000 + 0.2 * 48000));
    // 480 samples are ten periods of the tone, checked from where the silence ends.
    ASSERT_GT(size_t(sound.info.frames), silent + 480);
    for (size_t n = 0; n < 480; ++n)
        ASSERT_EQ(sound.samples[(zeroFill + n) * 2], ToneLeft(n)) << n;
}

TEST(QAudioFileRecorder, OnlyAChangeOfChannelsOrRateReinitialisesTheUnit) {
    ScopedEnvironment microphone("LUMORA_TEST_MICROPHONE", "1");
    auto recorder = QAudioFileRecorder::audioFileRecorderWithOutputFileName(
        QString::fromStdString((Home() / "formats.aiff").string()));
    ASSERT_TRUE(recorder->hasAudioEffectFileWriter());
    auto writerFormat = [&] {
        return recorder->withAudioEffectFileWriter([](QAudioEffectFileWriter *w) { return w->inputASBD(); });
    };
    struct Case {
        const char *what;
        AudioCaptureFormatDescription format;
        UInt32 channels;
        double rate;
        UInt32 bytesPerPacket;
    };
    // The cases run in order on one recorder: the second changes only bytes per packet, yet 4 is
    // expected to remain, showing the writer kept the earlier format.
    for (Case c : {Case{"first format", Format(1, 44100), 1, 44100, 4},
                   Case{"another field only", Format(1, 44100, 8), 1, 44100, 4},
                   Case{"one to two channels", Format(2, 44100), 2, 44100, 4},
                   Case{"another rate", Format(2, 48000), 2, 48000, 4}}) {
        SCOPED_TRACE(c.what);
        recorder->handleAudioInputFormatChange(c.format);
        AudioStreamBasicDescription now = writerFormat();
        EXPECT_EQ(now.mChannelsPerFrame, c.channels);
        EXPECT_EQ(now.mSampleRate, c.rate);
        EXPECT_EQ(now.mBytesPerPacket, c.bytesPerPacket);
        EXPECT_TRUE(recorder->sameAudioInputFormat(c.format.streamDescription));
    }
    // A format the unit refuses leaves no current format.
    AudioCaptureFormatDescription interleaved = Format(3, 48000);
    // Clearing this flag turns the three-channel format into an interleaved one.
    interleaved.streamDescription.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved;
    recorder->handleAudioInputFormatChange(interleaved);
    // After the refusal neither the earlier format nor the refused one counts as current.
    EXPECT_FALSE(recorder->sameAudioInputFormat(Format(2, 48000).streamDescription));
    EXPECT_FALSE(recorder->sameAudioInputFormat(interleaved.streamDescription));
}

TEST(QAudioFileRecorder, WithoutASoundInputDeviceNothingStartsAndTheStopStillCompletes) {
    ScopedEnvironment noMicrophone("LUMORA_TEST_MICROPHONE", nullptr);
    ScopedEnvironment device("LUMORA_SOUND_INPUT_DEVICE", "hw:CARD=NoSuchCard");
    Errors errors;
    const fs::path path = Home() / "silent.aiff";
    auto recorder = QAudioFileRecorder::audioFileRecorderWithOutputFileName(QString::fromStdString(path.string()));
    // The device cannot be opened, so there is neither a capture session nor a writer, and exactly
    // one error names the device.
    EXPECT_FALSE(recorder->hasCaptureSession());
    EXPECT_FALSE(recorder->hasAudioEffectFileWriter());
    {
        std::lock_guard<std::mutex> locked(errors.lock);
        ASSERT_EQ(errors.shown.size(), 1);
        EXPECT_TRUE(errors.shown[0].contains("cannot open sound input device \"hw:CARD=NoSuchCard\"")) << errors.shown[0].toStdString();
    }
    recorder->startCapturingAudioWithFirstVideoFrameHostTime(HostNow());
    EXPECT_FALSE(recorder->recording());
    std::atomic<bool> completed{false};
    // With no writer the stop returns false, but its completion still runs.
    EXPECT_FALSE(recorder->stopRecordingSessionAfterMicroseconds(11111, [&] { completed = true; }));
    EXPECT_TRUE(WaitDraining([&] { return completed.load(); }, 30));
    EXPECT_FALSE(fs::exists(path));
    // A device the user picks is opened in place of the default one.
    recorder->setAudioDeviceID("null");
    // Starting a session with the file's URL opens a new capture session on the picked device.
    EXPECT_TRUE(recorder->startRecordingSession(QUrl::fromLocalFile(QString::fromStdString(path.string())), false));
    EXPECT_TRUE(recorder->hasCaptureSession());
    EXPECT_TRUE(recorder->stopRecordingSession());
}
