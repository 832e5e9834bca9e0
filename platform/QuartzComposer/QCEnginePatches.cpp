// The engine's image and drawing patches: splitters, the video input, image filters and
// kernels, and the clear and billboard consumers.
#include <QuartzComposer/QCPatch.h>

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFData.h>
#include <CoreImage/CIFilter.h>
#include <CoreImage/CIKernel.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace {

// ---- QCSplitter: one value passed through, typed by "portClass".

bool PortTypeOfClass(const std::string &portClass, QCPortType *type) {
    // The table is built once, on the first call, and maps each splitter "portClass" name the
    // engine accepts to its port type; any other name is refused.
    static const std::map<std::string, QCPortType> types = {
        {"QCGLImagePort", QCPortType::Image},     {"QCNumberPort", QCPortType::Number},
        {"QCBooleanPort", QCPortType::Boolean},   {"QCIndexPort", QCPortType::Index},
        {"QCStringPort", QCPortType::String},     {"QCColorPort", QCPortType::Color},
        {"QCStructurePort", QCPortType::Structure},
    };
    auto it = types.find(portClass);
    // On an unknown class `*type` is not written, so a caller may read it only after a true
    // result; the splitter factory turns false into an error instead.
    if (it == types.end()) return false;
    *type = it->second;
    return true;
}

// A pass-through patch with one input and one output, both of the type the factory read from
// "portClass"; the output is the input unchanged.
class Splitter : public QCPatch {
public:
    explicit Splitter(QCPortType type) {
        addInputPort("input", type, DefaultOf(type));
        addOutputPort("output", type);
    }
    // The output is a function of the input alone, so time passing by itself never changes it.
    bool readsTime() const override { return false; }
    bool execute(QCPatchContext &c) override {
        c.setOutput("output", c.input("input"));
        return true;
    }
    // Number and Index ports both start at 0.0, since Index values are carried as numbers (the
    // billboard reads its blending index with numberValue). Image, Structure and any other type
    // get a default-constructed value.
    static QCValue DefaultOf(QCPortType type) {
        switch (type) {
        case QCPortType::Number:
        case QCPortType::Index: return QCValue(0.0);
        case QCPortType::Boolean: return QCValue(false);
        case QCPortType::String: return QCValue(std::string());
        case QCPortType::Color: return QCValue(CIColor::colorWithRed(0, 0, 0, 1));
        default: return {};
        }
    }
};

// ---- QCVideoInput: the test image, for a composition played without rewriting.

CIImageRef TestImage() {
    // The function-local static runs the lambda once, on the first call, and every later call and
    // every VideoInput gets that same image.
    static const CIImageRef image = [] {
        constexpr int w = 640, h = 480;
        // Four bytes per pixel: 640 × 480 × 4 = 1,228,800 bytes.
        std::vector<UInt8> bytes(size_t(w) * h * 4);
        // Colour bars over the top two thirds, a grey ramp below (premultiplied BGRA, opaque).
        static const UInt8 bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                         {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                UInt8 *p = &bytes[(size_t(y) * w + size_t(x)) * 4];
                UInt8 r, g, b;
                // h * 2 / 3 is 320, so rows 0 to 319 take the bars and rows 320 to 479 take the
                // ramp.
                if (y < h * 2 / 3) {
                    // x * 8 / w picks one of eight bars, each 80 pixels wide: x = 80 gives bar 1,
                    // and x = 639 gives 5112 / 640 = 7, the last bar, so the index never reaches
                    // 8.
                    const UInt8 *bar = bars[x * 8 / w];
                    r = bar[0], g = bar[1], b = bar[2];
                } else {
                    // The ramp runs from 0 at x = 0 to 255 at x = 639; the middle, x = 320, gives
                    // 81600 / 639 = 127.
                    r = g = b = UInt8(x * 255 / (w - 1));
                }
                // Bytes are stored blue, green, red, alpha to match kCIFormatBGRA8. Alpha is
                // always 255, so the colours are already premultiplied.
                p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
            }
        CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
        // The row stride is w * 4 = 2560 bytes, with no padding between rows.
        CIImageRef made = CIImage::imageWithBitmapData(data, size_t(w) * 4, CGSizeMake(w, h), kCIFormatBGRA8);
        CFRelease(data);
        return made;
    }();
    return image;
}

