#include <CoreFoundation/CFHolder.h>
#include <CoreG/Masks/namespace_CoreGraphics_MaskShapes.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include <CoreG/Drawing/namespace_CoreGeometry_PathVertices.h>
#include <CoreG/Drawing/namespace_CoreGraphics_ContextCentered.h>
#include <CoreG/Drawing/namespace_CoreGraphics_QuartzDrawing.h>
#include <CoreG/Drawing/namespace_CoreGraphics_ScaledRoundRect.h>
#include <CoreX/CoreMachDebugLog.h>

#include <CoreG/Masks/namespace_CoreGraphics_MaskPixels.h>

namespace CoreGraphics {

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr const char *kClipArtNames[] = {"MaskLipsInc", "MaskPeaceSign", "MaskButterfly", "MaskMaleSign",
                                         "MaskFemaleSign"};
constexpr int kClipArtCount = int(sizeof(kClipArtNames) / sizeof(kClipArtNames[0]));

CGRect CentredRect(CGPoint centre, CGFloat width, CGFloat height) {
    return CGRectMake(centre.x - width / 2, centre.y - height / 2, width, height);
}

CGPoint Centre(const CGRect &r) { return CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r)); }

void FillBlack(CGContextRef context) { CGContextSetRGBFillColor(context, 0, 0, 0, 1); }

// Fills a path made for it black and lets it go; nothing for a null path (too few points).
void FillPath(CGContextRef context, CGPathRef made) {
    const auto path = CFHolder<CGPathRef>::adopt(made);
    if (!path) return;
    FillBlack(context);
    CGContextBeginPath(context);
    CGContextAddPath(context, path.get());
    CGContextFillPath(context);
}

// Eight nested grey ellipses centred in `r`, the outermost twice its size, grey
// i/8 x 2 x param for the i-th from the inside.
void DrawConcentricEllipses(CGContextRef context, const CGRect &r, double param) {
    for (int i = 8; i >= 1; --i) {
        const double t = i * 0.125;
        const double g = t * 2 * param;
        CGContextSetRGBFillColor(context, g, g, g, 1);
        CGContextFillEllipseInRect(context, CentredRect(Centre(r), 2 * t * r.size.width, 2 * t * r.size.height));
    }
}

// Shape 1: for every pixel the squared, turned and stretched distance from the centre.
// The pixel at (w - x, h - y) is as far from the centre the other way (dx and dy negated
// exactly), so it has the same byte: the rows from h - 1 up to h / 2 are the first rows
// mirrored.
void PaintRadialGaussian(MaskContext &mask, double angleRadians, double k, double s) {
    const double w = mask.mImageWidth, h = mask.mImageHeight;
    const uint32_t width = mask.mImageWidth, height = mask.mImageHeight;
    const double sinA = std::sin(angleRadians), cosA = std::cos(angleRadians);
    const double uScale = k > 1 ? 2 - k : 1, vScale = std::min(k, 1.0);
    const double radius2 = (w / 2) * (w / 2);
    std::vector<double> dxSin(width), dxCos(width);
    for (uint32_t x = 0; x < width; ++x) {
        const double dx = w / 2 - x;
        dxSin[x] = dx * sinA;
        dxCos[x] = dx * cosA;
    }
    // Locals only, copied into the loops: a byte store could otherwise alias them.
    const double *const sines = dxSin.data(), *const cosines = dxCos.data();
    uint8_t *const data = mask.mImageDataBytes;
    const size_t rowBytes = mask.mImageRowBytes;
    // Between 0 and 1, so that the byte is its truncated 255-fold (as ByteOf gives it).
    const auto byteAt = [=](uint32_t x, double dyCos, double dySin) {
        const double u = (sines[x] + dyCos) * uScale;
        const double v = (cosines[x] - dySin) * vScale;
        return static_cast<uint8_t>(static_cast<int>(std::min(1.0, (u * u + v * v) / radius2 / s) * 255));
    };
    // Rows [0, computed) are worked out; row y >= computed mirrors row height - y.
    const uint32_t computed = height / 2 + 1;
    // A row in two passes, each simple enough for the compiler to vectorise.
    const auto paintRow = [=](uint32_t y, double *values) {
        uint8_t *row = data + size_t(y) * rowBytes;
        const double dy = h / 2 - y;
        const double dyCos = dy * cosA, dySin = dy * sinA;
        for (size_t x = 0; x < width; ++x) {
            const double u = (sines[x] + dyCos) * uScale;
            const double v = (cosines[x] - dySin) * vScale;
            values[x] = (u * u + v * v) / radius2 / s;
        }
        for (size_t x = 0; x < width; ++x) {
            const int byte = static_cast<int>(std::min(1.0, values[x]) * 255);
            row[x] = static_cast<uint8_t>(byte);
        }
    };
    const auto mirrorRow = [=](uint32_t y) {
        const uint8_t *source = data + size_t(height - y) * rowBytes;
        uint8_t *row = data + size_t(y) * rowBytes;
        const double dy = h / 2 - y;
        row[0] = byteAt(0, dy * cosA, dy * sinA);  // column 0 has no mirror image
        for (uint32_t x = 1; x < width; ++x) row[x] = source[width - x];
    };
    maskpixels::ForEachRowBand(std::min(computed, height), width, [&](uint32_t firstRow, uint32_t endRow) {
        std::vector<double> values(width);
        for (uint32_t y = firstRow; y < endRow; ++y) paintRow(y, values.data());
    });
    for (uint32_t y = computed; y < height; ++y) mirrorRow(y);
    mask.DidWritePixels();  // every pixel was written
}

