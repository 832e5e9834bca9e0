/*
 * Validates and wraps translated kernels. kernelsWithString turns kernel-language text into
 * CIKernel objects through CITranslateKernels. Each kernel gets a process-unique identity from an
 * atomic counter, and a flag computed once by scanning its GLSL for how it samples. apply checks
 * the argument count and each argument's kind against the parameters, and records any failure in a
 * thread-local string that lastApplyError reads. On success apply packs the kernel, arguments and
 * ROI into a CIKernelApplication, which becomes an image over the chosen domain; this needs the
 * kernel to be owned by a shared_ptr.
 */
#include <CoreImage/CIKernel.h>

#include <atomic>
#include <cmath>
#include <iterator>
#include <map>
#include <regex>

namespace {

// Starts at 1 and only grows through a relaxed fetch_add. Only uniqueness matters, not ordering
// with other memory, so each constructed kernel gets a distinct value.
std::atomic<uint64_t> gNextKernelIdentity{1};

std::string &LastApplyError() {
    // thread_local, so concurrent applies on different threads each keep their own message, and
    // the returned reference stays valid for the life of the thread.
    thread_local std::string error;
    return error;
}

// Mismatch calls this only for the vector kinds, so the default 0 is never compared there.
size_t VectorSize(CoreImage::CIKernelParameterKind kind) {
    switch (kind) {
    case CoreImage::CIKernelParameterKind::Vec2: return 2;
    case CoreImage::CIKernelParameterKind::Vec3: return 3;
    case CoreImage::CIKernelParameterKind::Vec4: return 4;
    default: return 0;
    }
}

// Why the argument does not fit the parameter, or "".
std::string Mismatch(const CoreImage::CIKernelParameter &parameter, const CIKernelArgument &argument) {
    using Kind = CoreImage::CIKernelParameterKind;
    const std::string what = "parameter '" + parameter.name + "'";
    switch (parameter.kind) {
    case Kind::Sampler:
    case Kind::TableSampler:
        return std::holds_alternative<CISampler>(argument) ? "" : what + " takes a sampler";
    case Kind::Float:
        if (!std::holds_alternative<double>(argument)) return what + " takes a number";
        // Rejects NaN and infinities, so an argument of 1.0/0.0 fails with "takes a finite
        // number".
        return std::isfinite(std::get<double>(argument)) ? "" : what + " takes a finite number";
    case Kind::Vec2:
    case Kind::Vec3:
    case Kind::Vec4: {
        const CIVector *v = std::get_if<CIVector>(&argument);
        // A Vec3 parameter given a 4-component CIVector fails here with "takes a vector of 3", and
        // so does any argument that is not a vector.
        if (!v || v->count() != VectorSize(parameter.kind))
            return what + " takes a vector of " + std::to_string(VectorSize(parameter.kind));
        for (size_t i = 0; i < v->count(); ++i)
            if (!std::isfinite(v->valueAtIndex(i))) return what + " takes finite numbers";
        return "";
    }
    case Kind::Color:
        return std::holds_alternative<CIColor>(argument) ? "" : what + " takes a colour";
    }
    // Reached only for an enum value outside the listed cases, since each listed case returns.
    return what + " has an unknown kind";
}

} // namespace

