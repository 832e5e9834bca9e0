/*
 * Makes the media files the tests read and checks what comes back from them. QuadrantPicture and
 * DiscPicture build row-major RGBA buffers, four bytes a pixel, which WritePNG, WriteJPEG and
 * WriteTIFF turn into image files. WritePDF draws a cairo page into a temporary file and renames
 * it into place. WriteMovie encodes one flat or painted frame per colour through libavcodec and
 * libavformat. PixelAt, Near, Text and OpenMovieInWorld inspect frames drawn through QuickTime
 * worlds, and ReadSound decodes audio into interleaved floats. Each writer returns false on a
 * failure it can see and releases what it opened.
 */
#include "support/media/TestMedia.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace lumora::test {

std::vector<uint8_t> QuadrantPicture(int width, int height, uint8_t cornerAlpha) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The bottom half adds 2 and the right half adds 1, giving indices into
            // kQuadrantColours. For a 4 x 4 picture, pixel (3, 1) is index 1, green. With an odd
            // width such as 5, width / 2 is 2, so the right quadrants are one column wider.
            const int quadrant = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
            const Colour &c = kQuadrantColours[quadrant];
            uint8_t *p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b);
            p[3] = quadrant == 3 ? cornerAlpha : 255;
        }
    }
    return rgba;
}

Colour DiscColour(int x, int y, int width, int height, int diameter) {
    // The test is made at pixel centres against a disc centred on the picture. For 8 x 8 with
    // diameter 4, pixel (2, 3) gives dx -1.5 and dy -0.5, so 2.5 <= 4 and it is red. Pixel (1, 3)
    // gives 6.5 > 4, so it is white.
    const double dx = x + 0.5 - width / 2.0, dy = y + 0.5 - height / 2.0, r = diameter / 2.0;
    return dx * dx + dy * dy <= r * r ? kRed : kWhite;
}

std::vector<uint8_t> DiscPicture(int width, int height, int diameter) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Colour c = DiscColour(x, y, width, height, diameter);
            uint8_t *p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = 255;
        }
    return rgba;
}

bool WritePNG(const std::string &path, int width, int height, const std::vector<uint8_t> &rgba, bool alpha,
              bool sixteenBit) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // This is false if either libpng struct could not be made. The && then skips setjmp, so the
    // else branch reports failure.
    bool ok = info != nullptr;
    const int channels = alpha ? 4 : 3;
    const int bytes = sixteenBit ? 2 : 1;
    std::vector<uint8_t> row(size_t(width) * channels * bytes);
    // libpng longjmps back here on any write error with a nonzero value, which lands in the else
    // branch.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), sixteenBit ? 16 : 8,
                     alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            size_t out = 0;
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                    for (int b = 0; b < bytes; ++b) row[out++] = rgba[(size_t(y) * width + x) * 4 + c];
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    // The file is closed even after a libpng error. A failed close also makes the result false.
    return std::fclose(file) == 0 && ok;
}

bool WriteJPEG(const std::string &path, int width, int height, const std::vector<uint8_t> &rgba,
               JpegColour colour) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool cmyk = colour != JpegColour::RGB;
    const int components = cmyk ? 4 : 3;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // With the standard error manager, a libjpeg error ends the process instead of returning
    // false.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // jpeg_set_defaults adds an Adobe marker for CMYK input; PlainCMYK removes it again.
    if (colour == JpegColour::PlainCMYK) cinfo.write_Adobe_marker = FALSE;
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(width) * components);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = &rgba[(size_t(y) * width + x) * 4];
            uint8_t *out = &row[size_t(x) * components];
            if (!cmyk) {
                std::memcpy(out, p, 3);
                continue;
            }
            // Ink: K takes the darkness, C, M, Y what is left of each channel.
            const int most = std::max({p[0], p[1], p[2]});
            // For (100, 50, 0), most is 100, giving C 0, M 127, Y 255 and K 155. Black has most 0
            // and becomes C, M and Y 0 with K 255, so there is no division by zero.
            for (int c = 0; c < 3; ++c) out[c] = uint8_t(most == 0 ? 0 : (most - p[c]) * 255 / most);
            out[3] = uint8_t(255 - most);
            // Adobe-style CMYK stores inverted ink, so red's (0, 255, 255, 0) is written as (255,
            // 0, 0, 255).
            if (colour == JpegColour::AdobeCMYK)
                for (int c = 0; c < 4; ++c) out[c] = uint8_t(255 - out[c]);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0;
}