// Has no inputs; every execute sets the same shared test image as its only output.
class VideoInput : public QCPatch {
public:
    VideoInput() { addOutputPort("outputImage", QCPortType::Image); }
    // The engine's own video input is a fixed picture.
    bool readsTime() const override { return false; }
    bool execute(QCPatchContext &c) override {
        c.setOutput("outputImage", TestImage());
        return true;
    }
};

// ---- QCImageFilter: a registered Core Image filter; its inputs are the ports.

QCPortType PortTypeOfInput(const CIInputAttributes &a) {
    // Class names are tested first, so Boolean is chosen only for an input whose class is none of
    // these. Anything left over, such as a plain number, becomes a Number port.
    if (a.className == "CIImage") return QCPortType::Image;
    if (a.className == "CIColor") return QCPortType::Color;
    if (a.className == "CIVector" || a.className == "NSAffineTransform") return QCPortType::Structure;
    if (a.className == "NSString") return QCPortType::String;
    if (a.type == kCIAttributeTypeBoolean) return QCPortType::Boolean;
    return QCPortType::Number;
}

// Turns a filter's default into a port value. A vector becomes a structure of its components, and
// a transform becomes six numbers in the a, b, c, d, tx, ty order that execute reads back. Any
// other kind, such as an image, becomes an empty value.
QCValue PortValueOf(const CIFilterValue &value) {
    if (const double *n = std::get_if<double>(&value)) return QCValue(*n);
    if (const CIColor *c = std::get_if<CIColor>(&value)) return QCValue(*c);
    if (const std::string *s = std::get_if<std::string>(&value)) return QCValue(*s);
    if (const CIVector *v = std::get_if<CIVector>(&value)) {
        QCStructure s;
        for (size_t i = 0; i < v->count(); ++i) s.push_back(QCValue(double(v->valueAtIndex(i))));
        return QCValue(std::move(s));
    }
    if (const CGAffineTransform *t = std::get_if<CGAffineTransform>(&value))
        return QCValue(QCStructure{t->a, t->b, t->c, t->d, t->tx, t->ty});
    return {};
}

// The numbers of a structure (at most `count`).
std::vector<double> NumbersOf(const QCValue &value, size_t count) {
    std::vector<double> numbers;
    for (const QCValue &v : value.structureValue()) {
        // The test comes before the push, so at most `count` numbers are kept: a six-number
        // structure with count 4 yields its first four, and a shorter structure yields all it has.
        if (numbers.size() == count) break;
        numbers.push_back(v.numberValue());
    }
    return numbers;
}

// Wraps one filter instance that is kept for the patch's life. The constructor makes one port per
// custom attribute. Each execute writes every port's value into the filter, then takes its output
// image.
class ImageFilter : public QCPatch {
public:
    ImageFilter(CIFilterRef filter) : m_filter(std::move(filter)) {
        for (const CIInputAttributes &a : m_filter->customAttributes()) {
            const QCPortType type = PortTypeOfInput(a);
            // The attribute's class name is kept so that execute converts each value to what the
            // filter expects, which is finer than the port type: CIVector and NSAffineTransform
            // share Structure.
            m_inputs.push_back({a.key, a.className, type});
            addInputPort(a.key, type, PortValueOf(a.defaultValue));
        }
        addOutputPort("outputImage", QCPortType::Image);
        // Core Image's own filters are functions of their inputs; a filter a plug-in adds may
        // read anything (the image unit reads frames of another process).
        if (const std::optional<CIFilterClassAttributes> attributes = CIFilter::classAttributesForName(m_filter->name())) {
            const std::vector<std::string> &categories = attributes->categories;
            // True unless the filter's categories include the built-in one, so any filter a
            // plug-in adds is treated as able to change over time.
            m_readsTime = std::find(categories.begin(), categories.end(), kCICategoryBuiltIn) == categories.end();
        }
    }
    bool readsTime() const override { return m_readsTime; }
    bool execute(QCPatchContext &c) override {
        for (const Input &input : m_inputs) {
            const QCValue &v = c.input(input.key);
            // The branches test class names in the same order as PortTypeOfInput, so each port is
            // read back as the type it was made with.
            if (input.className == "CIImage") {
                m_filter->setValue(v.imageValue(), input.key);
            } else if (input.className == "CIColor") {
                m_filter->setValue(v.colorValue(), input.key);
            } else if (input.className == "CIVector") {
                const std::vector<double> n = NumbersOf(v, 4);
                CIVector vector;
                // The vector's size follows the structure: {3, 4} gives the two-component (3, 4).
                // Five or more numbers were already cut to four by NumbersOf.
                switch (n.size()) {
                case 0: break;
                case 1: vector = CIVector::vectorWithX(n[0]); break;
                case 2: vector = CIVector::vectorWithX(n[0], n[1]); break;
                case 3: vector = CIVector::vectorWithX(n[0], n[1], n[2]); break;
                default: vector = CIVector::vectorWithX(n[0], n[1], n[2], n[3]); break;
                }
                // An empty structure sets an empty filter value, not a zero vector.
                if (n.empty()) m_filter->setValue(CIFilterValue{}, input.key);
                else m_filter->setValue(vector, input.key);
            } else if (input.className == "NSAffineTransform") {
                const std::vector<double> n = NumbersOf(v, 6);
                // Only exactly six numbers set a transform. With fewer, nothing is set this frame,
                // and the filter keeps whatever value it held before.
                if (n.size() == 6) m_filter->setValue(CGAffineTransform{n[0], n[1], n[2], n[3], n[4], n[5]}, input.key);
            } else if (input.className == "NSString") {
                m_filter->setValue(v.stringValue(), input.key);
            } else {
                // Boolean and Number ports both reach the filter as numbers through numberValue.
                m_filter->setValue(v.numberValue(), input.key);
            }
        }
        // The output is read only after every input has been written for this frame.
        c.setOutput("outputImage", m_filter->outputImage());
        return true;
    }

private:
    struct Input {
        std::string key, className;
        QCPortType type;
    };
    CIFilterRef m_filter;
    std::vector<Input> m_inputs;
    // Stays true unless the constructor finds the filter's class attributes without the built-in
    // category.
    bool m_readsTime = true;
};

