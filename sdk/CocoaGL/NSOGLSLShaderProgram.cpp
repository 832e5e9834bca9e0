/*
 * Compiles GLSL programs and hands them out for drawing. NSOGLSLShaderProgramObject owns one
 * linked program record together with a retained handle to the CGL context it was linked in, and
 * deletes the record with that context current. NSOGLSLShaderProgram wraps an object with a name,
 * a recursive lock held from enable() to disable(), and a delegate told of each enabling; its
 * uniform setters only act between those two calls. NSOGLSLShaderProgramCache compiles each name
 * at most once, on the root sharing context under its CGL lock, keeps the objects for its
 * lifetime, and gives every caller a new wrapper around the shared object.
 */
#include "NSOGLSLShaderProgram.h"

#include "NSOGLSharingContext.h"

#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <CoreG/GL/namespace_OpenGL_GLSLShaderProgram.h>
#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSException.h>

#include <QColor>

using OpenGL::DiscardGLErrors;

// ---- NSOGLSLShaderProgramObject ------------------------------------------------------------

NSOGLSLShaderProgramObject::NSOGLSLShaderProgramObject() = default;

namespace {

// Deletes a program record with the context it was made in current and locked, then lets
// the context go.
void DisposeRecord(std::unique_ptr<OpenGL::GLSLShaderProgram> record, CFHolder<CGLContextObj> context) {
    // The program is deleted under the CGL lock of its own context only when there is a real
    // program object and a context to make current. Otherwise the record is dropped without
    // touching any context.
    if (record != nullptr && record->GetProgramObject() != 0 && context) {
        const OpenGL::CGLContextStateLock scope(context.get());
        record.reset();
    }
    // Covers the other branch; after the locked reset this is a no-op.
    record.reset();
}

}  // namespace

// Both members are moved out so the record's deletion happens with its creating context current,
// and the context is released only after that.
NSOGLSLShaderProgramObject::~NSOGLSLShaderProgramObject() {
    DisposeRecord(std::move(mShaderProgram), std::move(mShareContext));
}

// An uncompiled record exists from here on, so programID() and uniformLocation() have something to
// ask even when compilation is skipped or fails.
void NSOGLSLShaderProgramObject::prepareRecord() {
    const std::lock_guard lock(mMutex);
    if (mShaderProgram == nullptr) mShaderProgram.reset(OpenGL::GLSLShaderProgram::Create());
}

bool NSOGLSLShaderProgramObject::initWithResourceName(const std::string &name,
                                                      NSOGLShaderSourceCodeClassRef sourceClass) {
    prepareRecord();
    // A true answer from CheckExtensions ends initialisation with false before any source is
    // looked up, leaving the uncompiled record in place.
    if (OpenGL::GLSLShaderProgram::CheckExtensions()) return false;
    // A null class falls back to the default source class, the same one the shared cache uses when
    // given none.
    if (sourceClass == nullptr) sourceClass = NSOGLShaderSourceCode::sourceCodeClass();
    auto source = sourceClass->shaderSourceCodeWithShaderName(name);
    if (source == nullptr) return false;
    setShaderSource(std::move(source));
    return compileLinkNewProgramObject();
}

bool NSOGLSLShaderProgramObject::initWithVertexShader(const std::string &vertexShader,
                                                      const std::string &fragmentShader) {
    prepareRecord();
    if (OpenGL::GLSLShaderProgram::CheckExtensions()) return false;
    setShaderSource(NSOGLShaderSourceCode::shaderSourceCodeWithVertexShader(vertexShader, fragmentShader));
    return compileLinkNewProgramObject();
}

// The object is returned even when compiling failed, so callers must check programID() and
// validProgramObject() themselves.
std::shared_ptr<NSOGLSLShaderProgramObject> NSOGLSLShaderProgramObject::shaderProgramObjectWithResourceName(
    const std::string &name, NSOGLShaderSourceCodeClassRef sourceClass) {
    auto object = std::make_shared<NSOGLSLShaderProgramObject>();
    object->initWithResourceName(name, sourceClass);
    return object;
}

std::shared_ptr<NSOGLSLShaderProgramObject> NSOGLSLShaderProgramObject::shaderProgramObjectWithResourceName(
    const std::string &name) {
    return shaderProgramObjectWithResourceName(name, NSOGLShaderSourceCode::sourceCodeClass());
}