// Shapes 16 to 18: the superformula outline of the type's parameters.
CGPathRef CreateSupershapePath(int type, const MaskParams &params, double side, CGPoint centre) {
    const double p1 = params.Param[1], p2 = params.Param[2], p3 = params.Param[3];
    CoreGeometry::SupershapeFn shape;
    shape.mSize = CGSizeMake(side, side);
    switch (type) {
    case 16:
        shape.SetParams(float(2 * std::trunc(14 * p1 + 3)), float(25 * p2 + 0.5), 9.29f, float(50 * p3 + 1), 1, 1,
                        1024, 1, 0, true);
        break;
    case 17:
        shape.SetParams(float((2 * std::trunc(10 * p1 + 0.5) + 1) / 2), float(2 * p3 - 1), 0, 5.92f, 1,
                        float(2 * p2 + 0.5), 1024, 4, 0, true);
        break;
    default:
        shape.SetParams(float(2 * std::trunc(16 * p1 + 0.5)), float(10 * p3 - 10), float(60 * p1 + 10), 0,
                        float(p2 + 0.6), 0.5f, 1024, 1, 0, true);
        break;
    }
    shape.Generate(centre);
    return CoreGeometry::CreatePathWithLines(shape, CGPointMake(0, 0), true);
}

// Shape 13: the polar rose r(theta) = a sin(k theta), a = 1.5 x side / 2, k the petal count
// (3..17), over theta in [0, 2 pi), filled (non-zero winding). Its outline is a polygon whose
// corners are spaced by the curvature: a few hundred lines instead of thousands of tiny
// arcs, and no curves for the rasteriser to flatten. A chord of length L on a curve of
// curvature c lies up to s = L^2 c / 8 inside it (the petals are convex), so each corner is
// moved outwards by s / 2: the chords then stray at most s / 2 either side of the curve and
// the area stays that of the curve, within s / 6 of a pixel per pixel of outline.
//
// All the petals are the same figure turned by multiples of pi / k (the sign of the radius
// alternates from petal to petal: a half turn), and each is symmetric about its middle, so
// the corners are worked out for half a petal and reused. With k odd, theta and theta + pi
// give the same point: the second half turn retraces the first (the petals would be wound
// twice, which non-zero filling treats as once), so only the first half turn is drawn.
std::vector<CGPoint> RoseOutline(double side, int petals) {
    constexpr double kSagitta = 0.01;  // pixels, before the corners are moved out
    const int k = std::clamp(petals, 3, 17);
    const double a = 1.5 * side / 2;
    if (!(a > 0) || !std::isfinite(a)) return {};
    const double petalAngle = kPi / k, middle = petalAngle / 2;
    const double maxStep = petalAngle / 8, minStep = petalAngle / 4096;
    // The corners of the first half petal, u from 0 to the middle, in the petal's frame.
    std::vector<CGPoint> corners;
    corners.reserve(512);
    for (double u = 0;;) {
        const double r = a * std::sin(k * u), dr = a * k * std::cos(k * u);
        const double speed2 = r * r + dr * dr;
        const double speed = std::sqrt(speed2);
        const double curvature = (r * r + 2 * dr * dr + k * k * r * r) / (speed2 * speed);
        double step = std::sqrt(8 * kSagitta / curvature) / speed;
        if (!(step <= maxStep)) step = maxStep;  // also NaN
        step = std::max(step, minStep);
        const double next = u + step > middle - minStep / 2 ? middle : u + step;
        // The chord to the next corner; at the tip, about the length of its two chords.
        const double length = speed * (u == middle ? step : next - u);
        // Not the centre, where all the petals meet.
        const double out = u == 0 ? 0 : length * length * curvature / 16 / speed;
        // Outwards: the normal (r, -r') in the radial and angular directions.
        const double radial = r + out * r, across = -out * dr;
        corners.push_back(CGPointMake(radial * std::cos(u) - across * std::sin(u),
                                      radial * std::sin(u) + across * std::cos(u)));
        if (u == middle) break;
        u = next;
    }
    // The second half mirrors the first about the petal's middle line, the end itself left
    // to the next petal's start.
    const size_t half = corners.size();
    const double c2 = std::cos(petalAngle), s2 = std::sin(petalAngle);
    for (size_t i = half - 1; i-- > 1;) {
        const CGPoint p = corners[i];
        corners.push_back(CGPointMake(p.x * c2 + p.y * s2, p.x * s2 - p.y * c2));
    }
    const int drawn = k % 2 == 0 ? 2 * k : k;  // petals to draw (see above)
    std::vector<CGPoint> outline;
    outline.reserve(corners.size() * size_t(drawn));
    for (int j = 0; j < drawn; ++j) {
        const double sign = j % 2 == 0 ? 1 : -1;
        const double cosTurn = sign * std::cos(j * petalAngle), sinTurn = sign * std::sin(j * petalAngle);
        for (const CGPoint &p : corners)
            outline.push_back(CGPointMake(cosTurn * p.x - sinTurn * p.y, sinTurn * p.x + cosTurn * p.y));
    }
    return outline;
}

