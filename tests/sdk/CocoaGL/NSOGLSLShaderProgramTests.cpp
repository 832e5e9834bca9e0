// GLSL programs and their cache: one compile per name and source class on the root sharing
// context, programs shared with the pool's contexts, typed uniform setters reaching the
// shader, enable and disable under the program's lock, failures answering null and logged;
// the application's built-in shader table and the mask kernels' texts.
#include <CocoaGL/NSOGLSLShaderProgram.h>
#include <CocoaGL/NSOGLSharingContext.h>

#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <CoreGraphics/CGColor.h>
#include <Foundation/NSException.h>

#include <QColor>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ShaderProgramTestSupport.h"
#include "sdk/CoreG/GLTestSupport.h"

namespace {

using shader_test::MemorySourceClass;
using shader_test::SmallTarget;

// 0xAABBGGRR from four bytes.
constexpr uint32_t RGBA(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// Each byte within one of the other's.
::testing::AssertionResult Near(uint32_t actual, uint32_t expected) {
    // The shifts 0, 8, 16 and 24 visit each byte; allowing one step absorbs rounding, since 0.5 *
    // 255 = 127.5 may read back as 127 or 128.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        if (a - e > 1 || e - a > 1) {
            char text[64];
            // The message prints both whole values in hex so the channel that differs can be
            // spotted.
            std::snprintf(text, sizeof text, "0x%08X, expected 0x%08X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// A test whose programs come from its own cache of an in-memory source class and draw into
// a 2 x 2 target of a pool context.
class ShaderProgramTest : public ::testing::Test {
protected:
    // "broken" refers to an undefined identifier, so its compile fails on purpose; a new cache is
    // made for every test, so its counts start at zero.
    void SetUp() override {
        mSources.add("red", "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }");
        mSources.add("float", "uniform float u;\nvoid main() { gl_FragColor = vec4(u, 0.0, 0.0, 1.0); }");
        mSources.add("broken", "void main() { gl_FragColor = no_such_thing; }");
        mCache = NSOGLSLShaderProgramCache::shaderCacheWithSourceCodeClass(&mSources);
    }
    // The cache is dropped at the end of each test, before the sources it was built from.
    void TearDown() override { mCache.reset(); }

    MemorySourceClass mSources;
    std::shared_ptr<NSOGLSLShaderProgramCache> mCache;
};

TEST_F(ShaderProgramTest, CacheCompilesEachNameOnceOnTheRoot) {
    ASSERT_NE(NSOGLSharingContext::rootSharingContext(), nullptr);
    // A fresh context is made current so the test can check that compiling switches to the root
    // and then back again.
    CGLContextObj saved = CGLGetCurrentContext();
    CGLContextObj before = fbo_test::NewContext();
    CGLSetCurrentContext(before);
    const auto first = mCache->shaderProgramWithName("red");
    const auto second = mCache->shaderProgramWithName("red");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each call returns a distinct program wrapper, while both wrappers share the one compiled
    // object.
    EXPECT_NE(first, second);  // two programs of their own...
    EXPECT_EQ(first->shaderProgramObject(), second->shaderProgramObject());  // ...on one object
    EXPECT_EQ(first->shaderProgramName(), "red");
    EXPECT_EQ(mCache->compiledProgramCount(), 1u);
    // Two lookups: the "red" vertex text and the "red" fragment text, each read once.
    EXPECT_EQ(mSources.lookups(), 2);  // "red.vs" and "red.fs", once
    EXPECT_EQ(CGLGetCurrentContext(), before);  // the root was current for the compile only
    // The thread's previous context is restored and the context made for this test is released.
    CGLSetCurrentContext(saved);
    CGLReleaseContext(before);

    // A warm lookup compiles nothing; another name compiles once more.
    EXPECT_EQ(mCache->shaderProgramObjectWithName("red"), first->shaderProgramObject());
    ASSERT_NE(mCache->shaderProgramWithName("float"), nullptr);
    EXPECT_EQ(mCache->compiledProgramCount(), 2u);
    // The name-to-object map grows in step with the compiled count.
    EXPECT_EQ(mCache->map_shaderName_to_shaderProgramObject().size(), 2u);

    // Another cache of the same class compiles its own.
    const auto other = NSOGLSLShaderProgramCache::shaderCacheWithSourceCodeClass(&mSources);
    const auto third = other->shaderProgramWithName("red");
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third->shaderProgramObject(), first->shaderProgramObject());
    EXPECT_EQ(other->compiledProgramCount(), 1u);
}

// Lookups racing from many threads compile the name once and all get the one object.
TEST_F(ShaderProgramTest, RacingLookupsCompileOnce) {
    // Each thread writes only its own slot, so the array needs no lock of its own.
    std::array<std::shared_ptr<NSOGLSLShaderProgramObject>, 6> seen;
    std::vector<std::thread> threads;
    for (auto &slot : seen) threads.emplace_back([this, &slot] { slot = mCache->shaderProgramObjectWithName("red"); });
    for (std::thread &thread : threads) thread.join();
    // Every thread must have received the same object pointer.
    for (const auto &object : seen) EXPECT_EQ(object, seen[0]);
    EXPECT_EQ(mCache->compiledProgramCount(), 1u);
    EXPECT_TRUE(seen[0]->validProgramObject());
}

// A program compiled on the root draws in a pool context of its share group.
TEST_F(ShaderProgramTest, CachedProgramDrawsInAPoolContext) {
    const auto program = mCache->shaderProgramWithName("float");
    ASSERT_NE(program, nullptr);
    // The pool context must be a different context from the root, so drawing here shows the
    // program is shared across the share group.
    const auto pool = NSOGLSharingContext::offscreenPoolContext();
    ASSERT_NE(pool, NSOGLSharingContext::rootSharingContext());
    // The lock makes the pool context current for the draw.
    const OpenGL::CGLContextStateLock scope(pool.get());
    const SmallTarget target;
    program->enable();
    EXPECT_TRUE(program->shaderEnabled());
    // A value of 0.5 gives a red channel of 127.5, which Near accepts as 128.
    program->setUniformFloatValue("u", 0.5f);
    shader_test::DrawFullQuad();
    program->disable();
    EXPECT_FALSE(program->shaderEnabled());
    EXPECT_TRUE(Near(target.pixel(), RGBA(128, 0, 0, 255)));
    // Pixel (1, 1) is the opposite corner of the 2 x 2 target, showing the quad covers all of it.
    EXPECT_TRUE(Near(target.pixel(1, 1), RGBA(128, 0, 0, 255)));
}

// Each setter, its shader and the colour the quad gets.
struct UniformCase {
    const char *name;
    const char *fragment;
    std::function<void(NSOGLSLShaderProgram &)> set;
    uint32_t expected;
};

TEST_F(ShaderProgramTest, TypedSettersReachTheShader) {
    // Column-major, u[0][1] is m2[1] = 0.2 (51) and u[1][0] is m2[2] = 0.3 (76.5, read as 77).
    static const float m2[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // u[0][2] is m3[2] = 0.2 (51), u[2][0] is m3[6] = 0.6 (153) and u[1][1] is m3[4] = 0.4 (102).
    static const float m3[9] = {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    // m4[i] = i / 16: u[0][3] = m4[3] = 0.1875 (about 48), u[3][0] = m4[12] = 0.75 (191) and
    // u[2][1] = m4[9] = 0.5625 (about 143).
    static float m4[16];
    for (int i = 0; i < 16; ++i) m4[i] = static_cast<float>(i) / 16.0f;
    // These are static so the capture-less lambdas below can read them; the vec2 case swaps
    // components, so 0.75 gives red 191 and 0.25 gives green 64.
    static const float v2[2] = {0.25f, 0.75f}, v3[3] = {0.2f, 0.4f, 0.6f}, v4[4] = {0.8f, 0.6f, 0.4f, 0.2f};
    // A default-constructed QColor is invalid and halfRed has alpha 128; all three are static so
    // the lambdas can read them without capturing.
    static const QColor invalid, halfRed(255, 0, 0, 128), green(0, 255, 0);
    const UniformCase cases[] = {
        {"float", "uniform float u;\nvoid main() { gl_FragColor = vec4(u, 0.0, 0.0, 1.0); }",
         [](NSOGLSLShaderProgram &p) { p.setUniformFloatValue("u", 0.25f); }, RGBA(64, 0, 0, 255)},
        {"int", "uniform int u;\nvoid main() { gl_FragColor = vec4(float(u) / 4.0, 0.0, 0.0, 1.0); }",
         [](NSOGLSLShaderProgram &p) { p.setUniformUnsignedValue("u", 3); }, RGBA(191, 0, 0, 255)},
        {"size", "uniform vec2 u;\nvoid main() { gl_FragColor = vec4(u, 0.0, 1.0); }",
         [](NSOGLSLShaderProgram &p) { p.setUniformSizeValue("u", NSSize{0.25, 0.75}); }, RGBA(64, 191, 0, 255)},
        {"vec2", "uniform vec2 u;\nvoid main() { gl_FragColor = vec4(u.y, u.x, 0.0, 1.0); }",
         [](NSOGLSLShaderProgram &p) { p.setUniformVec2Value("u", v2); }, RGBA(191, 64, 0, 255)},
        {"vec3", "uniform vec3 u;\nvoid main() { gl_FragColor = vec4(u, 1.0); }",
         [](NSOGLSLShaderProgram &p) { p.setUniformVec3Value("u", v3); }, RGBA(51, 102, 153, 255)},
        {"vec4", "uniform vec4 u;\nvoid main() { gl_FragColor = u; }",
         [](NSOGLSLShaderProgram &p) { p.setUniformVec4Value("u", v4); }, RGBA(204, 153, 102, 51)},
        {"rgb", "uniform vec3 u;\nvoid main() { gl_FragColor = vec4(u, 1.0); }",
         [](NSOGLSLShaderProgram &p) { p.setUniformRgbColorValue("u", v3); }, RGBA(51, 102, 153, 255)},
        {"rgba", "uniform vec4 u;\nvoid main() { gl_FragColor = u; }",
         [](NSOGLSLShaderProgram &p) { p.setUniformRgbaColorValue("u", v4); }, RGBA(204, 153, 102, 51)},
        // Column-major, not transposed: u[column][row].
        {"mat2", "uniform mat2 u;\nvoid main() { gl_FragColor = vec4(u[0][1], u[1][0], 0.0, 1.0); }",
         [](NSOGLSLShaderProgram &p) { p.setUniformMatrix2Value("u", m2); }, RGBA(51, 77, 0, 255)},
        {"mat3", "uniform mat3 u;\nvoid main() { gl_FragColor = vec4(u[0][2], u[2][0], u[1][1], 1.0); }",
         [](NSOGLSLShaderProgram &p) { p.setUniformMatrix3Value("u", m3); }, RGBA(51, 153, 102, 255)},
        {"mat4", "uniform mat4 u;\nvoid main() { gl_FragColor = vec4(u[0][3], u[3][0], u[2][1], 1.0); }",
         [](NSOGLSLShaderProgram &p) { p.setUniformMatrix4Value("u", m4); }, RGBA(48, 191, 143, 255)},
        {"colorRGBA", "uniform vec4 u;\nvoid main() { gl_FragColor = u; }",
         [](NSOGLSLShaderProgram &p) { p.setUniformColorValueRGBA("u", &halfRed); }, RGBA(255, 0, 0, 128)},
        {"colorRGB", "uniform vec3 u;\nvoid main() { gl_FragColor = vec4(u, 0.5); }",
         [](NSOGLSLShaderProgram &p) { p.setUniformColorValueRGB("u", &green); }, RGBA(0, 255, 0, 128)},
        // A colour without RGB components counts as white.
        {"colorInvalid", "uniform vec3 u;\nvoid main() { gl_FragColor = vec4(u, 0.5); }",
         [](NSOGLSLShaderProgram &p) { p.setUniformColorValueRGB("u", &invalid); }, RGBA(255, 255, 255, 128)},
        // A null colour sets nothing: the uniform keeps its initial 0.
        {"colorNull", "uniform vec4 u;\nvoid main() { gl_FragColor = u + vec4(0.0, 0.0, 0.0, 1.0); }",
         [](NSOGLSLShaderProgram &p) { p.setUniformColorValue("u", nullptr); }, RGBA(0, 0, 0, 255)},
        {"cgGrey", "uniform vec4 u;\nvoid main() { gl_FragColor = u; }",
         [](NSOGLSLShaderProgram &p) {
             CGColorRef grey = CGColorCreateGenericGray(0.5, 1.0);
             p.setUniformCgColorValue("u", grey);
             CGColorRelease(grey);
         },
         RGBA(128, 128, 128, 255)},
        {"cgRGB", "uniform vec4 u;\nvoid main() { gl_FragColor = u; }",
         [](NSOGLSLShaderProgram &p) {
             CGColorRef colour = CGColorCreateGenericRGB(0.2, 0.4, 0.6, 0.8);
             p.setUniformCgColorValue("u", colour);
             CGColorRelease(colour);
         },
         RGBA(51, 102, 153, 204)},
    };
    // Each case's fragment text is registered under its own name before any lookup, so each case
    // compiles its own program.
    for (const UniformCase &c : cases) mSources.add(c.name, c.fragment);

    const auto pool = NSOGLSharingContext::offscreenPoolContext();
    // One pool context stays current for every case; each full quad overwrites the same target.
    const OpenGL::CGLContextStateLock scope(pool.get());
    const SmallTarget target;
    for (const UniformCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto program = mCache->shaderProgramWithName(c.name);
        ASSERT_NE(program, nullptr);
        // Each setter is called between enable and disable, the only window in which, as the next
        // test shows, a value reaches the shader.
        program->enable();
        c.set(*program);
        shader_test::DrawFullQuad();
        program->disable();
        EXPECT_TRUE(Near(target.pixel(), c.expected));
    }
}

// Setters before enable and after disable change nothing; an unknown uniform is ignored.
TEST_F(ShaderProgramTest, SettersOutsideEnableChangeNothing) {
    const auto program = mCache->shaderProgramWithName("float");
    ASSERT_NE(program, nullptr);
    const auto pool = NSOGLSharingContext::offscreenPoolContext();
    const OpenGL::CGLContextStateLock scope(pool.get());
    const SmallTarget target;
    // A value set before enable is not kept, so the first draw reads u as 0 and gives opaque
    // black.
    program->setUniformFloatValue("u", 0.75f);  // not enabled yet
    program->enable();
    shader_test::DrawFullQuad();
    EXPECT_TRUE(Near(target.pixel(), RGBA(0, 0, 0, 255)));
    // 0.25 takes effect; the unknown name, the null name and the null vector that follow are
    // ignored and leave it in place.
    program->setUniformFloatValue("u", 0.25f);
    program->setUniformFloatValue("nothing", 1.0f);
    program->setUniformFloatValue(nullptr, 1.0f);
    program->setUniformVec4Value("u", nullptr);
    program->disable();
    // A value set after disable does not reach the shader, so the second draw still shows 0.25,
    // i.e. 63.75 read as 64.
    program->setUniformFloatValue("u", 0.75f);  // after disable
    program->enable();
    shader_test::DrawFullQuad();
    program->disable();
    EXPECT_TRUE(Near(target.pixel(), RGBA(64, 0, 0, 255)));
}

// Records each enabled flag and the program it came with, and throws an NSException after
// recording when throwing is set.
class RecordingDelegate : public protocol_NSOGLSLShaderProgramDelegate {
public:
    void shaderProgramEnabled(NSOGLSLShaderProgram *program, bool enabled) override {
        calls.push_back(enabled);
        lastProgram = program;
        if (throwing) throw NSException(NSGenericException, "from the delegate");
    }
    std::vector<bool> calls;
    NSOGLSLShaderProgram *lastProgram = nullptr;
    bool throwing = false;
};

// Enable holds the program's lock until disable, tells the delegate, and an NSException of
// the delegate neither escapes nor leaves the lock held.
TEST_F(ShaderProgramTest, EnableHoldsTheLockAndTellsTheDelegate) {
    RecordingDelegate delegate;
    const auto program = mCache->shaderProgramWithName("red", &delegate);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->delegate(), &delegate);
    const auto root = NSOGLSharingContext::rootSharingContext();
    const OpenGL::CGLContextStateLock scope(root.get());
    // Tries the program's lock from a new thread and gives it back at once if it was taken,
    // returning whether another thread could take it.
    const auto othersCanLock = [&program] {
        bool locked = false;
        std::thread([&] {
            locked = program->shaderLock()->tryLock();
            if (locked) program->shaderLock()->unlock();
        }).join();
        return locked;
    };
    program->enable();
    // The nested enable must be matched by a second disable before other threads can take the
    // lock.
    program->enable();  // again inside its own section
    EXPECT_FALSE(othersCanLock());
    program->disable();
    EXPECT_FALSE(othersCanLock());
    program->disable();
    EXPECT_TRUE(othersCanLock());
    // The delegate hears every enable and every disable, nested ones included.
    EXPECT_EQ(delegate.calls, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(delegate.lastProgram, program.get());

    // With the delegate throwing, enable still takes effect and disable still gives the lock back.
    delegate.throwing = true;
    program->enable();
    EXPECT_TRUE(program->shaderEnabled());
    program->disable();
    EXPECT_FALSE(program->shaderEnabled());
    EXPECT_TRUE(othersCanLock());
}

// A text that does not compile, a missing text and an unknown name give no program, are
// logged, and are not compiled again.
TEST_F(ShaderProgramTest, FailuresGiveNullAndAreLogged) {
    // Captures log text; Clear is called between steps so each search sees only that step's
    // output.
    const coreg_test::DebugLogCapture log;
    EXPECT_EQ(mCache->shaderProgramWithName("broken"), nullptr);
    EXPECT_NE(log.Text().find("Failed to compile shader"), std::string::npos) << log.Text();
    // The failed entry stays in the cache as an invalid object, and the count remains 1.
    const auto broken = mCache->shaderProgramObjectWithName("broken");
    ASSERT_NE(broken, nullptr);  // kept, so that it is not compiled again
    EXPECT_FALSE(broken->validProgramObject());
    EXPECT_EQ(mCache->compiledProgramCount(), 1u);

    log.Clear();
    EXPECT_EQ(mCache->shaderProgramWithName("absent"), nullptr);
    // An unknown name is logged through the failing check on the vertex code.
    EXPECT_NE(log.Text().find(" code : self.shaderSource.vertexShaderCode!=NULL"), std::string::npos) << log.Text();

    // A program on the failed object stays disabled and its setters do nothing.
    const auto program = NSOGLSLShaderProgram::shaderProgramWithResourceName("broken", broken);
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(program->shaderCanBeEnabled());
    log.Clear();
    EXPECT_FALSE(program->shaderCanBeEnabledVerbose());
    EXPECT_NE(log.Text().find(" code : self.shaderProgramObject.programID!=NULL"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("-[NSOGLSLShaderProgram shaderCanBeEnabledVerbose]"), std::string::npos);
    const auto root = NSOGLSharingContext::rootSharingContext();
    const OpenGL::CGLContextStateLock scope(root.get());
    // With the root current, enable on the invalid program leaves it disabled, and the setter and
    // disable that follow have no effect.
    program->enable();
    EXPECT_FALSE(program->shaderEnabled());
    program->setUniformFloatValue("u", 1.0f);
    program->disable();

    // A default-constructed program has no object, so the verbose check fails and any uniform's
    // location is -1.
    NSOGLSLShaderProgram empty;
    log.Clear();
    EXPECT_FALSE(empty.shaderCanBeEnabledVerbose());
    EXPECT_NE(log.Text().find(" code : self.shaderProgramObject!=nil"), std::string::npos) << log.Text();
    EXPECT_EQ(empty.uniformLocation("u"), -1);
}

// The verbose validity check answers a valid object at once; an invalid one reports that it
// is invalid and then why: no program record, or a record that did not link and validate.
TEST_F(ShaderProgramTest, InvalidObjectsReportWhy) {
    static constexpr char kInvalid[] = " code : validProgramObject";
    static constexpr char kNoRecord[] = " code : __shaderProgram!=NULL";
    static constexpr char kRecordFails[] = " code : __shaderProgram->ValidateVerbose()";
    // A default-constructed object never gets a program record.
    const auto bare = std::make_shared<NSOGLSLShaderProgramObject>();
    const auto broken = mCache->shaderProgramObjectWithName("broken");
    const auto red = mCache->shaderProgramObjectWithName("red");
    // Compiled successfully under the root, then marked invalid by hand so that only the first
    // report should appear.
    auto markedInvalid = std::make_shared<NSOGLSLShaderProgramObject>();
    {
        const auto root = NSOGLSharingContext::rootSharingContext();
        const OpenGL::CGLContextStateLock scope(root.get());
        ASSERT_TRUE(markedInvalid->initWithVertexShader(shader_test::kPlainVertexShader,
                                                        "void main() { gl_FragColor = vec4(1.0); }"));
    }
    markedInvalid->setValidProgramObject(false);
    ASSERT_TRUE(broken != nullptr && red != nullptr);
    ASSERT_TRUE(red->validProgramObject());

    // Each case gives the expected answer, the reports that must be logged and the reports that
    // must not be logged.
    const struct {
        const char *name;
        std::shared_ptr<NSOGLSLShaderProgramObject> object;
        bool valid;
        std::vector<const char *> reports, absent;
    } cases[] = {
        {"valid", red, true, {}, {kInvalid, kNoRecord, kRecordFails}},
        {"without record", bare, false, {kInvalid, kNoRecord}, {kRecordFails}},
        {"failed to compile", broken, false, {kInvalid, kRecordFails}, {kNoRecord}},
        {"linked but marked invalid", markedInvalid, false, {kInvalid}, {kNoRecord, kRecordFails}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const coreg_test::DebugLogCapture log;
        EXPECT_EQ(c.object->validProgramObjectVerbose(), c.valid);
        const std::string text = log.Text();
        // The method-name header appears only when the object is invalid; a valid object answers
        // without logging.
        if (!c.valid) {
            EXPECT_NE(text.find("-[NSOGLSLShaderProgramObject validProgramObjectVerbose]"), std::string::npos) << text;
        }
        for (const char *report : c.reports) EXPECT_NE(text.find(report), std::string::npos) << report << "\n" << text;
        for (const char *report : c.absent) EXPECT_EQ(text.find(report), std::string::npos) << report << "\n" << text;
    }
}

// Without a current context nothing compiles: the object stays without source.
TEST(ShaderProgramObject, WithoutContextNothingCompiles) {
    CGLContextObj saved = CGLGetCurrentContext();
    CGLSetCurrentContext(nullptr);
    MemorySourceClass sources;
    sources.add("red", "void main() { gl_FragColor = vec4(1.0); }");
    // With nothing current the source class is never consulted: no lookups, no source and program
    // ID 0.
    const auto object = NSOGLSLShaderProgramObject::shaderProgramObjectWithResourceName("red", &sources);
    EXPECT_EQ(object->shaderSource(), nullptr);
    EXPECT_EQ(object->programID(), 0u);
    EXPECT_FALSE(object->validProgramObject());
    EXPECT_EQ(sources.lookups(), 0);
    CGLSetCurrentContext(saved);
}

// Programs of their own (not the cache's) compile with the current context and can be made
// from texts.
TEST(ShaderProgramObject, ProgramsOfTheirOwn) {
    MemorySourceClass sources;
    sources.add("red", "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }");
    const auto pool = NSOGLSharingContext::offscreenPoolContext();
    const OpenGL::CGLContextStateLock scope(pool.get());
    const auto program = NSOGLSLShaderProgram::shaderProgramWithResourceName("red", &sources);
    ASSERT_NE(program, nullptr);
    EXPECT_NE(program->shaderProgramObject(), nullptr);
    // A name with no text in the source class gives no program.
    EXPECT_EQ(NSOGLSLShaderProgram::shaderProgramWithResourceName("missing", &sources), nullptr);

    // An object built from texts compiles with the pool context current and is valid straight
    // away.
    const auto object = NSOGLSLShaderProgramObject::shaderProgramObjectWithVertexShader(
        shader_test::kPlainVertexShader, "void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }");
    ASSERT_TRUE(object->validProgramObject());
    EXPECT_FALSE(object->shaderSource()->codeChanged());  // cleared by the compile
    const SmallTarget target;
    // The object is wrapped in a program under the name "blue" and drawn like any other.
    const auto blue = NSOGLSLShaderProgram::shaderProgramWithResourceName("blue", object);
    blue->enable();
    shader_test::DrawFullQuad();
    blue->disable();
    EXPECT_TRUE(Near(target.pixel(), RGBA(0, 0, 255, 255)));
}

// The base source class reads "<name>.vs" and "<name>.fs" from the main bundle's resources
// (a bare tool's folder).
TEST(ShaderSourceCode, ReadsTheMainBundlesResources) {
    char exe[4096] = {};
    // readlink does not add a terminator; reading at most sizeof exe - 1 bytes into the zeroed
    // buffer keeps the text terminated.
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(length, 0);
    std::string folder(exe, static_cast<size_t>(length));
    // Cutting at the last slash keeps the executable's folder, which serves as a bare tool's
    // resource folder.
    folder.resize(folder.rfind('/'));
    // The process id in the name keeps concurrent runs from sharing a file.
    const std::string name = "ShaderSourceCodeTest" + std::to_string(::getpid());
    const std::string vs = folder + "/" + name + ".vs", fs = folder + "/" + name + ".fs";
    // Only the .vs file is written, so the .fs lookup has nothing to find.
    FILE *file = std::fopen(vs.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("vertex text", file);
    std::fclose(file);

    const auto source = NSOGLShaderSourceCode::shaderSourceCodeWithShaderName(name);
    ::unlink(vs.c_str());
    ASSERT_NE(source, nullptr);
    EXPECT_STREQ(source->vertexShaderCode(), "vertex text");
    EXPECT_EQ(source->fragmentShaderCode(), nullptr);  // no such resource
    EXPECT_EQ(source->fragmentShader(), std::nullopt);
    EXPECT_TRUE(source->codeChanged());
    // The resource lookup answers nullopt for the fragment extension, because that file was never
    // written.
    EXPECT_EQ(NSOGLShaderSourceCode::sourceCodeFromResource(name, "fs"), std::nullopt);
    // The default source class and the shared cache's class are the base class, and repeated calls
    // return the same shared cache.
    EXPECT_EQ(NSOGLSLShaderProgram::defaultSourceCodeClass(), NSOGLShaderSourceCode::sourceCodeClass());
    EXPECT_EQ(NSOGLSLShaderProgram::sharedProgramCache()->sourceCodeClass(), NSOGLShaderSourceCode::sourceCodeClass());
    EXPECT_EQ(NSOGLSLShaderProgram::sharedProgramCache(), NSOGLSLShaderProgram::sharedProgramCache());
}

}  // namespace