std::shared_ptr<NSOGLSLShaderProgramObject> NSOGLSLShaderProgramObject::shaderProgramObjectWithVertexShader(
    const std::string &vertexShader, const std::string &fragmentShader) {
    auto object = std::make_shared<NSOGLSLShaderProgramObject>();
    object->initWithVertexShader(vertexShader, fragmentShader);
    return object;
}

// Links the stored source in the context current on the calling thread, which becomes the
// program's share context. The old record and context are swapped out under the mutex and deleted
// afterwards.
bool NSOGLSLShaderProgramObject::compileLinkNewProgramObject() {
    DiscardGLErrors();
    const auto source = shaderSource();
    {
        const std::lock_guard lock(mMutex);
        // Marked invalid before anything else, so other threads asking during the compile, or
        // after an early return, see an unusable program.
        mValidProgramObject = false;
    }
    CGLContextObj current = CGLGetCurrentContext();
    // Early returns keep the previous record and context but leave the object marked invalid.
    if (source == nullptr || current == nullptr) return false;
    // The source is marked unchanged before compiling, so a failed compile also counts as having
    // consumed the change.
    source->setCodeChanged(false);
    const char *vertex = source->vertexShaderCode();
    const char *fragment = source->fragmentShaderCode();
    // The new program replaces the previous one, which goes with the context it was made in.
    std::unique_ptr<OpenGL::GLSLShaderProgram> record(OpenGL::GLSLShaderProgram::Create());
    bool valid = false;
    if (vertex == nullptr || fragment == nullptr) {
        // A program without one of its shaders would draw something else than asked.
        _CoreMachDebugVerifyBody("-[NSOGLSLShaderProgramObject compileLinkNewProgramObject]",
                                 "NSOGLSLShaderProgramObject", __LINE__,
                                 vertex == nullptr ? " code : self.shaderSource.vertexShaderCode!=NULL"
                                                   : " code : self.shaderSource.fragmentShaderCode!=NULL");
    } else {
        // All three must hold: a successful link, a nonzero program name, and the record's own
        // cached validity check.
        valid = record->CompileLinkProgram(vertex, fragment) && record->GetProgramObject() != 0 &&
                record->HasValidProgramObjectCached();
    }
    DiscardGLErrors();
    // Retained here so the context outlives this call; after the swap this variable holds the
    // previous context paired with the previous record.
    auto previousContext = CFHolder<CGLContextObj>::retain(current);
    {
        const std::lock_guard lock(mMutex);
        std::swap(mShaderProgram, record);
        std::swap(mShareContext, previousContext);
        mValidProgramObject = valid;
    }
    // Runs after mMutex is released, so the CGL lock taken for the deletion is never acquired
    // while this object's mutex is held.
    DisposeRecord(std::move(record), std::move(previousContext));
    return valid;
}

std::shared_ptr<protocol_NSOGLShaderSourceCode> NSOGLSLShaderProgramObject::shaderSource() const {
    const std::lock_guard lock(mMutex);
    return mShaderSource;
}

void NSOGLSLShaderProgramObject::setShaderSource(std::shared_ptr<protocol_NSOGLShaderSourceCode> source) {
    const std::lock_guard lock(mMutex);
    mShaderSource = std::move(source);
}

GLhandleARB NSOGLSLShaderProgramObject::programID() const {
    const std::lock_guard lock(mMutex);
    return mShaderProgram != nullptr ? mShaderProgram->GetProgramObject() : 0;
}

bool NSOGLSLShaderProgramObject::validProgramObject() const {
    const std::lock_guard lock(mMutex);
    return mValidProgramObject;
}

void NSOGLSLShaderProgramObject::setValidProgramObject(bool valid) {
    const std::lock_guard lock(mMutex);
    mValidProgramObject = valid;
}

// Logs only when the program is unusable: first that it is invalid, then either that no record
// exists or what the record's verbose validation reports. The answer is always false on that path.
bool NSOGLSLShaderProgramObject::validProgramObjectVerbose() const {
    static constexpr char kFunction[] = "-[NSOGLSLShaderProgramObject validProgramObjectVerbose]";
    static constexpr char kFile[] = "NSOGLSLShaderProgramObject";
    const std::lock_guard lock(mMutex);
    if (mValidProgramObject) return true;
    // The first report says that the object is unusable, the second why, so that a log
    // reader can tell a missing record from a program that failed to link.
    _CoreMachDebugVerifyBody(kFunction, kFile, __LINE__, " code : validProgramObject");
    if (!_CoreMachDebugVerifyCheck(mShaderProgram != nullptr, kFunction, kFile, __LINE__,
                                   " code : __shaderProgram!=NULL"))
        return false;
    _CoreMachDebugVerifyCheck(mShaderProgram->ValidateVerbose(), kFunction, kFile, __LINE__,
                              " code : __shaderProgram->ValidateVerbose()");
    return false;
}

