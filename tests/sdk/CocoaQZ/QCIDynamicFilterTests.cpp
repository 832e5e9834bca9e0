// The in-house filters as classes: their class operations, registration, attributes and the
// image recipes they answer (no rendering here; QCIMaskKernelTests.cpp renders).
#include <CocoaQZ/CoreImage/QCIBorrowChromaFilter.h>
#include <CocoaQZ/CoreImage/QCIDynamicImageFilter.h>
#include <CocoaQZ/CoreImage/QCIDynamicMaskFilter.h>
#include <CocoaQZ/CoreImage/QCIInvertGreyAlphaMask.h>
#include <CocoaQZ/CoreImage/QCIMakeGreyAlphaMask.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

// Every image-filter class is expected to report these categories. They are compared as an ordered
// list, so their order here is checked too.
const std::vector<std::string> kImageCategories = {kCICategoryVideo, kCICategoryStillImage, kCICategoryInterlaced,
                                                   kCICategoryNonSquarePixels};
// The mask classes' categories are the image ones in the same order, with the composite-operation
// category added at the end.
const std::vector<std::string> kMaskCategories = {kCICategoryVideo, kCICategoryStillImage, kCICategoryInterlaced,
                                                  kCICategoryNonSquarePixels, kCICategoryCompositeOperation};

// A class's operations, gathered so that one table covers every class.
struct FilterClass {
    std::string name;
    // Each std::function member holds one static operation of a filter class, so that the table
    // loops can call it without knowing the class's type.
    std::function<std::string()> className, displayName;
    std::function<std::vector<std::string>()> categories;
    std::function<std::vector<CIInputAttributes>()> customAttributes;
    std::function<CIKernelRef()> kernel;
    std::function<bool()> registerClass;
    std::function<CIFilterRef()> withDefaults;
    // The categories the class must report, and also the categories it is looked up under once it
    // is registered.
    std::vector<std::string> expectedCategories;
    const char *kernelName;  // null: the class has no kernel
};

// Binds Filter's static operations into one row. A listed class that lacks any of these statics
// does not compile.
template <class Filter>
FilterClass Class(const std::string &name, std::vector<std::string> categories, const char *kernelName) {
    return {name,
            Filter::dynamicFilterClassName,
            Filter::dynamicFilterDisplayName,
            Filter::dynamicFilterCategories,
            Filter::dynamicFilterCustomAttributes,
            Filter::dynamicFilterKernel,
            Filter::dynamicFilterRegisterClass,
            Filter::filterWithDefaults,
            std::move(categories),
            kernelName};
}

// Builds a fresh table on each call. The name is the expected class name and also the registry
// key. The mask base is the one row whose kernel name is null.
std::vector<FilterClass> Classes() {
    return {
        Class<QCIDynamicImageFilter>("QCIDynamicImageFilter", kImageCategories, "QCIDynamicImageFilter"),
        Class<QCIDynamicMaskFilter>("QCIDynamicMaskFilter", kMaskCategories, nullptr),
        Class<QCIBorrowChromaFilter>("QCIBorrowChromaFilter", kMaskCategories, "QCIBorrowChromaFilterKernel"),
        Class<QCIInvertGreyAlphaMask>("QCIInvertGreyAlphaMask", kMaskCategories, "QCIInvertGreyAlphaMaskKernel"),
        Class<QCIMakeGreyAlphaMask>("QCIMakeGreyAlphaMask", kMaskCategories, "QCIMakeGreyAlphaMaskKernel"),
    };
}

// Keeps the attributes' order, so the comparisons of key lists also check the order of inputs.
std::vector<std::string> Keys(const std::vector<CIInputAttributes> &inputs) {
    std::vector<std::string> keys;
    for (const CIInputAttributes &a : inputs) keys.push_back(a.key);
    return keys;
}

CIImageRef Colour(double r, double g, double b, double a, CGRect extent) {
    // The crop gives the colour image the exact extent passed in, which the extent checks of the
    // recipe test rely on.
    return CIImage::imageWithColor(CIColor::colorWithRed(r, g, b, a))->imageByCroppingToRect(extent);
}

}  // namespace