// The area of a closed polygon within each pixel, accumulated edge by edge: each edge adds,
// to the pixels of every row it crosses, the signed area between it and the row's left end
// (as differences from pixel to pixel), and a running sum along the row gives the winding
// area, the exact coverage where the figure is wound once. The rose is wound once everywhere
// (its petals only touch), so this is what a fill with non-zero winding covers, without the
// general rasteriser's setup and sub-sample rows.
class CoverageRaster {
public:
    CoverageRaster(uint32_t width, uint32_t height, std::vector<float> &storage)
        : mWidth(width), mHeight(height), mStride(size_t(width) + 2), mCells(storage) {
        mCells.assign(mStride * height, 0.0f);
    }

    // An edge in pixel coordinates (y down). The parts right of the picture change no pixel
    // (the sums run left to right); those left of it act on the whole row, as if on its edge.
    void AddEdge(double x0, double y0, double x1, double y1) {
        if (!(y0 != y1) || !std::isfinite(x0 + y0 + x1 + y1)) return;
        for (const double boundary : {0.0, double(mWidth)}) {
            if ((x0 - boundary) * (x1 - boundary) < 0) {  // crosses it: in two pieces
                const double y = y0 + (boundary - x0) / (x1 - x0) * (y1 - y0);
                AddEdge(x0, y0, boundary, y);
                AddEdge(boundary, y, x1, y1);
                return;
            }
        }
        if (x0 >= mWidth && x1 >= mWidth) return;
        AddClipped(std::max(x0, 0.0), y0, std::max(x1, 0.0), y1);
    }