// -1 matches OpenGL's value for an unknown uniform, so callers can treat a missing record or null
// name like a name the program lacks.
GLint NSOGLSLShaderProgramObject::uniformLocation(const char *name) const {
    const std::lock_guard lock(mMutex);
    if (mShaderProgram == nullptr || name == nullptr) return -1;
    return mShaderProgram->UniformLocation(name);
}

// ---- NSOGLSLShaderProgram ------------------------------------------------------------------

NSOGLSLShaderProgram::NSOGLSLShaderProgram() : mShaderLock(std::make_shared<NSOGLRecursiveLock>()) {}

// Cleared so that a delegate or setter racing with destruction sees the program as disabled.
NSOGLSLShaderProgram::~NSOGLSLShaderProgram() { mShaderEnabled.store(false); }

void NSOGLSLShaderProgram::initWithResourceName(const std::string &name, NSOGLShaderSourceCodeClassRef sourceClass) {
    initWithResourceName(name, NSOGLSLShaderProgramObject::shaderProgramObjectWithResourceName(name, sourceClass));
}

void NSOGLSLShaderProgram::initWithResourceName(const std::string &name) {
    initWithResourceName(name, defaultSourceCodeClass());
}

// Installs an object as is, valid or not; the enabled flag is reset because the new program has
// not been made current.
void NSOGLSLShaderProgram::initWithResourceName(const std::string &name,
                                                std::shared_ptr<NSOGLSLShaderProgramObject> object) {
    const std::lock_guard lock(mMutex);
    mShaderProgramName = name;
    mShaderProgramObject = std::move(object);
    mShaderEnabled.store(false);
}

// Goes through the shared cache: compiled once per name on the root sharing context, null when
// that compile failed.
std::shared_ptr<NSOGLSLShaderProgram> NSOGLSLShaderProgram::shaderProgramWithResourceName(const std::string &name) {
    return sharedProgramCache()->shaderProgramWithName(name);
}

// Compiles a private object in the calling thread's current context, bypassing the cache; the
// wrapper is discarded unless the result can be enabled.
std::shared_ptr<NSOGLSLShaderProgram> NSOGLSLShaderProgram::shaderProgramWithResourceName(
    const std::string &name, NSOGLShaderSourceCodeClassRef sourceClass) {
    auto program = std::make_shared<NSOGLSLShaderProgram>();
    program->initWithResourceName(name, sourceClass);
    return program->shaderCanBeEnabled() ? program : nullptr;
}

// No validity check here; the cache calls this only after checking the object.
std::shared_ptr<NSOGLSLShaderProgram> NSOGLSLShaderProgram::shaderProgramWithResourceName(
    const std::string &name, std::shared_ptr<NSOGLSLShaderProgramObject> object) {
    auto program = std::make_shared<NSOGLSLShaderProgram>();
    program->initWithResourceName(name, std::move(object));
    return program;
}

// A function-local static is initialised once even with concurrent first calls.
NSOGLSLShaderProgramCache *NSOGLSLShaderProgram::sharedProgramCache() {
    // Never destroyed: its programs would be deleted after main returns.
    static NSOGLSLShaderProgramCache *const sCache = new NSOGLSLShaderProgramCache(defaultSourceCodeClass());
    return sCache;
}

NSOGLShaderSourceCodeClassRef NSOGLSLShaderProgram::defaultSourceCodeClass() {
    return NSOGLShaderSourceCode::sourceCodeClass();
}

// Needs an object, a nonzero program name and a successful link; enable() makes the program
// current only when this holds.
bool NSOGLSLShaderProgram::shaderCanBeEnabled() const {
    const auto object = shaderProgramObject();
    return object != nullptr && object->programID() != 0 && object->validProgramObject();
}