bool WriteTIFF(const std::string &path, int width, int height, const std::vector<uint8_t> &rgba, TiffAlpha alpha,
               bool floatSamples) {
    TIFF *tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return false;
    const int samples = alpha == TiffAlpha::None ? 3 : 4;
    const int bytes = floatSamples ? 4 : 1;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(bytes * 8));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, uint16_t(floatSamples ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    // This gives strips of four rows, so a picture taller than four rows spans several strips.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(4));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
    if (alpha != TiffAlpha::None) {
        const uint16_t kind = alpha == TiffAlpha::Associated ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
    }
    std::vector<uint8_t> row(size_t(width) * samples * bytes);
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = &rgba[(size_t(y) * width + x) * 4];
            for (int c = 0; c < samples; ++c) {
                // Associated colour is premultiplied, rounded as 8-bit writers round it.
                const double value = c < 3 && alpha == TiffAlpha::Associated ? p[c] * p[3] / 255.0 : p[c];
                uint8_t *out = &row[(size_t(x) * samples + c) * bytes];
                if (floatSamples) {
                    const float f = float(value / 255.0);
                    std::memcpy(out, &f, 4);
                } else {
                    *out = uint8_t(value + 0.5);
                }
            }
        }
        // TIFFWriteScanline returns 1 on success. The first failure stops the loop, but TIFFClose
        // still runs.
        ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
    }
    TIFFClose(tiff);
    return ok;
}