// Whether every read of the kernel's own text (after the prelude) is sample(s, c) where c is
// samplerCoord(s), or a vec2 set once to it, maybe moved by vec2 of whole numbers: the point
// under the destination pixel or whole pixels away from it. Anything else (a computed point, a
// helper taking a sampler, a variable set twice) counts as a read between texels.
static bool ReadsOnlyWholePixelsAway(const std::string &shader) {
    // A shader without the marker is treated as reading between texels.
    const size_t text = shader.find("#line 0\n");  // the kernel text follows the prelude
    if (text == std::string::npos) return false;
    const std::string kernel = shader.substr(text);
    // Counts every match of a pattern in the kernel text, which is used to prove a name is
    // declared and assigned exactly once.
    const auto count = [&kernel](const std::regex &pattern) {
        return std::distance(std::sregex_iterator(kernel.begin(), kernel.end(), pattern), std::sregex_iterator());
    };
    // The variables that stand for samplerCoord(s) all along: declared once, assigned once.
    std::map<std::string, std::string> fixed;
    static const std::regex declaration(
        R"(\bvec2\s+([A-Za-z_]\w*)\s*=\s*samplerCoord\s*\(\s*([A-Za-z_]\w*)\s*\)\s*;)");
    for (auto it = std::sregex_iterator(kernel.begin(), kernel.end(), declaration); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        const std::regex declared(R"(\b(float|int|bool|[bi]?vec[234]|mat[234])\s+)" + name + R"(\b)");
        const std::regex assigned(R"(\b)" + name + R"(\s*(\.\s*\w+\s*)?[-+*/]?=(?!=))");
        const std::regex stepped(R"((\+\+|--)\s*)" + name + R"(\b|\b)" + name + R"(\s*(\.\s*\w+\s*)?(\+\+|--))");
        // For example, "vec2 p = samplerCoord(src); p.x += 1.0;" gives two assignments, so p is
        // dropped. The declaration's own "=" counts as one assignment and "==" does not. A kept
        // name maps to the sampler it was taken from.
        if (count(declared) == 1 && count(assigned) == 1 && count(stepped) == 0) fixed[name] = (*it)[2];
    }
    static const std::regex read(R"(\bsample\s*\()");
    // Accepts a bare name or samplerCoord(name), optionally plus or minus vec2 of integer literals
    // such as 1, -2 or 3.00. "c + vec2(0.5, 0.0)" fails because 0.5 has non-zero decimals.
    static const std::regex wholeMove(
        R"(^\s*([A-Za-z_]\w*(\s*\(\s*([A-Za-z_]\w*)\s*\))?)\s*()"
        R"([-+]\s*vec2\s*\(\s*[-+]?\d+(\.0*)?\s*(,\s*[-+]?\d+(\.0*)?\s*)?\)\s*)?$)");
    static const std::regex samplerCall(R"(^samplerCoord\s*\(\s*([A-Za-z_]\w*)\s*\)$)");
    for (auto it = std::sregex_iterator(kernel.begin(), kernel.end(), read); it != std::sregex_iterator(); ++it) {
        // The two arguments, up to the call's closing parenthesis.
        size_t at = size_t(it->position() + it->length()), comma = std::string::npos;
        int depth = 0;
        // Tracks nesting: the first top-level comma splits the arguments and the ")" at depth 0
        // closes the call. So "sample(s, f(a, b))" splits only at the first comma.
        for (; at < kernel.size(); ++at) {
            const char c = kernel[at];
            if (c == '(') ++depth;
            else if (c == ')' && depth-- == 0) break;
            else if (c == ',' && depth == 0 && comma == std::string::npos) comma = at;
        }
        // An unclosed call or a read with one argument fails the whole test.
        if (at >= kernel.size() || comma == std::string::npos) return false;
        static const std::regex identifier(R"(^\s*([A-Za-z_]\w*)\s*$)");
        std::smatch samplerName, point;
        const std::string first = kernel.substr(size_t(it->position() + it->length()), comma - size_t(it->position() + it->length()));
        const std::string second = kernel.substr(comma + 1, at - comma - 1);
        if (!std::regex_match(first, samplerName, identifier) || !std::regex_match(second, point, wholeMove)) return false;
        const std::string base = point[1];
        std::smatch call;
        // A direct samplerCoord(x) must name the sampler being read. Otherwise the base must be a
        // fixed variable bound to that same sampler, so reading sampler a at b's coordinate fails.
        if (std::regex_match(base, call, samplerCall)) {
            if (call[1] != samplerName[1]) return false;
        } else {
            const auto found = fixed.find(base);
            if (found == fixed.end() || found->second != samplerName[1]) return false;
        }
    }
    // Also reached when the kernel text has no sample call at all.
    return true;
}

// Members initialise in declaration order, so m_source is already moved in when the scan reads its
// fragment shader.
CIKernel::CIKernel(CoreImage::CIKernelSource source)
    : m_source(std::move(source)), m_identity(gNextKernelIdentity.fetch_add(1, std::memory_order_relaxed)),
      m_readsOnlyWholePixelsAway(ReadsOnlyWholePixelsAway(m_source.fragmentShader)) {}

std::vector<CIKernelRef> CIKernel::kernelsWithString(std::string_view text, CoreImage::CIKernelError *error) {
    CoreImage::CIKernelTranslation translation = CoreImage::CITranslateKernels(text);
    std::vector<CIKernelRef> kernels;
    if (translation.error) {
        if (error) *error = *translation.error;
        return kernels;
    }
    for (CoreImage::CIKernelSource &source : translation.kernels)
        kernels.push_back(std::make_shared<const CIKernel>(std::move(source)));
    // Reset so a caller reusing one error object does not see an earlier failure.
    if (error) *error = {};
    return kernels;
}

const std::string &CIKernel::lastApplyError() { return LastApplyError(); }

CIImageRef CIKernel::apply(std::vector<CIKernelArgument> arguments, CIApplyOptions options) const {
    std::string &error = LastApplyError();
    if (arguments.size() != m_source.parameters.size()) {
        error = "kernel '" + name() + "' takes " + std::to_string(m_source.parameters.size()) + " arguments, not " +
                std::to_string(arguments.size());
        return nullptr;
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        // The loop stops at the first mismatch, so only that argument is reported.
        error = Mismatch(m_source.parameters[i], arguments[i]);
        if (!error.empty()) {
            error = "kernel '" + name() + "': " + error;
            return nullptr;
        }
    }
    // Fails for a kernel not owned by a shared_ptr. The application holds a strong reference so
    // the kernel lives as long as the image.
    CIKernelRef self = weak_from_this().lock();
    if (!self) {
        error = "kernel '" + name() + "' was not made by kernelsWithString";
        return nullptr;
    }
    // Cleared only after every check passes, so lastApplyError reads empty after a success.
    error.clear();
    CGRect domain = CIRectInfinite;
    // An extent wins over a definition; with neither, the domain stays infinite.
    if (options.extent) domain = *options.extent;
    else if (options.definition) domain = *options.definition;
    auto application = std::make_shared<CIKernelApplication>();
    application->kernel = std::move(self);
    application->arguments = std::move(arguments);
    application->roi = std::move(options.roi);
    return CIImage::imageWithKernelApplication(std::move(application), domain);
}
