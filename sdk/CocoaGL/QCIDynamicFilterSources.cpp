/*
 * Supplies the three kernel texts declared in the header. The chroma kernel's text is built once,
 * on the first call, from the colour module's BT.601 video-range matrices, printed as six vec3
 * constants ahead of the kernel body. The two grey-mask kernels are fixed literals. Every pointer
 * returned stays valid for the life of the process, either a string literal or a function-local
 * static string.
 */
#include "QCIDynamicFilterSources.h"

#include <cstdio>
#include <string>

#include <CoreVideo/CVYCbCr.h>

// Borrow chroma: rgb_y/u/v are the rows of the colour module's BT.601 video-range encoding
// matrix (about (0.257, 0.504, 0.098), (-0.148, -0.291, 0.439), (0.439, -0.368, -0.071)) and
// yuv_r/g/b the rows of its decoding matrix, the exact inverse, so a pixel that borrows its
// own chroma comes back as it was. (A full-range inverse would turn white into grey 0.859.)
// They are the matrices of the module's shader constants, written as the kernel's own rows.
const char *QCIBorrowChromaFilter_dynamicFilterSourceCode() {
    // A function-local static is initialised once even when first calls race, so the text is built
    // only once.
    static const std::string source = [] {
        const CVYCbCr::Tag tag{CVYCbCr::Matrix::BT601, CVYCbCr::Range::Video};
        // Index 0 holds the encoding matrix and index 1 the decoding matrix, matching the name
        // order below.
        const CVYCbCr::Matrix3 matrices[2] = {CVYCbCr::FromRGBMatrix(tag), CVYCbCr::ToRGBMatrix(tag)};
        static const char *const kNames[6] = {"rgb_y", "rgb_u", "rgb_v", "yuv_r", "yuv_g", "yuv_b"};
        std::string text;
        // i / 3 picks the matrix and i % 3 the row: i = 4 reads matrices[1].m[1] and names it
        // yuv_g.
        for (int i = 0; i < 6; ++i) {
            const double *row = matrices[i / 3].m[i % 3];
            char line[128];
            // Each constant is printed with seven decimals and a CR LF ending, like the kernel
            // body. snprintf cuts a line longer than the buffer rather than writing past it.
            std::snprintf(line, sizeof line, "const vec3 %s = vec3(%.7f, %.7f, %.7f);\r\n", kNames[i], row[0], row[1],
                          row[2]);
            text += line;
        }
        // The constants come first because the kernel body refers to them by name.
        return text +
               "kernel vec4 QCIBorrowChromaFilterKernel(sampler inputImage, sampler inputMaskImage, float inputAmountNormal)\r\n"
               "{\r\n"
               "float tintAmount = clamp(inputAmountNormal,0.0,1.0);\r\n"
               "vec4 pixel = unpremultiply(sample(inputImage, samplerCoord(inputImage)));\r\n"
               "vec4 tintPixel = unpremultiply(sample(inputMaskImage, samplerCoord(inputMaskImage)));\r\n"
               "vec3 pel = pixel.rgb;\r\n"
               "vec3 tel = tintPixel.xyz;\r\n"
               "vec3 tint_yuv = vec3(dot(tel,rgb_y),dot(tel,rgb_u),dot(tel,rgb_v));\r\n"
               "vec3 pixel_yuv = vec3(dot(pel,rgb_y),dot(pel,rgb_u),dot(pel,rgb_v));\r\n"
               "\tpixel_yuv.y = tint_yuv.y;\r\n"
               "\tpixel_yuv.z = tint_yuv.z;\r\n"
               "\tpel.r = dot(pixel_yuv,yuv_r);\r\n"
               "\tpel.g = dot(pixel_yuv,yuv_g);\r\n"
               "\tpel.b = dot(pixel_yuv,yuv_b);\r\n"
               "float tint_alpha = tintPixel.a;\r\n"
               "float pixel_alpha = pixel.a;\r\n"
               "vec4 tintedPixel = vec4(pel.r,pel.g,pel.b,1.0);\r\n"
               "\treturn mix(pixel,tintedPixel,pixel_alpha*tintAmount*tint_alpha);\r\n"
               "}\r\n";
    }();
    // The pointer refers to the static string, so it outlives the call.
    return source.c_str();
}

// The mask's grey level is clamped before inverting: a mask grey of 0.25 scales the whole pixel,
// alpha included, by 0.75.
const char *QCIInvertGreyAlphaMask_dynamicFilterSourceCode() {
    return "kernel vec4 QCIInvertGreyAlphaMaskKernel(sampler inputImage, sampler inputMaskImage, float inputAmount)\r\n"
           "{\r\n"
           "vec4 pixel = unpremultiply(sample(inputImage, samplerCoord(inputImage)));\r\n"
           "vec4 maskPixel = sample(inputMaskImage, samplerCoord(inputMaskImage));\r\n"
           "float averageMask = 0.33333*(maskPixel.r+maskPixel.g+maskPixel.b);\r\n"
           "float inverted = 1.0-clamp(averageMask,0.0,1.0);\r\n"
           "\treturn pixel*inverted;\r\n"
           "}\r\n";
}

// The grey level is not clamped here: a mask of (0.3, 0.6, 0.9) averages to about 0.6 and scales
// the pixel by that, and an average above 1 would brighten it.
const char *QCIMakeGreyAlphaMask_dynamicFilterSourceCode() {
    return "kernel vec4 QCIMakeGreyAlphaMaskKernel(sampler inputImage, sampler inputMaskImage, float inputAmount)\r\n"
           "{\r\n"
           "vec4 pixel = unpremultiply(sample(inputImage, samplerCoord(inputImage)));\r\n"
           "vec4 maskPixel = sample(inputMaskImage, samplerCoord(inputMaskImage));\r\n"
           "float avgMask = 0.33333*(maskPixel.r+maskPixel.g+maskPixel.b);\r\n"
           "\tpixel *= avgMask;\r\n"
           "\treturn pixel;\r\n"
           "}\r\n";
}
