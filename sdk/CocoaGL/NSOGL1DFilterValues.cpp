/*
 * Holds a row of filter samples kept in [0, 1], fills them from waveforms, noise or text, and
 * exports them as greyscale CGImages or in two text encodings. Every setter routes values through
 * Clamp, and resizing resets every sample to 0.5. stringValues and setStringValues use one letter
 * per sample (lossy), while stringSampleValues and setStringSampleValues hex-encode a marker word,
 * the count, each sample's exact float bits and a trailing zero word. Both text setters grow the
 * row when needed and never shrink it.
 */
#include <CocoaGL/NSOGL1DFilterValues.h>

#include <RiradI/CocoaFoundation/NSData_HexEncoding.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreG/Drawing/namespace_CoreGeometry_PerlinNoise.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

float Clamp(float value) {
    // std::clamp would pass NaN through, since every comparison with it is false, so NaN is mapped
    // to 0 first.
    if (std::isnan(value)) return 0.0f;
    return std::clamp(value, 0.0f, 1.0f);
}

uint32_t ReadWord(const QByteArray &block, qsizetype offset) {
    const auto *p = reinterpret_cast<const uint8_t *>(block.constData()) + offset;
    // Little-endian whatever the host order; callers check that four bytes exist at offset.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void AppendWord(QByteArray &block, uint32_t word) {
    const char bytes[4] = {char(word & 0xff), char((word >> 8) & 0xff), char((word >> 16) & 0xff),
                           char((word >> 24) & 0xff)};
    block.append(bytes, 4);
}

// Both callers pass width × height equal to the sample count, so one byte per pixel fills the
// image exactly; row bytes equal the width.
CGImageRef CreateGreyImage(const NSOGL1DFilterValues &filter, size_t width, size_t height) {
    const uint32_t count = filter.valuesCount();
    if (count == 0) return nullptr;
    std::vector<uint8_t> pixels(count);
    // Inverted order puts the last sample in the first pixel.
    filter.setPixelData(pixels.data(), true);
    const auto data = CFHolder<CFDataRef>::adopt(CFDataCreate(nullptr, pixels.data(), CFIndex(count)));
    if (!data) return nullptr;
    const auto provider = CFHolder<CGDataProviderRef>::adopt(CGDataProviderCreateWithCFData(data.get()));
    const auto space = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateDeviceGray());
    return CGImageCreate(width, height, 8, 8, width, space.get(), kCGImageAlphaNone, provider.get(), nullptr, false,
                         kCGRenderingIntentDefault);
}

}  // namespace

// Each instance seeds its own generator, so two filters give different noise.
NSOGL1DFilterValues::NSOGL1DFilterValues() : mRandom(std::random_device{}()) {}

NSOGL1DFilterValues::NSOGL1DFilterValues(float value, uint32_t count)
    : mValues(count, Clamp(value)), mRandom(std::random_device{}()) {}

NSOGL1DFilterValues::NSOGL1DFilterValues(const NSOGL1DFilterValues *source, uint32_t count)
    : mValues(count, 0.5f), mRandom(std::random_device{}()) {
    if (source == nullptr) return;
    // Samples the source at i/count, so count 4 reads positions 0, 0.25, 0.5 and 0.75; without a
    // source all samples stay 0.5.
    for (uint32_t i = 0; i < count; ++i)
        mValues[i] = Clamp(source->interpolatedValueForNormalizedIndex(float(i) / float(count)));
}

std::shared_ptr<NSOGL1DFilterValues> NSOGL1DFilterValues::filterWithValue(float value, uint32_t count) {
    return std::make_shared<NSOGL1DFilterValues>(value, count);
}

std::shared_ptr<NSOGL1DFilterValues> NSOGL1DFilterValues::filterWithInterpolatedFilterValues(
    const NSOGL1DFilterValues *source, uint32_t count) {
    return std::make_shared<NSOGL1DFilterValues>(source, count);
}

uint32_t NSOGL1DFilterValues::valuesCountFromStringSampleValuesEncoding(const QString &text) {
    const QByteArray block = HexEncoding::dataWithHexEncodedString(text);
    // Answers the stored count word without checking that the payload holds that many samples.
    if (block.size() < 12 || ReadWord(block, 0) != kSampleValuesMarker) return 0;
    return ReadWord(block, 4);
}

std::optional<std::vector<float>> NSOGL1DFilterValues::decodeStringSampleValues(const QString &text) {
    const QByteArray block = HexEncoding::dataWithHexEncodedString(text);
    if (block.size() < 8 || ReadWord(block, 0) != kSampleValuesMarker) return std::nullopt;
    const uint64_t count = ReadWord(block, 4);
    // Count 3 needs at least 20 bytes: 8 of header plus 12 of samples; the trailing word is not
    // required.
    if (uint64_t(block.size()) < 8 + 4 * count) return std::nullopt;  // 64-bit: no wrap for any n
    // Samples beyond kMaximumValuesCount are ignored.
    std::vector<float> samples(std::min<uint64_t>(count, kMaximumValuesCount));
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint32_t word = ReadWord(block, qsizetype(8 + 4 * i));
        // The word is the float's bit pattern, copied exactly.
        std::memcpy(&samples[i], &word, sizeof word);
    }
    return samples;
}