    // Every byte the edges reached becomes 255 less the figure's coverage of the pixel (black
    // over white); the others, which the figure does not cover, are left as they are. The rows
    // are independent: in bands on several threads for large figures.
    void CutInto(uint8_t *data, size_t rowBytes) const {
        if (mFirstRow >= mEndRow) return;
        const uint32_t first = uint32_t(mFirstColumn), end = std::min(uint32_t(mEndColumn), mWidth);
        const float *const cells = mCells.data();
        const size_t stride = mStride;
        const uint32_t firstRow = uint32_t(mFirstRow);
        maskpixels::ForEachRowBand(uint32_t(mEndRow - mFirstRow), end - first, [=](uint32_t bandFirst, uint32_t bandEnd) {
            for (uint32_t y = firstRow + bandFirst; y < firstRow + bandEnd; ++y) {
                const float *rowCells = cells + y * stride;
                uint8_t *row = data + y * rowBytes;
                float sum = 0;
                for (uint32_t x = first; x < end; ++x) {
                    sum += rowCells[x];
                    const float coverage = std::min(std::fabs(sum), 1.0f);
                    row[x] = static_cast<uint8_t>(255 - int(coverage * 255 + 0.5f));
                }
            }
        });
    }

private:
    // x0 and x1 within [0, width].
    void AddClipped(double x0, double y0, double x1, double y1) {
        double direction = 1;
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
            direction = -1;
        }
        const double slope = (x1 - x0) / (y1 - y0);
        const double top = std::max(y0, 0.0), bottom = std::min(y1, double(mHeight));
        double x = x0 + (top - y0) * slope;
        for (int y = int(std::floor(top)); y < int(std::ceil(bottom)); ++y) {
            const double dy = std::min(double(y + 1), bottom) - std::max(double(y), top);
            const double xNext = x + slope * dy;
            const double d = dy * direction;
            float *cells = mCells.data() + size_t(y) * mStride;
            const double left = std::min(x, xNext), right = std::max(x, xNext);
            const double leftFloor = std::floor(left);
            const int leftColumn = int(leftFloor), rightColumn = int(std::ceil(right));
            mFirstRow = std::min(mFirstRow, y);
            mEndRow = std::max(mEndRow, y + 1);
            mFirstColumn = std::min(mFirstColumn, leftColumn);
            mEndColumn = std::max(mEndColumn, rightColumn + 2);
            if (rightColumn <= leftColumn + 1) {
                // Within one pixel: the area right of the edge's middle goes to the next cell.
                const double middle = 0.5 * (x + xNext) - leftFloor;
                cells[leftColumn] += float(d - d * middle);
                cells[leftColumn + 1] += float(d * middle);
            } else {
                const double inverse = 1 / (right - left);
                const double leftFraction = left - leftFloor;
                const double first = 0.5 * inverse * (1 - leftFraction) * (1 - leftFraction);
                const double rightFraction = right - rightColumn + 1;
                const double last = 0.5 * inverse * rightFraction * rightFraction;
                cells[leftColumn] += float(d * first);
                if (rightColumn == leftColumn + 2) {
                    cells[leftColumn + 1] += float(d * (1 - first - last));
                } else {
                    const double second = inverse * (1.5 - leftFraction);
                    cells[leftColumn + 1] += float(d * (second - first));
                    for (int column = leftColumn + 2; column < rightColumn - 1; ++column)
                        cells[column] += float(d * inverse);
                    const double beforeLast = second + (rightColumn - leftColumn - 3) * inverse;
                    cells[rightColumn - 1] += float(d * (1 - beforeLast - last));
                }
                cells[rightColumn] += float(d * last);
            }
            x = xNext;
        }
    }

    uint32_t mWidth, mHeight;
    size_t mStride;
    std::vector<float> &mCells;
    // The rows and columns the edges reached: beyond them the figure covers nothing.
    int mFirstRow = INT_MAX, mEndRow = 0, mFirstColumn = INT_MAX, mEndColumn = 0;
};

// Shape 13 cut into an opaque mask, centred and turned by the angle (counter-clockwise, y up).
void PaintRose(MaskContext &mask, double side, int petals, double angleRadians) {
    const std::vector<CGPoint> outline = RoseOutline(side, petals);
    // Kept by each painting thread: a rebuild allocates nothing once the size has been seen.
    thread_local std::vector<float> storage;
    CoverageRaster raster(mask.mImageWidth, mask.mImageHeight, storage);
    const double cosA = std::cos(angleRadians), sinA = std::sin(angleRadians);
    const double cx = mask.mImageWidth / 2.0, cy = mask.mImageHeight / 2.0;
    const auto device = [&](CGPoint p) {
        return CGPointMake(cx + cosA * p.x - sinA * p.y, cy - (sinA * p.x + cosA * p.y));
    };
    CGPoint previous = device(CGPointMake(0, 0));  // the outline starts and ends at the centre
    for (size_t i = 0; i <= outline.size(); ++i) {
        const CGPoint next = i < outline.size() ? device(outline[i]) : device(CGPointMake(0, 0));
        raster.AddEdge(previous.x, previous.y, next.x, next.y);
        previous = next;
    }
    mask.WillAccessPixels();
    raster.CutInto(mask.mImageDataBytes, mask.mImageRowBytes);
    mask.DidWritePixels();
}

}  // namespace