bool WritePDF(const std::string &path, double width, double height, const std::function<void(cairo_t *)> &paint) {
    // The pid in the name keeps two processes writing the same path apart, and path never holds a
    // half-written document.
    const std::string temporary = path + ".writing-" + std::to_string(getpid());
    cairo_surface_t *surface = cairo_pdf_surface_create(temporary.c_str(), width, height);
    cairo_t *cr = cairo_create(surface);
    if (paint) paint(cr);
    // The context's status is read before cairo_destroy, because errors from paint are recorded on
    // the context.
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // Finishing writes the PDF out, so write errors show in the surface status only after this
    // call.
    cairo_surface_finish(surface);
    const bool written = drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    // If drawing, writing or the rename fails, the temporary file is deleted and path is left as
    // it was.
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool WriteBlackPagePDF(const std::string &path, double width, double height) {
    // cairo's default source is opaque black, so a bare cairo_paint fills the whole page black.
    return WritePDF(path, width, height, [](cairo_t *cr) { cairo_paint(cr); });
}

bool WriteMovie(const std::string &path, const char *codecName, int fps, const std::vector<Colour> &colours,
                const MovieOptions &options) {
    AVFormatContext *output = nullptr;
    // The container is chosen from the path's extension. A null codec name fails here, before
    // anything is allocated.
    if (codecName == nullptr || avformat_alloc_output_context2(&output, nullptr, nullptr, path.c_str()) < 0)
        return false;
    const AVCodec *codec = avcodec_find_encoder_by_name(codecName);
    AVStream *stream = avformat_new_stream(output, nullptr);
    // An unknown encoder name leaves context null, which makes ok false. The cleanup at the end
    // still runs.
    AVCodecContext *context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    const bool jpeg = std::strcmp(codecName, "mjpeg") == 0;
    bool ok = stream != nullptr && context != nullptr && frame != nullptr && packet != nullptr;
    if (ok) {
        context->width = options.width;
        context->height = options.height;
        // With a 1/fps time base, frame k's pts is simply k.
        context->time_base = AVRational{1, fps};
        context->framerate = AVRational{fps, 1};
        // mjpeg is given full-range YUVJ420P, matching the full-range BT.601 values produced by
        // encode below.
        context->pix_fmt = jpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
        context->gop_size = options.keyFrameInterval;
        // With no B-frames, packets leave the encoder in frame order.
        context->max_b_frames = 0;
        context->flags |= AV_CODEC_FLAG_QSCALE;
        // A fixed quantiser scale of 2 is used, a lambda of FF_QP2LAMBDA per step, for
        // near-lossless frames.
        context->global_quality = FF_QP2LAMBDA * 2;
        if ((output->oformat->flags & AVFMT_GLOBALHEADER) != 0) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(context, codec, nullptr) >= 0 &&
             avcodec_parameters_from_context(stream->codecpar, context) >= 0;
    }
    if (ok) {
        // avformat_write_header may change the stream's time base. This is why send rescales each
        // packet from the codec's time base.
        stream->time_base = context->time_base;
        ok = avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(output, nullptr) >= 0;
    }
    // Passing null flushes the encoder. The loop writes every packet the encoder has ready after
    // each frame.
    const auto send = [&](const AVFrame *f) {
        if (avcodec_send_frame(context, f) < 0) return false;
        while (avcodec_receive_packet(context, packet) == 0) {
            packet->duration = options.frameDurations ? 1 : 0;  // one frame, in the codec's time base
            av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(output, packet) < 0) return false;
        }
        return true;
    };
    for (size_t k = 0; ok && k < colours.size(); ++k) {
        // av_frame_unref at the end of each pass clears the format and size, so they are set again
        // before new buffers are allocated.
        frame->format = context->pix_fmt;
        frame->width = options.width;
        frame->height = options.height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        if (!ok) break;
        // BT.601: full range for JPEG, limited range otherwise.
        struct Encoded {
            uint8_t y, cb, cr;
        };
        const auto encode = [jpeg](const Colour &colour) {
            const double r = colour.r, g = colour.g, b = colour.b;
            double y, cb, cr;
            // Red (255, 0, 0) becomes Y 76, Cb 85 and Cr 255 in full range. In limited range it
            // becomes Y 81, Cb 90 and Cr 240.
            if (jpeg) {
                y = 0.299 * r + 0.587 * g + 0.114 * b;
                cb = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b;
                cr = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
            } else {
                y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
                cb = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
                cr = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
            }
            // Values are clamped to 0..255 and rounded. Full-range red's Cr of 255.5 becomes 255.
            const auto byte = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
            return Encoded{byte(y), byte(cb), byte(cr)};
        };
        const Colour &flat = colours[k];
        // paint runs for every luma pixel and again at the top-left pixel of each 2 x 2 block for
        // chroma.
        const auto at = [&](int x, int y) { return encode(options.paint ? options.paint(x, y, flat) : flat); };
        for (int row = 0; row < options.height; ++row)
            for (int x = 0; x < options.width; ++x) frame->data[0][row * frame->linesize[0] + x] = at(x, row).y;
        // 4:2:0 chroma planes have half the width and half the height of the luma plane.
        for (int row = 0; row < options.height / 2; ++row)
            for (int x = 0; x < options.width / 2; ++x) {
                const Encoded e = at(2 * x, 2 * row);
                frame->data[1][row * frame->linesize[1] + x] = e.cb;
                frame->data[2][row * frame->linesize[2] + x] = e.cr;
            }
        frame->pts = int64_t(k);
        ok = send(frame);
        av_frame_unref(frame);
    }
    // The null frame drains packets the encoder still holds before the trailer is written. Nothing
    // is flushed after a failure.
    if (ok) ok = send(nullptr) && av_write_trailer(output) >= 0;
    // pb is set only if avio_open succeeded, so only an opened file is closed.
    if (output->pb != nullptr) avio_closep(&output->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    avformat_free_context(output);
    return ok;
}

Colour PixelAt(GWorldPtr world, int h, int v, int *alpha) {
    PixMapHandle pm = GetGWorldPixMap(world);
    const Rect bounds = (**pm).bounds;
    // Each row starts at (v - bounds.top) * row bytes, and each pixel is four bytes from
    // bounds.left.
    const uint8_t *p = reinterpret_cast<const uint8_t *>(GetPixBaseAddr(pm)) +
                       long(v - bounds.top) * GetPixRowBytes(pm) + (h - bounds.left) * 4;
    // In k32ARGBPixelFormat the byte order is alpha, red, green, blue.
    if (alpha != nullptr) *alpha = p[0];
    return Colour{p[1], p[2], p[3]};
}

bool Near(const Colour &a, const Colour &b, int tolerance) {
    // Each channel is compared on its own. For example, (250, 5, 0) is near kRed with tolerance 5.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string Text(const Colour &c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

FSRef RefOf(const std::string &path) {
    // FSPathMakeRef's status is ignored, so a path that does not exist leaves this zero-filled
    // record.
    FSRef ref{};
    FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr);
    return ref;
}

bool OpenMovieInWorld(const std::string &path, Movie *movie, GWorldPtr *world) {
    *movie = nullptr;
    *world = nullptr;
    const FSRef ref = RefOf(path);
    Handle dataRef = nullptr;
    OSType type = 0;
    if (QTNewDataReferenceFromFSRef(&ref, 0, &dataRef, &type) != noErr) return false;
    const OSErr opened = NewMovieFromDataRef(movie, newMovieActive, nullptr, dataRef, type);
    // The data reference is disposed whether or not the movie opened, since the movie no longer
    // needs it.
    DisposeHandle(dataRef);
    if (opened != noErr) return false;
    // Rect fields run top, left, bottom, right, so this world is kMovieHeight rows by kMovieWidth
    // columns.
    const Rect bounds{0, 0, kMovieHeight, kMovieWidth};
    if (QTNewGWorld(world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0) != noErr) {
        // The movie is disposed here so that a failure leaves the caller nothing to release.
        DisposeMovie(*movie);
        *movie = nullptr;
        return false;
    }
    SetMovieGWorld(*movie, *world, nullptr);
    return true;
}

bool ReadSound(const std::string &path, Sound &sound) {
    // sound is emptied first, so a failed read never leaves an earlier file's samples in it.
    sound = Sound{};
    AVFormatContext *input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return false;
    AVCodecContext *decoder = nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    bool ok = false;
    // If stream info cannot be found, index stays -1, and no codec or decoder is made.
    const int index = avformat_find_stream_info(input, nullptr) >= 0
                          ? av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
                          : -1;
    const AVCodec *codec = index >= 0 ? avcodec_find_decoder(input->streams[index]->codecpar->codec_id) : nullptr;
    if (codec != nullptr && packet != nullptr && frame != nullptr && (decoder = avcodec_alloc_context3(codec)) != nullptr &&
        avcodec_parameters_to_context(decoder, input->streams[index]->codecpar) >= 0 && avcodec_open2(decoder, codec, nullptr) >= 0) {
        sound.rate = decoder->sample_rate;
        sound.channels = decoder->ch_layout.nb_channels;
        // A decoder reporting zero channels counts as failure.
        ok = sound.channels > 0;
        const auto take = [&]() {
            while (avcodec_receive_frame(decoder, frame) >= 0) {
                const auto format = AVSampleFormat(frame->format);
                const bool planar = av_sample_fmt_is_planar(format) != 0;
                for (int i = 0; i < frame->nb_samples; ++i)
                    for (int c = 0; c < sound.channels; ++c) {
                        const int plane = planar ? c : 0;
                        // Planar audio keeps each channel in its own plane at index i. Packed
                        // audio interleaves them in plane 0: for stereo, i 3 and c 1 give index 7.
                        const int at = planar ? i : i * sound.channels + c;
                        float value = 0.0f;
                        // Planar formats map to their packed forms here, so S16P is read as S16,
                        // and so on.
                        switch (av_get_packed_sample_fmt(format)) {
                        // Integers are scaled by their negative full scale: -32768 gives -1.0 and
                        // 32767 gives about 0.99997.
                        case AV_SAMPLE_FMT_S16: value = float(reinterpret_cast<const int16_t *>(frame->extended_data[plane])[at]) / 32768.0f; break;
                        case AV_SAMPLE_FMT_S32: value = float(double(reinterpret_cast<const int32_t *>(frame->extended_data[plane])[at]) / 2147483648.0); break;
                        case AV_SAMPLE_FMT_FLT: value = reinterpret_cast<const float *>(frame->extended_data[plane])[at]; break;
                        // Any other sample format, such as unsigned 8-bit or double, makes the
                        // whole read fail.
                        default: ok = false; break;
                        }
                        sound.samples.push_back(value);
                    }
                av_frame_unref(frame);
            }
        };
        while (ok && av_read_frame(input, packet) >= 0) {
            // Packets from other streams are skipped. A packet the decoder rejects is dropped
            // without failing the read.
            if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) take();
            av_packet_unref(packet);
        }
        // The null packet drains frames the decoder still holds at the end of the file.
        if (ok && avcodec_send_packet(decoder, nullptr) >= 0) take();
    }
    // These frees run on every path, including when decoder, frame or packet is null.
    avcodec_free_context(&decoder);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&input);
    return ok;
}

}  // namespace lumora::test