// ---- QCImageKernel: a kernel of the kernel language; one port per parameter.

class ImageKernel : public QCPatch {
public:
    // The output depends only on the kernel's arguments, which all come from ports.
    bool readsTime() const override { return false; }
    // Ports follow the kernel's parameters in declaration order. Samplers get Image ports with no
    // default, vectors get zero-filled structures of their size, and colours get opaque black.
    ImageKernel(CIKernelRef kernel, std::optional<CGRect> extent) : m_kernel(std::move(kernel)), m_extent(extent) {
        using Kind = CoreImage::CIKernelParameterKind;
        for (const CoreImage::CIKernelParameter &p : m_kernel->parameters()) {
            switch (p.kind) {
            case Kind::Sampler:
            case Kind::TableSampler: addInputPort(p.name, QCPortType::Image); break;
            case Kind::Float: addInputPort(p.name, QCPortType::Number, QCValue(0.0)); break;
            case Kind::Vec2: addInputPort(p.name, QCPortType::Structure, QCValue(QCStructure{0.0, 0.0})); break;
            case Kind::Vec3: addInputPort(p.name, QCPortType::Structure, QCValue(QCStructure{0.0, 0.0, 0.0})); break;
            case Kind::Vec4: addInputPort(p.name, QCPortType::Structure, QCValue(QCStructure{0.0, 0.0, 0.0, 0.0})); break;
            case Kind::Color: addInputPort(p.name, QCPortType::Color, QCValue(CIColor::colorWithRed(0, 0, 0, 1))); break;
            }
        }
        addOutputPort("outputImage", QCPortType::Image);
    }
    bool execute(QCPatchContext &c) override {
        using Kind = CoreImage::CIKernelParameterKind;
        std::vector<CIKernelArgument> arguments;
        // A fixed extent from the state takes precedence. Without one, the extent comes from the
        // first sampler that has an image.
        std::optional<CGRect> definition = m_extent;
        for (const CoreImage::CIKernelParameter &p : m_kernel->parameters()) {
            const QCValue &v = c.input(p.name);
            switch (p.kind) {
            case Kind::Sampler:
            case Kind::TableSampler: {
                CIImageRef image = v.imageValue();
                // Only the first non-null image sets the extent; later images do not widen it.
                if (!definition && image) definition = image->definition();
                // Table samplers read the nearest pixel, and other samplers interpolate linearly.
                arguments.push_back(CISampler(image, p.kind == Kind::TableSampler ? CISamplerFilterMode::Nearest
                                                                                    : CISamplerFilterMode::Linear));
                break;
            }
            case Kind::Float: arguments.push_back(v.numberValue()); break;
            case Kind::Vec2:
            case Kind::Vec3:
            case Kind::Vec4: {
                const size_t size = p.kind == Kind::Vec2 ? 2 : p.kind == Kind::Vec3 ? 3 : 4;
                // Short structures are padded with zeros, and non-finite numbers become 0. For
                // example, Vec3 from {1, NaN} becomes {1, NaN, 0} after the resize and then {1, 0,
                // 0}.
                std::vector<double> n = NumbersOf(v, size);
                n.resize(size, 0.0);
                for (double &x : n)
                    if (!std::isfinite(x)) x = 0;
                arguments.push_back(size == 2 ? CIVector::vectorWithX(n[0], n[1])
                                    : size == 3 ? CIVector::vectorWithX(n[0], n[1], n[2])
                                                : CIVector::vectorWithX(n[0], n[1], n[2], n[3]));
                break;
            }
            // Opaque black is passed as the fallback when the input gives no colour.
            case Kind::Color: arguments.push_back(v.colorValue(CIColor::colorWithRed(0, 0, 0, 1))); break;
            }
        }
        // Reached when there is no fixed extent and no sampler was given an image.
        if (!definition) {
            // A kernel over no image draws nothing.
            c.setOutput("outputImage", CIImage::emptyImage());
            return true;
        }
        // Arguments are built in parameter order, which is the order the kernel declares them.
        CIImageRef out = m_kernel->apply(std::move(arguments), {definition, std::nullopt, nullptr});
        // A failed apply yields an empty image rather than a failed execute.
        c.setOutput("outputImage", out ? out : CIImage::emptyImage());
        return true;
    }

private:
    CIKernelRef m_kernel;
    std::optional<CGRect> m_extent;  // a fixed extent, or the first image's
};