// The display name is expected to be the class name followed by " Image Unit", for every class in
// the table.
TEST(QCIDynamicFilter, ClassOperations) {
    for (const FilterClass &c : Classes()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.className(), c.name);
        EXPECT_EQ(c.displayName(), c.name + " Image Unit");
        EXPECT_EQ(c.categories(), c.expectedCategories);
        CIKernelRef kernel = c.kernel();
        // A class without a kernel only has to answer null. The name and caching checks are
        // skipped for it.
        if (c.kernelName == nullptr) {
            EXPECT_EQ(kernel, nullptr);
            continue;
        }
        ASSERT_NE(kernel, nullptr);
        EXPECT_EQ(kernel->name(), c.kernelName);
        // Asking for the kernel a second time must return the same pointer, not a newly compiled
        // kernel.
        EXPECT_EQ(c.kernel(), kernel) << "compiled once and kept";
    }
}

// The answer is null for null text, empty text, text holding only a non-kernel function, and a
// kernel whose body is not closed.
TEST(QCIDynamicFilter, KernelWithSourceCodeIsTheFirstKernelOfTheText) {
    EXPECT_EQ(QCIDynamicImageFilter::dynamicFilterKernelWithSourceCode(nullptr), nullptr);
    EXPECT_EQ(QCIDynamicImageFilter::dynamicFilterKernelWithSourceCode(""), nullptr);
    EXPECT_EQ(QCIDynamicImageFilter::dynamicFilterKernelWithSourceCode("vec4 helper(vec4 c) { return c; }"), nullptr);
    EXPECT_EQ(QCIDynamicImageFilter::dynamicFilterKernelWithSourceCode("kernel vec4 broken(sampler s) {"), nullptr);
    // The text holds two kernel functions. The result is named after the first one declared, so
    // the second is ignored.
    CIKernelRef first = QCIDynamicImageFilter::dynamicFilterKernelWithSourceCode(
        "kernel vec4 first(sampler s) { return sample(s, samplerCoord(s)); }\n"
        "kernel vec4 second(sampler s) { return vec4(1.0); }\n");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), "first");
}

TEST(QCIDynamicFilter, AttributesOfEachClass) {
    // The plain image filter declares no custom inputs. Its only input is the image every instance
    // lists.
    EXPECT_TRUE(QCIDynamicImageFilter::dynamicFilterCustomAttributes().empty());
    const auto mask = QCIDynamicMaskFilter::dynamicFilterCustomAttributes();
    // The ASSERT stops the test here unless exactly these two keys come back in this order, so
    // mask[0] and mask[1] below exist.
    ASSERT_EQ(Keys(mask), (std::vector<std::string>{"inputMaskImage", "inputAmountNormal"}));
    EXPECT_EQ(mask[0].className, "CIImage");
    const CIInputAttributes &amount = mask[1];
    EXPECT_EQ(amount.type, kCIAttributeTypeScalar);
    // Each optional bound of the amount must be present and equal its expected value. The label
    // names the bound in a failure message.
    const struct {
        const char *what;
        std::optional<double> value;
        double expected;
    } ranges[] = {{"min", amount.min, 0.0},       {"max", amount.max, 1.0},
                  {"sliderMin", amount.sliderMin, 0.0}, {"sliderMax", amount.sliderMax, 1.0},
                  {"identity", amount.identity, 0.5}};
    for (const auto &r : ranges) {
        ASSERT_TRUE(r.value.has_value()) << r.what;
        EXPECT_EQ(*r.value, r.expected) << r.what;
    }
    // The default must be held as the double alternative of the variant and equal the identity,
    // 0.5.
    ASSERT_TRUE(std::holds_alternative<double>(amount.defaultValue));
    EXPECT_EQ(std::get<double>(amount.defaultValue), 0.5);

    // An instance lists the input image too, then its class's inputs.
    const struct {
        CIFilterRef filter;
        std::vector<std::string> keys;
    } instances[] = {
        {std::make_shared<QCIDynamicImageFilter>(), {"inputImage"}},
        {std::make_shared<QCIBorrowChromaFilter>(), {"inputImage", "inputMaskImage", "inputAmountNormal"}},
        {std::make_shared<QCIInvertGreyAlphaMask>(), {"inputImage", "inputMaskImage", "inputAmountNormal"}},
        {std::make_shared<QCIMakeGreyAlphaMask>(), {"inputImage", "inputMaskImage", "inputAmountNormal"}},
    };
    for (const auto &i : instances) {
        // An instance lists inputImage first and then its class's inputs, for example three keys
        // for each mask filter.
        EXPECT_EQ(i.filter->inputKeys(), i.keys);
        EXPECT_EQ(i.filter->attributes().input("inputImage")->className, "CIImage");
    }
}

