// A picture of one colour as the bytes of a PNG file, for tests that hand pictures to readers.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace lumora::test {

inline QByteArray PNGBytes(QColor colour, int width, int height) {
    QImage picture(width, height, QImage::Format_RGBA8888);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

}  // namespace lumora::test