// Same checks as shaderCanBeEnabled, stopping at the first failure and logging which one failed.
bool NSOGLSLShaderProgram::shaderCanBeEnabledVerbose() const {
    static constexpr char kFunction[] = "-[NSOGLSLShaderProgram shaderCanBeEnabledVerbose]";
    static constexpr char kFile[] = "NSOGLSLShaderProgram";
    const auto object = shaderProgramObject();
    if (!_CoreMachDebugVerifyCheck(object != nullptr, kFunction, kFile, __LINE__,
                                   " code : self.shaderProgramObject!=nil"))
        return false;
    if (!_CoreMachDebugVerifyCheck(object->programID() != 0, kFunction, kFile, __LINE__,
                                   " code : self.shaderProgramObject.programID!=NULL"))
        return false;
    return _CoreMachDebugVerifyCheck(object->validProgramObjectVerbose(), kFunction, kFile, __LINE__,
                                     " code : self.shaderProgramObject.validProgramObjectVerbose");
}

// The lock is taken before anything is checked and stays held whether or not the program becomes
// current, so every enable() must be matched by exactly one disable() on the same thread.
void NSOGLSLShaderProgram::enable() {
    DiscardGLErrors();
    const auto lock = shaderLock();
    if (lock != nullptr) lock->lock();  // held until disable
    try {
        bool enabled = false;
        if (shaderCanBeEnabled()) {
            glUseProgramObjectARB(shaderProgramObject()->programID());
            // Enabled only when glUseProgramObjectARB raised no error; stale errors were discarded
            // first so an earlier call's error cannot count against this one.
            enabled = glGetError() == GL_NO_ERROR;
            DiscardGLErrors();
        }
        mShaderEnabled.store(enabled);
        if (enabled) {
            if (auto *delegate = mDelegate.load()) {
                delegate->shaderProgramEnabled(this, true);
                DiscardGLErrors();
            }
        }
    } catch (const NSException &exception) {
        CoreMachDebugLog("NSOGLSLShaderProgram::enable exception:%s", exception.reason().toUtf8().constData());
    }
}

// Unbinds whatever program is current, then releases the lock taken in enable() on every path,
// including an exception from the delegate. The delegate is told false even when enable() had
// failed.
void NSOGLSLShaderProgram::disable() {
    glUseProgramObjectARB(0);
    DiscardGLErrors();
    const auto lock = shaderLock();
    struct Unlock {
        NSOGLRecursiveLock *lock;
        ~Unlock() {
            if (lock != nullptr) lock->unlock();
        }
    } unlock{lock.get()};
    try {
        mShaderEnabled.store(false);
        if (auto *delegate = mDelegate.load()) {
            delegate->shaderProgramEnabled(this, false);
            DiscardGLErrors();
        }
    } catch (const NSException &exception) {
        CoreMachDebugLog("NSOGLSLShaderProgram::disable exception:%s", exception.reason().toUtf8().constData());
    }
}

std::string NSOGLSLShaderProgram::shaderProgramName() const {
    const std::lock_guard lock(mMutex);
    return mShaderProgramName;
}

void NSOGLSLShaderProgram::setShaderProgramName(const std::string &name) {
    const std::lock_guard lock(mMutex);
    mShaderProgramName = name;
}

std::shared_ptr<NSOGLSLShaderProgramObject> NSOGLSLShaderProgram::shaderProgramObject() const {
    const std::lock_guard lock(mMutex);
    return mShaderProgramObject;
}

void NSOGLSLShaderProgram::setShaderProgramObject(std::shared_ptr<NSOGLSLShaderProgramObject> object) {
    const std::lock_guard lock(mMutex);
    mShaderProgramObject = std::move(object);
}

std::shared_ptr<NSOGLRecursiveLock> NSOGLSLShaderProgram::shaderLock() const {
    const std::lock_guard lock(mMutex);
    return mShaderLock;
}

void NSOGLSLShaderProgram::setShaderLock(std::shared_ptr<NSOGLRecursiveLock> lock) {
    const std::lock_guard guard(mMutex);
    mShaderLock = std::move(lock);
}

GLint NSOGLSLShaderProgram::uniformLocation(const char *name) const {
    const auto object = shaderProgramObject();
    return object != nullptr ? object->uniformLocation(name) : -1;
}