QChar NSOGL1DFilterValues::letterForValue(float value) {
    // Rounds to the nearest letter step and clamps the index to the alphabet's range.
    const int k = std::clamp(int(Clamp(value) * kLetterScaleFloat + 0.5f), 0, int(kLetterScale));
    return QChar(kLetterAlphabet[k]);
}

float NSOGL1DFilterValues::valueForLetter(QChar letter) {
    const char low = char(letter.unicode() & 0xff);
    // A letter not among the first kLetterScale entries, including the top one, answers 1.0.
    for (unsigned k = 0; k < kLetterScale; ++k)
        if (kLetterAlphabet[k] == low) return float(k) / kLetterScaleFloat;
    return 1.0f;
}

void NSOGL1DFilterValues::setValuesCount(uint32_t count) { mValues.assign(count, 0.5f); }

float NSOGL1DFilterValues::interpolatedValueForNormalizedIndex(float t) const {
    const uint32_t count = valuesCount();
    if (count == 0) return 0.5f;
    // Picks the nearest sample rather than blending: with 4 samples, t 0.5 gives 2.5, truncated to
    // index 2, and t 1 gives 4.5, limited to index 3.
    const uint64_t index = uint64_t(float(count) * Clamp(t) + 0.5f);
    return mValues[std::min<uint64_t>(count - 1, index)];
}

float NSOGL1DFilterValues::thetaWithValueIndex(uint32_t index, float frequency, float phaseNormal) const {
    const uint32_t count = valuesCount();
    // With 8 samples, frequency 1, index 2 and phase 0 this is 2π·2/8 = π/2; an empty row gives
    // only the phase.
    const float step = count == 0 ? 0.0f : frequency * kTwoPi * float(index) / float(count);
    return kTwoPi * phaseNormal + step;
}

void NSOGL1DFilterValues::setPixelData(uint8_t *pixels, bool invertedPixels) const {
    if (pixels == nullptr) return;
    const uint32_t count = valuesCount();
    for (uint32_t i = 0; i < count; ++i) {
        const float scaled = mValues[i] * 255.0f;
        // Truncates, so 0.5 gives 127.5 and then 127; NaN gives 0. The buffer must hold
        // valuesCount bytes.
        const uint8_t grey = uint8_t(std::clamp(std::isnan(scaled) ? 0 : int(scaled), 0, 255));
        pixels[invertedPixels ? count - 1 - i : i] = grey;
    }
}

CGImageRef NSOGL1DFilterValues::createTextureImage1DHorizontal() const {
    return CreateGreyImage(*this, valuesCount(), 1);
}

CGImageRef NSOGL1DFilterValues::createTextureImage1DVertical() const { return CreateGreyImage(*this, 1, valuesCount()); }

bool NSOGL1DFilterValues::setValue(float value, uint32_t index) {
    if (index >= valuesCount()) return false;
    const float clamped = Clamp(value);
    // Answers false for an out-of-range index or an unchanged value, so callers learn whether
    // anything moved.
    if (mValues[index] == clamped) return false;
    mValues[index] = clamped;
    return true;
}

void NSOGL1DFilterValues::setAllValuesToValue(float value) { std::fill(mValues.begin(), mValues.end(), Clamp(value)); }

void NSOGL1DFilterValues::operationAdditionAllValuesWithValue(float d) {
    for (float &v : mValues) v = Clamp(v + d);
}

void NSOGL1DFilterValues::operationMultiplyAllValuesWithValue(float m) {
    // Scales about 0.5: value 0.75 with m 2 becomes 1.0, and m 0 flattens every sample to 0.5.
    for (float &v : mValues) v = Clamp((v - 0.5f) * m + 0.5f);
}

float NSOGL1DFilterValues::wrappedDegrees(float theta) {
    float d = std::fmod(theta * 180.0f / float(M_PI), 360.0f);
    if (d < 0.0f) d += 360.0f;
    // Adding 360 to a tiny negative remainder can round to exactly 360, and an infinite theta
    // gives NaN; both become 0.
    if (d >= 360.0f || std::isnan(d)) d = 0.0f;
    return d;
}

// Shifting out one bit and dividing by 2^31 gives a value in [0, 1) for a 32-bit output.
float NSOGL1DFilterValues::nextRandom() { return float(mRandom() >> 1) / 2147483648.0f; }

void NSOGL1DFilterValues::setAllValuesToSinFn(float amplitude, float frequency, float phase) {
    for (uint32_t i = 0; i < valuesCount(); ++i)
        mValues[i] = Clamp(amplitude * std::sin(thetaWithValueIndex(i, frequency, phase)) + 0.5f);
}