// ---- QCClear: fills the destination with a colour.

class Clear : public QCPatch {
public:
    // A consumer with one colour input, opaque black by default.
    Clear() { addInputPort("inputColor", QCPortType::Color, QCValue(CIColor::colorWithRed(0, 0, 0, 1))); }
    bool isConsumer() const override { return true; }
    bool readsTime() const override { return false; }
    bool execute(QCPatchContext &c) override {
        const CIColor color = c.input("inputColor").colorValue(CIColor::colorWithRed(0, 0, 0, 1));
        const CGRect d = c.destinationPixels();
        // The scissor flag, scissor box and clear colour are saved here and restored after the
        // clear, so the clear touches only the destination rectangle and leaves the caller's state
        // as it was.
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        GLint box[4];
        glGetIntegerv(GL_SCISSOR_BOX, box);
        GLfloat previous[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
        glEnable(GL_SCISSOR_TEST);
        glScissor(GLint(d.origin.x), GLint(d.origin.y), GLsizei(d.size.width), GLsizei(d.size.height));
        // Alpha is clamped to 0 to 1, and the colour is premultiplied by it: red (1, 0, 0, 0.5)
        // clears to (0.5, 0, 0, 0.5).
        const double a = std::clamp(color.alpha(), 0.0, 1.0);
        glClearColor(GLfloat(color.red() * a), GLfloat(color.green() * a), GLfloat(color.blue() * a), GLfloat(a));
        glClear(GL_COLOR_BUFFER_BIT);
        // Only a fully opaque clear marks the destination opaque.
        if (a == 1.0) c.setDestinationOpaque();
        glClearColor(previous[0], previous[1], previous[2], previous[3]);
        glScissor(box[0], box[1], box[2], box[3]);
        // The scissor test is disabled again only if it was off before; if it was on, it stays on
        // with the old box.
        if (!scissor) glDisable(GL_SCISSOR_TEST);
        return true;
    }
};

// ---- QCBillboard: an image drawn centred at (x, y), "inputScale" units wide (the
// destination is 2 units wide, origin at its centre, y up), rotated by "inputRotation"
// degrees, tinted by "inputColor", blended by "inputBlending" (0 replace, 1 over, 2 add).

const char *kTintKernel = "kernel vec4 lumoraBillboardTint(sampler image, __color tint) {\n"
                          "  return sample(image, samplerCoord(image)) * tint;\n}\n";

// A consumer that draws its image through the Core Image context into the destination. It returns
// false only when tinting or drawing fails.
class Billboard : public QCPatch {
public:
    Billboard() {
        addInputPort("inputImage", QCPortType::Image);
        addInputPort("inputX", QCPortType::Number, QCValue(0.0));
        addInputPort("inputY", QCPortType::Number, QCValue(0.0));
        // A scale of 2 makes the image as wide as the whole destination.
        addInputPort("inputScale", QCPortType::Number, QCValue(2.0));
        addInputPort("inputRotation", QCPortType::Number, QCValue(0.0));
        addInputPort("inputColor", QCPortType::Color, QCValue(CIColor::colorWithRed(1, 1, 1, 1)));
        // The default, 1, is "over".
        addInputPort("inputBlending", QCPortType::Index, QCValue(1.0));
    }
    bool isConsumer() const override { return true; }
    bool readsTime() const override { return false; }
    bool execute(QCPatchContext &c) override {
        // Drawn over or added, anything leaves an opaque destination opaque.
        const int blending = int(c.input("inputBlending").numberValue());
        // This runs before any early return, so a frame that draws nothing still passes on an
        // opaque destination. Replace (0) is excluded because it may write transparent pixels.
        if (blending != 0 && c.destinationWasOpaque()) c.setDestinationOpaque();
        CIImageRef image = c.input("inputImage").imageValue();
        CIContext *ci = c.ciContext();
        // Having nothing to draw is not a failure, so the patch returns true.
        if (!image || image->isEmpty() || !ci) return true;  // nothing to draw
        const CGRect d = c.destinationPixels();
        CGRect extent = image->extent();
        if (CIRectIsInfinite(extent)) {
            // An image without bounds fills the destination.
            extent = CGRectMake(0, 0, d.size.width, d.size.height);
            image = image->imageByCroppingToRect(extent);
        }
        if (CGRectIsEmpty(extent) || extent.size.width <= 0) return true;
        // An 800-pixel-wide destination gives 400 pixels per unit.
        const double unit = d.size.width / 2;  // pixels per unit
        const double width = c.input("inputScale").numberValue() * unit;
        // This skips widths near zero, NaN (which fails the comparison) and infinities. Negative
        // widths are kept and draw the image mirrored.
        if (!(std::fabs(width) > 1e-6) || !std::isfinite(width)) return true;
        // With scale 1 on an 800-pixel destination, the width is 400 pixels; a 200-pixel-wide
        // image then gets scale 2.
        const double scale = width / extent.size.width;
        const double cx = d.origin.x + d.size.width / 2 + c.input("inputX").numberValue() * unit;
        // Y also uses the width-based unit, so units are square. With x = 0.5 on an 800 × 600
        // destination at the origin, cx = 400 + 200 = 600.
        const double cy = d.origin.y + d.size.height / 2 + c.input("inputY").numberValue() * unit;
        const double angle = c.input("inputRotation").numberValue() * M_PI / 180;
        // The order matters: the image's centre is moved to the origin, then scaled, then rotated
        // about that centre, and finally moved to (cx, cy). A different order would rotate or
        // scale about the wrong point.
        CGAffineTransform t = CGAffineTransformMakeTranslation(-CGRectGetMidX(extent), -CGRectGetMidY(extent));
        t = CGAffineTransformConcat(t, CGAffineTransformMakeScale(scale, scale));
        t = CGAffineTransformConcat(t, CGAffineTransformMakeRotation(angle));
        t = CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(cx, cy));
        CIImageRef placed = image->imageByApplyingTransform(t);
        const CIColor tint = c.input("inputColor").colorValue(CIColor::colorWithRed(1, 1, 1, 1));
        // A white tint would not change the image, so the kernel is skipped.
        if (!(tint == CIColor::colorWithRed(1, 1, 1, 1))) {
            // The tint kernel is compiled once, on the first non-white tint, and shared by every
            // billboard.
            static const CIKernelRef kernel = CIKernel::kernelsWithString(kTintKernel).front();
            // Each premultiplied sample is multiplied component-wise by the tint.
            placed = kernel->apply({CISampler(placed), tint}, {placed->definition(), std::nullopt, nullptr});
            if (!placed) return false;
        }
        // The placed image's integral extent is clipped to the destination. The same rectangle is
        // used as source and target, so the draw does not scale.
        const CGRect target = CGRectIntersection(CGRectIntegral(placed->extent()), d);
        if (CGRectIsNull(target) || CGRectIsEmpty(target)) return true;
        // The blend flag and RGB blend factors are saved here and restored after the draw.
        const GLboolean blend = glIsEnabled(GL_BLEND);
        GLint source = GL_ONE, destination = GL_ZERO;
        glGetIntegerv(GL_BLEND_SRC_RGB, &source);
        glGetIntegerv(GL_BLEND_DST_RGB, &destination);
        switch (blending) {
        case 0: glDisable(GL_BLEND); break;
        case 2: glEnable(GL_BLEND), glBlendFunc(GL_ONE, GL_ONE); break;
        // Premultiplied "over": the source plus the destination scaled by one minus the source
        // alpha. Case 2 simply adds the two.
        default: glEnable(GL_BLEND), glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
        }
        const bool ok = ci->drawImage(placed, target, target);
        glBlendFunc(GLenum(source), GLenum(destination));
        blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        return ok;
    }
};

