/*
 * Keeps share-group GL state between renders. A process-wide registry maps each share group to a
 * weakly held CIRenderCache, so forContext hands every context of a group the same live cache or
 * makes a new one. Programs are compiled, linked and stored per current context and per kernel
 * identity, and failures are remembered so they are not retried. Textures come from a size-keyed
 * free pool shared by the group, and the sampler objects are made alongside the first new texture.
 * addUser and removeUser count Core Image contexts per GL context so the last one can delete that
 * context's programs. The destructor deletes what remains with each owning context made current in
 * turn.
 */
#include <CoreImage/CIRenderCache.h>

#include <algorithm>
#include <cstdio>

namespace CoreImage {

namespace {

// weak_ptr values let a cache die when its last holder drops it. An expired entry is replaced by
// the next forContext or erased by the dying cache's destructor.
struct Registry {
    std::mutex mutex;
    std::map<uint64_t, std::weak_ptr<CIRenderCache>> caches;
};

Registry &TheRegistry() {
    // Never deleted, so it stays usable by cache destructors that run during process exit.
    static Registry *registry = new Registry;  // lives to the end of the process
    return *registry;
}

// The share group pointer is the registry key; a value of 0 makes forContext return null.
uint64_t GroupOf(CGLContextObj context) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(CGLGetShareGroup(context)));
}

// Passes vertex positions through unchanged; the same source is compiled for every program.
const char *kVertexShader = "#version 120\nvoid main() { gl_Position = gl_Vertex; }\n";

// Compiles one shader; 0 and the log on failure.
GLuint Compile(GLenum type, const std::string &source, std::string *log) {
    const GLuint shader = glCreateShader(type);
    const char *text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one byte, so data() is writable when the log length is 0. The c_str() copy below
    // trims at the first NUL.
    std::string text_(size_t(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, text_.data());
    *log = text_.c_str();
    glDeleteShader(shader);
    return 0;
}

// The kernel's compile log in its own lines: "line N: message" for each message that names
// one, else the log as it is.
std::string KernelError(const CIKernel &kernel, const std::string &log) {
    std::string out;
    for (const CIKernelError &e : CIKernelLogLines(log)) {
        if (!out.empty()) out += "; ";
        out += "line " + std::to_string(e.line) + ": " + e.message;
    }
    if (out.empty()) out = log;
    return "kernel '" + kernel.name() + "' does not compile: " + out;
}

} // namespace

std::shared_ptr<CIRenderCache> CIRenderCache::forContext(CGLContextObj context) {
    const uint64_t group = GroupOf(context);
    if (group == 0) return nullptr;
    Registry &registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // operator[] inserts an empty weak_ptr for a new group, whose lock() is null. So both a
    // missing and an expired entry fall through to making a cache.
    if (auto cache = registry.caches[group].lock()) return cache;
    // Uses new rather than make_shared because the constructor is private.
    std::shared_ptr<CIRenderCache> cache(new CIRenderCache(context, group));
    registry.caches[group] = cache;
    return cache;
}

CIRenderCache::CIRenderCache(CGLContextObj context, uint64_t group)
    : m_context(CGLRetainContext(context)), m_group(group) {}

CIRenderCache::~CIRenderCache() {
    {
        Registry &registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        auto it = registry.caches.find(m_group);
        // Erases only an expired entry, because forContext may already have stored a newer cache
        // under the same group while this one was dying.
        if (it != registry.caches.end() && it->second.expired()) registry.caches.erase(it);
    }
    CGLContextObj previous = CGLGetCurrentContext();
    // The thread's current context is retained here and restored after the deletions, so
    // destroying the cache leaves the caller's binding as it was.
    if (previous) CGLRetainContext(previous);
    // Each context deletes its own programs (see the header), before the cache lets it go.
    for (auto &[context, programs] : m_programs) {
        // Programs are deleted only on their own context; a context that cannot be made current is
        // skipped.
        if (CGLSetCurrentContext(context) == kCGLNoError)
            for (auto &[identity, program] : programs)
                if (program.program) glDeleteProgram(program.program);
    }
    // Textures and samplers serve the whole group, so they are deleted on m_context.
    if (CGLSetCurrentContext(m_context) == kCGLNoError) {
        if (!m_allTextures.empty()) glDeleteTextures(GLsizei(m_allTextures.size()), m_allTextures.data());
        if (m_linear) glDeleteSamplers(1, &m_linear);
        if (m_nearest) glDeleteSamplers(1, &m_nearest);
    }
    CGLSetCurrentContext(previous);
    if (previous) CGLReleaseContext(previous);
    // These releases match the retains taken in program(); m_context's retain comes from the
    // constructor and is dropped last.
    for (auto &[context, programs] : m_programs)
        if (context != m_context) CGLReleaseContext(context);
    CGLReleaseContext(m_context);
}

void CIRenderCache::addUser(CGLContextObj context) {
    std::lock_guard lock(m_mutex);
    // One GL context may host several Core Image contexts, hence a count.
    ++m_users[context];
}

