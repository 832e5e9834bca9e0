/*
 * Reads the shader texts of named programs and holds them for compiling. The base class object
 * finds "<name>.vs" and "<name>.fs" among the main bundle's resources and reads each file whole.
 * shaderSourceCodeWithShaderName pairs the two answers, either of which may be absent, into a new
 * NSOGLShaderSourceCode. The texts never change after construction, so only the changed flag is
 * locked.
 */
#include "NSOGLShaderSourceCode.h"

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// A CFString of UTF-8 text.
CFHolder<CFStringRef> StringOf(const std::string &text) {
    // The size is passed explicitly, so the text needs no terminator; bytes that are not valid
    // UTF-8 make the call fail and leave the holder empty, which the caller checks.
    return CFHolder<CFStringRef>::adopt(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(text.data()),
                                                                static_cast<CFIndex>(text.size()),
                                                                kCFStringEncodingUTF8, false));
}

}  // namespace

const char *NSOGLShaderSourceCodeClass::className() const { return "NSOGLShaderSourceCode"; }

std::optional<std::string> NSOGLShaderSourceCodeClass::sourceCodeFromResource(const std::string &name,
                                                                              const std::string &extension) const {
    CFBundleRef bundle = CFBundleGetMainBundle();
    if (bundle == nullptr) return std::nullopt;
    const auto resource = StringOf(name), type = StringOf(extension);
    if (!resource || !type) return std::nullopt;
    const auto url = CFHolder<CFURLRef>::adopt(CFBundleCopyResourceURL(bundle, resource.get(), type.get(), nullptr));
    if (!url) return std::nullopt;
    // The URL becomes a file-system path in a fixed PATH_MAX buffer; a path that does not fit
    // makes the conversion fail and answers nullopt.
    UInt8 path[PATH_MAX];
    if (!CFURLGetFileSystemRepresentation(url.get(), true, path, sizeof path)) return std::nullopt;
    std::ifstream file(reinterpret_cast<const char *>(path), std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    // The whole file is copied in binary; an empty file answers an empty text rather than nullopt,
    // since only a read error (bad) counts as failure.
    text << file.rdbuf();
    if (file.bad()) return std::nullopt;
    return text.str();
}

std::shared_ptr<NSOGLShaderSourceCode> NSOGLShaderSourceCodeClass::shaderSourceCodeWithShaderName(
    const std::string &name) const {
    auto vertex = sourceCodeFromResource(name, "vs");
    auto fragment = sourceCodeFromResource(name, "fs");
    return NSOGLShaderSourceCode::shaderSourceCodeWithVertexShader(std::move(vertex), std::move(fragment));
}

NSOGLShaderSourceCode::NSOGLShaderSourceCode(std::optional<std::string> vertexShader,
                                             std::optional<std::string> fragmentShader)
    : mCodeChanged(true), mVertexShader(std::move(vertexShader)), mFragmentShader(std::move(fragmentShader)) {}

NSOGLShaderSourceCodeClassRef NSOGLShaderSourceCode::sourceCodeClass() {
    // A function-local static, made once even under concurrent first calls; its address is what
    // identifies the class.
    static const NSOGLShaderSourceCodeClass sClass;
    return &sClass;
}

std::shared_ptr<NSOGLShaderSourceCode> NSOGLShaderSourceCode::shaderSourceCodeWithVertexShader(
    std::optional<std::string> vertexShader, std::optional<std::string> fragmentShader) {
    return std::make_shared<NSOGLShaderSourceCode>(std::move(vertexShader), std::move(fragmentShader));
}

std::optional<std::string> NSOGLShaderSourceCode::vertexShader() const { return mVertexShader; }
std::optional<std::string> NSOGLShaderSourceCode::fragmentShader() const { return mFragmentShader; }

const char *NSOGLShaderSourceCode::vertexShaderCode() const {
    return mVertexShader ? mVertexShader->c_str() : nullptr;
}

const char *NSOGLShaderSourceCode::fragmentShaderCode() const {
    return mFragmentShader ? mFragmentShader->c_str() : nullptr;
}

bool NSOGLShaderSourceCode::codeChanged() const {
    // Only the flag needs the lock: the texts are const after construction.
    const std::lock_guard lock(mMutex);
    return mCodeChanged;
}

void NSOGLShaderSourceCode::setCodeChanged(bool codeChanged) {
    const std::lock_guard lock(mMutex);
    mCodeChanged = codeChanged;
}