void NSOGL1DFilterValues::setAllValuesToTriangleFn(float amplitude, float frequency, float phase) {
    for (uint32_t i = 0; i < valuesCount(); ++i) {
        // acos(cos θ)/π rises from 0 to 1 and back, so amplitude 0.5 gives 0 at θ 0 and 1 at θ π.
        const float t = std::acos(std::cos(thetaWithValueIndex(i, frequency, phase))) / float(M_PI);
        mValues[i] = Clamp(amplitude * (2.0f * t - 1.0f) + 0.5f);
    }
}

void NSOGL1DFilterValues::setAllValuesToSawFn(float amplitude, float frequency, float phase) {
    for (uint32_t i = 0; i < valuesCount(); ++i) {
        const float d = wrappedDegrees(thetaWithValueIndex(i, frequency, phase));
        // At exactly 0 degrees the sample is 0.5; amplitude 0.5 at 90 degrees gives 0.5·(0.5 − 1)
        // + 0.5 = 0.25.
        mValues[i] = d == 0.0f ? 0.5f : Clamp(amplitude * (2.0f * (d / 360.0f) - 1.0f) + 0.5f);
    }
}

void NSOGL1DFilterValues::setAllValuesToSquareFn(float amplitude, float frequency, float phase) {
    for (uint32_t i = 0; i < valuesCount(); ++i) {
        const float d = wrappedDegrees(thetaWithValueIndex(i, frequency, phase));
        // The first half-cycle gives 0.5 + amplitude, the second 0.5 − amplitude.
        mValues[i] = Clamp(amplitude * (d < 180.0f ? 1.0f : -1.0f) + 0.5f);
    }
}

void NSOGL1DFilterValues::setAllValuesToPerlinFn(float amplitude, float frequency, float phase) {
    const CoreGeometry::PerlinNoise &noise = CoreGeometry::PerlinNoise::Singleton();
    for (uint32_t i = 0; i < valuesCount(); ++i) {
        // x folds into [0, 0.5], so the noise is read over half a unit; the factor 4 scales its
        // output to the amplitude.
        const float x = std::acos(std::cos(thetaWithValueIndex(i, frequency, phase))) / kTwoPi;
        mValues[i] = Clamp(4.0f * amplitude * noise.Noise1(x) + 0.5f);
    }
}

void NSOGL1DFilterValues::setAllValuesToRandomFn(float amplitude, float frequency) {
    for (uint32_t i = 0; i < valuesCount(); ++i) {
        const float d = wrappedDegrees(thetaWithValueIndex(i, frequency, 0.0f));
        // The square wave sets the sign, and a fresh random fraction of the amplitude sets the
        // size.
        mValues[i] = Clamp((d < 180.0f ? 1.0f : -1.0f) * nextRandom() * amplitude + 0.5f);
    }
}

void NSOGL1DFilterValues::setAllValuesToNoiseFn(float amplitude) {
    for (float &v : mValues) v = Clamp((nextRandom() - 0.5f) * amplitude + 0.5f);
}

QString NSOGL1DFilterValues::stringValues() const {
    QString text;
    text.reserve(qsizetype(mValues.size()));
    for (float v : mValues) text.append(letterForValue(v));
    return text;
}

void NSOGL1DFilterValues::setStringValues(const QString &text) {
    // A null text changes nothing; an empty one leaves every sample as it was.
    if (text.isNull()) return;
    // A text longer than the samples starts from a flat filter even when the samples are at
    // the maximum already: letters after a NUL must not leave the previous curve behind.
    if (text.size() > qsizetype(valuesCount()))
        setValuesCount(uint32_t(std::min<qsizetype>(text.size(), kMaximumValuesCount)));
    const uint32_t length = uint32_t(std::min<qsizetype>(text.size(), kMaximumValuesCount));
    const uint32_t limit = std::min(length, valuesCount());
    // Samples past the text's length keep their values.
    for (uint32_t i = 0; i < limit; ++i) {
        const QChar letter = text.at(qsizetype(i));
        if (letter.unicode() == 0) break;
        setValue(valueForLetter(letter), i);
    }
}

QString NSOGL1DFilterValues::stringSampleValues() const {
    QByteArray block;
    // The header and trailing word add 12 bytes to the 4 per sample.
    block.reserve(qsizetype(12 + 4 * mValues.size()));
    AppendWord(block, kSampleValuesMarker);
    AppendWord(block, valuesCount());
    for (float v : mValues) {
        uint32_t word;
        std::memcpy(&word, &v, sizeof word);
        AppendWord(block, word);
    }
    AppendWord(block, 0);  // the trailing word
    return HexEncoding::hexEncodedString(block);
}

bool NSOGL1DFilterValues::setStringSampleValues(const QString &text) {
    const std::optional<std::vector<float>> samples = decodeStringSampleValues(text);
    if (!samples) return false;
    // The decoded count is at most kMaximumValuesCount, so this cast cannot truncate.
    const uint32_t count = uint32_t(samples->size());
    if (count > valuesCount()) setValuesCount(count);
    // setValue clamps each decoded sample, and samples beyond the decoded count keep their values.
    for (uint32_t i = 0; i < count; ++i) setValue((*samples)[i], i);
    return true;
}