void CIRenderCache::removeUser(CGLContextObj context, bool current) {
    std::lock_guard lock(m_mutex);
    const auto user = m_users.find(context);
    // Returns while other Core Image contexts remain on this GL context; an unknown context is
    // ignored.
    if (user == m_users.end() || --user->second > 0) return;
    m_users.erase(user);
    const auto mine = m_programs.find(context);
    // With current false, the user entry is gone but the programs stay in m_programs until the
    // destructor.
    if (mine == m_programs.end() || !current) return;
    for (auto &[identity, program] : mine->second)
        if (program.program) glDeleteProgram(program.program);
    m_programs.erase(mine);
    // Drops the retain that program() took when it first stored this context.
    if (context != m_context) CGLReleaseContext(context);
}

const CIProgram &CIRenderCache::program(const CIKernel &kernel, bool *compiled) {
    *compiled = false;
    CGLContextObj context = CGLGetCurrentContext();
    auto mine = m_programs.find(context);
    if (mine == m_programs.end()) {
        mine = m_programs.emplace(context, std::map<uint64_t, CIProgram>()).first;
        // The first program on another context of the group retains it, so it outlives the
        // deletion of its programs.
        if (context != m_context) CGLRetainContext(context);
    }
    std::map<uint64_t, CIProgram> &programs = mine->second;
    auto found = programs.find(kernel.identity());
    // A cached entry is returned whether it holds a program or an error, so a failing kernel is
    // compiled once per context.
    if (found != programs.end()) return found->second;
    // The entry is inserted before compiling and filled in place. std::map references stay valid
    // across later insertions, so the returned reference survives further calls.
    CIProgram &entry = programs[kernel.identity()];
    *compiled = true;
    std::string log;
    const GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexShader, &log);
    // The fragment shader is compiled only if the vertex shader succeeded; both write into the
    // same log.
    const GLuint fragment = vertex ? Compile(GL_FRAGMENT_SHADER, kernel.fragmentShader(), &log) : 0;
    if (!vertex || !fragment) {
        entry.error = vertex ? KernelError(kernel, log) : "the vertex shader does not compile: " + log;
        // Only the vertex shader can exist here, since Compile deletes a failed shader itself.
        if (vertex) glDeleteShader(vertex);
        std::fprintf(stderr, "Core Image: %s\n", entry.error.c_str());
        return entry;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Attached shaders are only flagged for deletion here and live on until the program goes.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string text(size_t(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, length, nullptr, text.data());
        entry.error = "kernel '" + kernel.name() + "' does not link: " + std::string(text.c_str());
        std::fprintf(stderr, "Core Image: %s\n", entry.error.c_str());
        glDeleteProgram(program);
        return entry;
    }
    entry.program = program;
    entry.destOrigin = glGetUniformLocation(program, kCIKernelDestOriginUniform);
    GLint unit = 0;
    // entry.parameters keeps one slot per kernel parameter, in order. Units count up over samplers
    // only: for (float a, sampler s, sampler t), s gets unit 0, t gets unit 1, and a keeps -1.
    for (const CIKernelParameter &p : kernel.parameters()) {
        CIProgram::Parameter parameter;
        parameter.value = glGetUniformLocation(program, p.valueUniform().c_str());
        if (p.isSampler()) {
            parameter.transform = glGetUniformLocation(program, p.transformUniform().c_str());
            parameter.extent = glGetUniformLocation(program, p.extentUniform().c_str());
            parameter.unit = unit++;
        }
        entry.parameters.push_back(parameter);
    }
    // The sampler uniforms name their units once and for all.
    GLint previous = 0;
    // The program is bound briefly to set the units, then the previous program is restored.
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    for (const CIProgram::Parameter &parameter : entry.parameters)
        if (parameter.unit >= 0 && parameter.value >= 0) glUniform1i(parameter.value, parameter.unit);
    glUseProgram(GLuint(previous));
    return entry;
}

GLuint CIRenderCache::acquireTexture(GLsizei width, GLsizei height, bool *allocated) {
    *allocated = false;
    // A multimap, so several free textures of one size can wait; any one of them is taken.
    auto it = m_free.find({width, height});
    if (it != m_free.end()) {
        const GLuint texture = it->second;
        m_free.erase(it);
        return texture;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    GLint previous = 0;
    // The rectangle binding is saved and restored around setup, so the caller's bound texture is
    // unchanged.
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &previous);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    // The null pointer allocates storage without data; contents are undefined until drawn into.
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_RECTANGLE, GLuint(previous));
    // Recorded so the destructor deletes every texture made, whether pooled or handed out.
    m_allTextures.push_back(texture);
    *allocated = true;
    // Samplers are made with the first new texture, so linearSampler() and nearestSampler() return
    // 0 until one has been allocated.
    if (!m_linear) {
        glGenSamplers(1, &m_linear);
        glGenSamplers(1, &m_nearest);
        for (GLuint sampler : {m_linear, m_nearest}) {
            const GLint filter = sampler == m_linear ? GL_LINEAR : GL_NEAREST;
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, filter);
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter);
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
    }
    return texture;
}

void CIRenderCache::releaseTexture(GLuint texture, GLsizei width, GLsizei height) {
    // A pool kept small: renders of ever new sizes do not pile textures up.
    constexpr size_t kMaxFree = 32;
    // With 32 textures already pooled, a returned one is deleted and removed from m_allTextures
    // instead of pooled.
    if (m_free.size() >= kMaxFree) {
        glDeleteTextures(1, &texture);
        m_allTextures.erase(std::find(m_allTextures.begin(), m_allTextures.end(), texture));
        return;
    }
    m_free.emplace(std::make_pair(width, height), texture);
}

} // namespace CoreImage