// An extent from the state: "input" (or none) for the first image's, else [x, y, w, h].
bool ExtentOf(CFDictionaryRef state, std::optional<CGRect> *extent, std::string *error) {
    // Gives one of three results. "input" or no key leaves `extent` unset, so the first image's
    // extent is used. Four finite numbers with positive width and height set a fixed rectangle.
    // Anything else is an error.
    std::string text;
    // Any string other than "input" is refused; it is never parsed as numbers.
    if (QCStateString(state, "extent", &text)) {
        if (text == "input") return true;
        *error = "\"extent\" is neither \"input\" nor a rectangle";
        return false;
    }
    CFStringRef key = CFSTR("extent");
    CFTypeRef value = CFDictionaryGetValue(state, key);
    if (!value) return true;
    const QCValue v = QCValueFromPropertyList(value);
    const std::vector<double> n = NumbersOf(v, 4);
    // Every number must be finite and smaller than 1e9 in magnitude, and width and height must be
    // positive. [0, 0, 640, 480] passes, while [0, 0, 0, 480] or only three numbers fail; numbers
    // after the fourth are dropped by NumbersOf.
    if (n.size() != 4 || !(n[2] > 0 && n[3] > 0) ||
        !std::all_of(n.begin(), n.end(), [](double x) { return std::isfinite(x) && std::fabs(x) < 1e9; })) {
        *error = "\"extent\" is neither \"input\" nor a rectangle";
        return false;
    }
    *extent = CGRectMake(n[0], n[1], n[2], n[3]);
    return true;
}

} // namespace