// Registering puts the class under its name with its display name and categories; a second
// registration registers the same again.
TEST(QCIDynamicFilter, RegisteringTwiceRegistersTheSameAgain) {
    for (const FilterClass &c : Classes()) {
        if (c.name == "QCIDynamicMaskFilter") continue;  // left unregistered for the test below
        SCOPED_TRACE(c.name);
        // Every check runs after the first registration and again after the second, which must
        // behave the same.
        for (int time = 0; time < 2; ++time) {
            EXPECT_TRUE(c.registerClass());
            auto attributes = CIFilter::classAttributesForName(c.name);
            ASSERT_TRUE(attributes.has_value());
            EXPECT_EQ(attributes->displayName, c.name + " Image Unit");
            EXPECT_EQ(attributes->categories, c.expectedCategories);
            const auto names = CIFilter::filterNamesInCategories(c.expectedCategories);
            // The class must appear exactly once in its categories' listing, so registering twice
            // adds no second entry.
            EXPECT_EQ(std::count(names.begin(), names.end(), c.name), 1);
        }
        // Once registered, the name alone builds an instance of the class through the registry.
        CIFilterRef filter = CIFilter::filterWithName(c.name);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->name(), c.name);
        EXPECT_EQ(filter->attributes().classAttributes.displayName, c.name + " Image Unit");
        // Every registered class here derives from QCIDynamicImageFilter. Its instance must carry
        // the same kernel as the class operation.
        const auto *made = dynamic_cast<const QCIDynamicImageFilter *>(filter.get());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->imageFilterKernel(), c.kernel()) << "an instance of the registered class";
    }
}

TEST(QCIDynamicFilter, FilterWithDefaults) {
    // A class that was never registered yields null from filterWithDefaults.
    EXPECT_EQ(QCIDynamicMaskFilter::filterWithDefaults(), nullptr) << "never registered";
    // The two classes are registered here too, so this test does not depend on the registration
    // test having run first.
    ASSERT_TRUE(QCIBorrowChromaFilter::dynamicFilterRegisterClass());
    ASSERT_TRUE(QCIMakeGreyAlphaMask::dynamicFilterRegisterClass());
    // For both mask filters, the default amount is 0.5, and setDefaults restores it after it has
    // been changed to 0.9.
    for (CIFilterRef filter : {QCIBorrowChromaFilter::filterWithDefaults(), QCIMakeGreyAlphaMask::filterWithDefaults()}) {
        ASSERT_NE(filter, nullptr);
        auto *mask = dynamic_cast<QCIDynamicMaskFilter *>(filter.get());
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(mask->inputAmountNormal(), 0.5);
        mask->setInputAmountNormal(0.9);
        mask->setDefaults();
        EXPECT_EQ(mask->inputAmountNormal(), 0.5);
    }
}