// Outside an enable()/disable() pair every setter below returns silently, because uniforms apply
// to the program that is current.
GLint NSOGLSLShaderProgram::settableLocation(const char *name) const {
    if (!mShaderEnabled.load()) return -1;
    return uniformLocation(name);
}

void NSOGLSLShaderProgram::setUniformFloatValue(const char *name, float value) {
    const GLint location = settableLocation(name);
    if (location == -1) return;
    glUniform1fARB(location, value);
    DiscardGLErrors();
}

void NSOGLSLShaderProgram::setUniformUnsignedValue(const char *name, GLint value) {
    const GLint location = settableLocation(name);
    if (location == -1) return;
    glUniform1iARB(location, value);
    DiscardGLErrors();
}

// A sampler uniform takes the texture unit's index, e.g. 0 for GL_TEXTURE0 and 1 for GL_TEXTURE1.
void NSOGLSLShaderProgram::setTextureSampler(const char *name, GLint unitNumber) {
    setUniformUnsignedValue(name, unitNumber);
}

void NSOGLSLShaderProgram::setUniformSizeValue(const char *name, NSSize size) {
    const GLint location = settableLocation(name);
    if (location == -1) return;
    glUniform2fARB(location, static_cast<GLfloat>(size.width), static_cast<GLfloat>(size.height));
    DiscardGLErrors();
}

void NSOGLSLShaderProgram::setUniformVec2Value(const char *name, const float *vec2) {
    if (vec2 == nullptr) return;
    const GLint location = settableLocation(name);
    if (location == -1) return;
    glUniform2fARB(location, vec2[0], vec2[1]);
    DiscardGLErrors();
}

void NSOGLSLShaderProgram::setUniformVec3Value(const char *name, const float *vec3) {
    if (vec3 == nullptr) return;
    const GLint location = settableLocation(name);
    if (location == -1) return;
    glUniform3fARB(location, vec3[0], vec3[1], vec3[2]);
    DiscardGLErrors();
}

void NSOGLSLShaderProgram::setUniformVec4Value(const char *name, const float *vec4) {
    if (vec4 == nullptr) return;
    const GLint location = settableLocation(name);
    if (location == -1) return;
    glUniform4fARB(location, vec4[0], vec4[1], vec4[2], vec4[3]);
    DiscardGLErrors();
}

void NSOGLSLShaderProgram::setUniformRgbColorValue(const char *name, const float *rgb) { setUniformVec3Value(name, rgb); }

void NSOGLSLShaderProgram::setUniformRgbaColorValue(const char *name, const float *rgba) {
    setUniformVec4Value(name, rgba);
}

void NSOGLSLShaderProgram::setUniformMatrix2Value(const char *name, const float *matrix2) {
    if (matrix2 == nullptr) return;
    const GLint location = settableLocation(name);
    if (location == -1) return;
    glUniformMatrix2fvARB(location, 1, GL_FALSE, matrix2);
    DiscardGLErrors();
}

void NSOGLSLShaderProgram::setUniformMatrix3Value(const char *name, const float *matrix3) {
    if (matrix3 == nullptr) return;
    const GLint location = settableLocation(name);
    if (location == -1) return;
    glUniformMatrix3fvARB(location, 1, GL_FALSE, matrix3);
    DiscardGLErrors();
}

void NSOGLSLShaderProgram::setUniformMatrix4Value(const char *name, const float *matrix4) {
    if (matrix4 == nullptr) return;
    const GLint location = settableLocation(name);
    if (location == -1) return;
    glUniformMatrix4fvARB(location, 1, GL_FALSE, matrix4);
    DiscardGLErrors();
}

// An invalid color sends opaque white. Valid colors are converted to RGB first, so an HSV red
// arrives as (1, 0, 0, 1); without alpha only the first three components are sent.
void NSOGLSLShaderProgram::setUniformColorValue(const char *name, const QColor *color, bool withAlpha) {
    if (color == nullptr) return;
    float rgba[4] = {1, 1, 1, 1};
    if (color->isValid()) color->toRgb().getRgbF(&rgba[0], &rgba[1], &rgba[2], &rgba[3]);
    if (withAlpha) {
        setUniformVec4Value(name, rgba);
    } else {
        setUniformVec3Value(name, rgba);
    }
}