// Pairs each patch class name with a factory. A factory takes the node and returns a patch, or
// null with `*error` set. The VideoInput, Clear and Billboard factories ignore the state and never
// fail.
std::vector<std::pair<std::string, QCPatchFactory>> QCEnginePatchClasses() {
    return {
        {"QCSplitter",
         [](const QCCompositionNode &node, std::string *error) -> std::unique_ptr<QCPatch> {
             std::string portClass;
             QCPortType type;
             // A missing "portClass" and an unknown one get the same message.
             if (!QCStateString(node.state, "portClass", &portClass) || !PortTypeOfClass(portClass, &type)) {
                 *error = "a splitter needs a \"portClass\" the engine knows";
                 return nullptr;
             }
             return std::make_unique<Splitter>(type);
         }},
        {"QCVideoInput", [](const QCCompositionNode &, std::string *) { return std::make_unique<VideoInput>(); }},
        {"QCImageFilter",
         [](const QCCompositionNode &node, std::string *error) -> std::unique_ptr<QCPatch> {
             CIFilterRef filter = CIFilter::filterWithName(node.identifier);
             if (!filter) {
                 *error = "no filter is named \"" + node.identifier + "\"";
                 return nullptr;
             }
             return std::make_unique<ImageFilter>(std::move(filter));
         }},
        {"QCImageKernel",
         [](const QCCompositionNode &node, std::string *error) -> std::unique_ptr<QCPatch> {
             std::string source;
             if (!QCStateString(node.state, "source", &source)) {
                 *error = "a kernel patch needs its \"source\"";
                 return nullptr;
             }
             CoreImage::CIKernelError why;
             // If the source defines several kernels, only the first is used.
             std::vector<CIKernelRef> kernels = CIKernel::kernelsWithString(source, &why);
             if (kernels.empty()) {
                 *error = "the kernel does not translate: line " + std::to_string(why.line) + ": " + why.message;
                 return nullptr;
             }
             std::optional<CGRect> extent;
             // ExtentOf writes its own message into `error`, so this factory only returns null.
             if (!ExtentOf(node.state, &extent, error)) return nullptr;
             return std::make_unique<ImageKernel>(kernels.front(), extent);
         }},
        {"QCClear", [](const QCCompositionNode &, std::string *) { return std::make_unique<Clear>(); }},
        {"QCBillboard", [](const QCCompositionNode &, std::string *) { return std::make_unique<Billboard>(); }},
    };
}