// The output is the class's kernel over (image sampler, mask sampler, amount), defined over the
// input image's definition; it is null while an input is missing.
TEST(QCIDynamicFilter, OutputImageRecipe) {
    // This extent spans x 0.5 to 3.5 and y 0.25 to 2.25. Widened to whole pixels, that gives
    // origin 0,0 and size 4 by 3, the extent the output is checked against.
    const CIImageRef image = Colour(0.5, 0.5, 0.5, 1, CGRectMake(0.5, 0.25, 3, 2));
    // The mask reaches far past the image, so the expected extent only holds if the output follows
    // the image rather than the mask or their union.
    const CIImageRef mask = Colour(1, 0, 0, 1, CGRectMake(-10, -10, 50, 50));

    auto filter = std::make_shared<QCIBorrowChromaFilter>();
    // Each input is removed in turn while the others are set, and any single missing input must
    // make the output null.
    EXPECT_EQ(filter->outputImage(), nullptr) << "no inputs";
    filter->setInputMaskImage(mask);
    filter->setInputAmountNormal(0.25);
    EXPECT_EQ(filter->outputImage(), nullptr) << "no input image";
    filter->setInputImage(image);
    filter->setInputMaskImage(nullptr);
    EXPECT_EQ(filter->outputImage(), nullptr) << "no mask image";
    filter->setInputMaskImage(mask);
    // Setting an empty CIFilterValue under the amount key clears the amount, so it counts as
    // missing.
    filter->setValue(CIFilterValue{}, kQCIInputAmountNormalKey);
    EXPECT_EQ(filter->outputImage(), nullptr) << "no amount";
    filter->setInputAmountNormal(0.25);

    // The output is read by key here, through the key-value path rather than outputImage().
    const CIImageRef output = filter->imageForKey(kCIOutputImageKey);
    // If the output is null, the kernel's last apply error is printed to explain why.
    ASSERT_NE(output, nullptr) << CIKernel::lastApplyError();
    EXPECT_TRUE(CGRectEqualToRect(output->extent(), CGRectMake(0, 0, 4, 3))) << "the image's definition";
    // The output is only a recipe: it records the kernel application, meaning the kernel and its
    // arguments, without rendering anything.
    const auto &application = output->kernelApplication();
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->kernel, QCIBorrowChromaFilter::dynamicFilterKernel());
    // The arguments must come in this order: a sampler of the image, a sampler of the mask, then
    // the amount as a double.
    ASSERT_EQ(application->arguments.size(), 3u);
    EXPECT_EQ(std::get<CISampler>(application->arguments[0]).image(), image);
    EXPECT_EQ(std::get<CISampler>(application->arguments[1]).image(), mask);
    EXPECT_EQ(std::get<double>(application->arguments[2]), 0.25);

    // The plain filter needs only its image, and its output takes the same whole-pixel extent, 0,0
    // by 4,3.
    auto plain = std::make_shared<QCIDynamicImageFilter>();
    EXPECT_EQ(plain->outputImage(), nullptr);
    plain->setInputImage(image);
    ASSERT_NE(plain->outputImage(), nullptr);
    EXPECT_TRUE(CGRectEqualToRect(plain->outputImage()->extent(), CGRectMake(0, 0, 4, 3)));

    // Every input of the mask base is set, with setDefaults supplying the amount, yet the output
    // stays null because the class has no kernel.
    auto base = std::make_shared<QCIDynamicMaskFilter>();
    base->setInputImage(image);
    base->setInputMaskImage(mask);
    base->setDefaults();
    EXPECT_EQ(base->outputImage(), nullptr) << "the mask filters' base has no kernel";
}

// The borrow-chroma kernel's inverse rows undo its forward rows, and the forward rows are the
// studio-swing ones (so the luma is 0.257 R + 0.504 G + 0.098 B).
TEST(QCIDynamicFilter, BorrowChromaInverseUndoesTheForwardRows) {
    // The six vec3 constants are read out of the kernel's source text and checked as numbers, not
    // as strings.
    const std::string text = QCIBorrowChromaFilter::dynamicFilterSourceCode();
    std::map<std::string, std::array<double, 3>> rows;
    for (const char *name : {"rgb_y", "rgb_u", "rgb_v", "yuv_r", "yuv_g", "yuv_b"}) {
        // Each row is found by its declaration "const vec3 name = vec3(". A missing declaration
        // fails the test here.
        const size_t at = text.find(std::string("const vec3 ") + name + " = vec3(");
        ASSERT_NE(at, std::string::npos) << name;
        std::array<double, 3> &row = rows[name];
        // Parsing starts just after that declaration's opening parenthesis. The space before each
        // comma in the format lets whitespace appear there.
        ASSERT_EQ(std::sscanf(text.c_str() + text.find('(', at) + 1, "%lf ,%lf ,%lf", &row[0], &row[1], &row[2]), 3)
            << name;
    }
    // The colour module's BT.601 video-range rows, which round to the textbook ones.
    const std::pair<const char *, std::array<double, 3>> textbook[] = {{"rgb_y", {0.257, 0.504, 0.098}},
                                                                       {"rgb_u", {-0.148, -0.291, 0.439}},
                                                                       {"rgb_v", {0.439, -0.368, -0.071}}};
    // Each forward row must lie within 5e-4 of the three-decimal textbook row, which means it
    // rounds to it.
    for (const auto &[name, row] : textbook)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rows[name][k], row[k], 5e-4) << name << " " << k;
    const std::array<double, 3> forward[] = {rows["rgb_y"], rows["rgb_u"], rows["rgb_v"]};
    const std::array<double, 3> inverse[] = {rows["yuv_r"], rows["yuv_g"], rows["yuv_b"]};
    // Multiplying the inverse by the forward rows must give the identity matrix within 1e-5. Entry
    // (i, j) is the sum over k of inverse[i][k] times forward[k][j]: 1 on the diagonal and 0
    // elsewhere.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += inverse[i][k] * forward[k][j];
            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-5) << "row " << i << " column " << j;
        }
}