// Four components are taken as RGBA; two as gray and alpha, so (0.5, 0.8) becomes (0.5, 0.5, 0.5,
// 0.8). Any other count, or no components, sends opaque white; alpha is always sent.
void NSOGLSLShaderProgram::setUniformCgColorValue(const char *name, CGColorRef color) {
    if (color == nullptr) return;
    float rgba[4] = {1, 1, 1, 1};
    const CGFloat *components = CGColorGetComponents(color);
    const size_t count = CGColorGetNumberOfComponents(color);
    if (components != nullptr && count == 4) {
        for (size_t i = 0; i < 4; ++i) rgba[i] = static_cast<float>(components[i]);
    } else if (components != nullptr && count == 2) {
        rgba[0] = rgba[1] = rgba[2] = static_cast<float>(components[0]);
        rgba[3] = static_cast<float>(components[1]);
    }
    setUniformVec4Value(name, rgba);
}

// ---- NSOGLSLShaderProgramCache -------------------------------------------------------------

NSOGLSLShaderProgramCache::NSOGLSLShaderProgramCache(NSOGLShaderSourceCodeClassRef sourceCodeClass)
    : mSourceCodeClass(sourceCodeClass != nullptr ? sourceCodeClass : NSOGLShaderSourceCode::sourceCodeClass()) {}

NSOGLSLShaderProgramCache::~NSOGLSLShaderProgramCache() = default;

std::shared_ptr<NSOGLSLShaderProgramCache> NSOGLSLShaderProgramCache::shaderCacheWithSourceCodeClass(
    NSOGLShaderSourceCodeClassRef sourceCodeClass) {
    return std::make_shared<NSOGLSLShaderProgramCache>(sourceCodeClass);
}

// Returns the object for the name, compiling it on first request. Failed compiles are stored too,
// so a name that failed once is not retried for the life of the cache.
std::shared_ptr<NSOGLSLShaderProgramObject> NSOGLSLShaderProgramCache::shaderProgramObjectWithName(
    const std::string &name) {
    {
        // Fast path: a known name is answered under the cache's mutex alone, without taking any
        // CGL lock.
        const std::lock_guard lock(mMutex);
        const auto found = mMap.find(name);
        if (found != mMap.end()) return found->second;
    }
    // The CGL lock comes first, the cache's own lock inside it; a lookup that lost the race
    // to the lock finds the winner's object.
    const auto root = NSOGLSharingContext::rootSharingContext();
    const OpenGL::CGLContextStateLock scope(root.get());
    const std::lock_guard lock(mMutex);
    const auto found = mMap.find(name);
    if (found != mMap.end()) return found->second;
    DiscardGLErrors();
    auto object = std::make_shared<NSOGLSLShaderProgramObject>();
    // Without a root sharing context the object is stored uncompiled, with programID 0 and
    // invalid, and that is what every later lookup of the name gets.
    if (root != nullptr) object->initWithResourceName(name, mSourceCodeClass);
    // Counts stored names, including failed and uncompiled ones, so it equals the size of the map.
    ++mCompiledProgramCount;
    mMap.emplace(name, object);
    return object;
}

// Each call builds a new wrapper around the shared object, so wrappers share the program but not
// their enabled flag, lock or delegate.
std::shared_ptr<NSOGLSLShaderProgram> NSOGLSLShaderProgramCache::shaderProgramWithName(const std::string &name) {
    auto object = shaderProgramObjectWithName(name);
    if (object == nullptr || object->programID() == 0 || !object->validProgramObject()) return nullptr;
    return NSOGLSLShaderProgram::shaderProgramWithResourceName(name, std::move(object));
}

// The delegate goes on the new wrapper only; other wrappers of the same name keep theirs.
std::shared_ptr<NSOGLSLShaderProgram> NSOGLSLShaderProgramCache::shaderProgramWithName(
    const std::string &name, protocol_NSOGLSLShaderProgramDelegate *delegate) {
    auto program = shaderProgramWithName(name);
    if (program != nullptr) program->setDelegate(delegate);
    return program;
}

// A copy taken under the mutex, so callers can iterate it while other threads add names.
std::map<std::string, std::shared_ptr<NSOGLSLShaderProgramObject>>
NSOGLSLShaderProgramCache::map_shaderName_to_shaderProgramObject() const {
    const std::lock_guard lock(mMutex);
    return mMap;
}

unsigned NSOGLSLShaderProgramCache::compiledProgramCount() const {
    const std::lock_guard lock(mMutex);
    return mCompiledProgramCount;
}