int ClipArtCount() { return kClipArtCount; }

CFURLRef CopyClipArtURL(int index) {
    index = std::clamp(index, 0, kClipArtCount);
    if (index == kClipArtCount) return nullptr;
    return CopyMainBundleResourceURL(kClipArtNames[index], CFSTR("pdf"));
}

void MaskContext::MakeMaskShape(int type, const MaskParams *params) {
    if (!IsConstructed()) return;
    const MaskParams defaults;
    const MaskParams &p = params != nullptr ? *params : defaults;
    if (type < 1 || type > 18) {
        if (!MakeTransparent())
            _CoreMachDebugVerifyBody("MakeMaskShape", "/Code/sdk/CoreG/namespace_CoreGraphics_MaskContext", 923,
                                     " code : MakeTransparent()");
        return;
    }

    const double width = mImageWidth, height = mImageHeight;
    const double p0 = p.Param[0], p1 = p.Param[1];
    const double angle = p.AngleDegrees[0];

    // The origin at the mask's centre, turned by the angle; the scope restores the state.
    ContextCentered centered(CGRectMake(0, 0, width, height), mContext.get());
    if (angle != 0) CGContextRotateCTM(mContext.get(), angle * kPi / 180);

    const double s = p0 * 1.1 + 0.1;
    CGRect R = CentredRect(CGPointMake(0, 0), width * s, height * s);
    const double k = 2 * p1;
    if ((type == 4 || type == 5 || type == 8) && k != 1)
        R = CentredRect(Centre(R), R.size.width * std::min(k, 1.0), R.size.height * (k > 1 ? 2 - k : 1));
    const double m = std::min(R.size.width, R.size.height);
    const CGRect Q = CentredRect(Centre(R), m, m);

    // Every shape starts from an opaque mask and cuts its figure into it; the radial Gaussian
    // writes every byte itself.
    if (type != 1) MakeOpaque();
    CGContextRef context = mContext.get();
    switch (type) {
    case 1: PaintRadialGaussian(*this, angle * kPi / 180, k, s); break;
    case 2: DrawConcentricEllipses(context, Q, p1); break;
    case 5: DrawConcentricEllipses(context, R, p1); break;
    case 3:
        FillBlack(context);
        CGContextFillEllipseInRect(context, Q);
        break;
    case 4:
        FillBlack(context);
        CGContextFillEllipseInRect(context, R);
        break;
    case 6:
        FillBlack(context);
        CGContextFillRect(context, Q);
        break;
    case 8:
        FillBlack(context);
        CGContextFillRect(context, R);
        break;
    case 7:
    case 9: {
        const double corner = type == 7 ? (p1 + 0.05) * m * 0.5 : ((p1 + 0.1) + 0.05) * m * 0.5;
        const ScaledRoundRect record(type == 7 ? Q : R, corner, corner);
        FillBlack(context);
        RoundRectPathDraw(record, context, 0, 0, 0);
        break;
    }
    case 10:
    case 12:
    case 14: {
        const int n = type == 14 ? int(2 * (20 * p1 + 1)) : int(5 + 20 * p1);
        const int kind = type == 10   ? CoreGeometry::EquilateralVertices::kPolygon
                         : type == 12 ? CoreGeometry::EquilateralVertices::kStar
                                      : CoreGeometry::EquilateralVertices::kPinwheel;
        const CoreGeometry::EquilateralVertices vertices(CGSizeMake(m, m), n, kind, 0, 360);
        FillPath(context, CoreGeometry::CreatePathWithLines(vertices, CGPointMake(0, 0), true));
        break;
    }
    case 11:
        FillPath(context, CoreGeometry::CreatePathWithCurves(CoreGeometry::HeartSegments(R.size), CGPointMake(0, 0)));
        break;
    case 13: PaintRose(*this, m, int(14 * p1 + 3), angle * kPi / 180); break;
    case 15: {
        if (const auto url = CFHolder<CFURLRef>::adopt(CopyClipArtURL(int(p1 * (kClipArtCount + 1)))))
            DrawPDFPageInRect(context, url.get(), R, float(width / 640 * s), float(height / 480 * s));
        break;
    }
    default:  // 16, 17, 18
        FillPath(context, CreateSupershapePath(type, p, m, Centre(R)));
        break;
    }
}

}  // namespace CoreGraphics
