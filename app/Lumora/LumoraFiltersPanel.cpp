/*
 * Builds the "1-D Filters" tool window in code: a FiltersWindow holding a vertical and a
 * horizontal section, each an NSOGLTexture1DViewNibbler curve editor with a function combo box,
 * four parameter sliders, a quantization spin box and an amount slider. The constructor runs
 * buildSection, then connectSection, then refreshSection on both sections, and each step relies on
 * the one before. Controls write to the editor's controller. The controller's parametersChanged
 * signal calls refreshSection back, which sets the controls under QSignalBlocker so the two
 * directions do not feed each other. The amount lives in the render buffer handed over by join();
 * a timer rereads it only while the window shows, and the launch and terminate notifications
 * restore and store the frame and visibility.
 */
#include "LumoraFiltersPanel.h"

#include <AppKit/NSWindow.h>
#include <CocoaGL/NSOGL1DTextureView.h>
#include <Foundation/NSApplication.h>
#include <Foundation/NSUserDefaults.h>
#include <LumoraApp/FrameLoop/LumoraRenderBuffer.h>
#include <LumoraApp/FrameLoop/NSUILumoraView.h>
#include <LumoraApp/MIDI/QMIDIController.h>
#include <LumoraApp/Skin/LumoraScreenPlace.h>
#include <LumoraApp/Skin/LumoraScrolling.h>
#include <RiradI/UIParamMapping/NSUIParamMapping.h>

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The tool window: Escape closes it whatever control has the focus (a key event rather than a
// window shortcut, which needs the panel to be the active window).
class FiltersWindow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Only a bare Escape closes the window. Escape with a modifier, and every other key, goes to
    // QWidget's handler, which leaves the event to travel on to the parent as usual.
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void showEvent(QShowEvent *event) override {
        QWidget::showEvent(event);
        // Runs after the base handler; the null test lets a window whose callback was never set
        // show and hide as usual.
        if (shown) shown(true);
    }
    void hideEvent(QHideEvent *event) override {
        QWidget::hideEvent(event);
        if (shown) shown(false);
    }

public:
    // Set by the panel's constructor to start and stop the amount poll: it is called with true on
    // every show and false on every hide.
    std::function<void(bool)> shown;
};

// A curve view's fixed side across its axis, and its least length along it: the editor draws
// the bars of 256 samples thinner than a pixel below 1.5 pixels a sample.
constexpr int kCurveThickness = 96;
// The 256 samples at 1.5 pixels each give these 384 pixels.
constexpr int kCurveLength = 384;
// How often the amounts are read back from the render buffer while the panel shows (a bookmark
// or preset may set them).
constexpr int kAmountPollMilliseconds = 250;

// Maps a 0..1 value to a slider position. NaN and infinities give 0; other values are clamped to
// 0..1, scaled by kSliderSteps and rounded, so 0.4567 gives 457 and 1.3 gives 1000.
int SliderValue(double normal) {
    if (!std::isfinite(normal)) return 0;
    return int(std::lround(std::clamp(normal, 0.0, 1.0) * LumoraFiltersPanel::kSliderSteps));
}

// Inverse of SliderValue over slider positions: 457 gives 0.457, so a value taken from a slider
// and set back lands on the same step.
double Normal(int value) { return double(value) / LumoraFiltersPanel::kSliderSteps; }

// Two decimals, so the labels show less than the slider holds: 0.457 shows as "0.46".
QString NormalText(double normal) { return QString::number(normal, 'f', 2); }

// Every control gets its screen-reader name and its tool tip together through this.
void Describe(QWidget *control, const QString &name, const QString &tip) {
    control->setAccessibleName(name);
    control->setToolTip(tip);
}

// Range 0..kSliderSteps (1000): arrow keys move 10 steps (0.01), page keys 100 (0.1), and strong
// focus lets both Tab and a click reach the slider.
QSlider *MakeSlider(QWidget *parent, const QString &objectName, const QString &name, const QString &tip) {
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(objectName);
    slider->setRange(0, LumoraFiltersPanel::kSliderSteps);
    slider->setSingleStep(10);
    slider->setPageStep(100);
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->setMinimumWidth(160);
    Describe(slider, name, tip);
    return slider;
}

QLabel *MakeValueLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Wide enough for the quantization label's "256 samples"; every value label gets this width,
    // so the value column keeps one width.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("256 samples")));
    return label;
}

}  // namespace

LumoraFiltersPanel::LumoraFiltersPanel(QWidget *parent) {
    // With a parent the tool window stays above it. The window is a separate widget from this
    // QObject; the destructor deletes it through mWindow.
    auto *window = new FiltersWindow(parent, Qt::Tool);
    mWindow = window;
    window->setObjectName(QStringLiteral("filtersPanel"));
    window->setWindowTitle(tr("1-D Filters"));
    window->setAccessibleName(tr("1-D Filters"));
    window->setToolTip(tr("The vertical and horizontal 1-D filters the effects receive (Escape closes)"));
    auto *layout = new QVBoxLayout(window);
    layout->setObjectName(QStringLiteral("filtersLayout"));
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);

    // Must be set before buildSection, which takes the names, titles and curve orientation from
    // it; mHorizontal keeps the default false.
    mVertical.vertical = true;
    // The build order is the order on screen: the vertical section on top, then 8 pixels, then the
    // horizontal one.
    buildSection(mVertical);
    layout->addSpacing(8);
    buildSection(mHorizontal);
    // Connections come after both sections exist, since connectSection reads the nibbler and every
    // control buildSection made.
    connectSection(mVertical);
    connectSection(mHorizontal);
    // Fills the controls from the controllers; mBuffer is still null here, so the amount sliders
    // stay disabled and their labels empty.
    refreshSection(mVertical);
    refreshSection(mHorizontal);

    // Parented to the window, so it goes when the window is deleted.
    auto *poll = new QTimer(window);
    poll->setInterval(kAmountPollMilliseconds);
    const auto refresh = [this] {
        refreshSection(mVertical);
        refreshSection(mHorizontal);
    };
    // With this as context, the poll stops calling refresh once the panel is destroyed.
    connect(poll, &QTimer::timeout, this, refresh);
    // The amounts are read back only while the panel shows, at once when it opens.
    window->shown = [poll, refresh](bool shown) {
        // On hide the poll stops; on show the amounts are read at once, then every 250 ms, so the
        // first reading does not wait for the timer.
        if (!shown) {
            poll->stop();
            return;
        }
        refresh();
        poll->start();
    };

    // Taller than a small screen: it scrolls. It asks for its whole height (adjustSize would
    // hold it to two thirds of the screen); its place fits it to the screen of the day.
    LumoraScrolling::scrollContents(window);
    // A stored frame, restored just below, replaces this size.
    window->resize(window->sizeHint());
    new LumoraWindowPlace(window);
    NSWindow::setFrameUsingName(window, QString::fromLatin1(kFrameKey));
    NSNotificationCenter &centre = NSNotificationCenter::defaultCenter();
    // The method names are those of the panel's Q_INVOKABLE methods, so renaming one side needs
    // the other renamed too.
    centre.addObserver(this, "applicationDidFinishLaunching", QString::fromLatin1(NSApplicationDidFinishLaunchingNotification), nullptr);
    centre.addObserver(this, "applicationWillTerminate", QString::fromLatin1(NSApplicationWillTerminateNotification), nullptr);
}

LumoraFiltersPanel::~LumoraFiltersPanel() {
    // Observers go before the window, so no notification reaches a panel being torn down.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    // mWindow is a QPointer: if the parent widget already deleted the window, data() is null and
    // the delete does nothing.
    delete mWindow.data();
}

// Null once the editor widget has been deleted, since the section holds it through a QPointer.
NSOGLTexture1DViewNibbler *LumoraFiltersPanel::verticalFilter() const { return mVertical.nibbler.data(); }
NSOGLTexture1DViewNibbler *LumoraFiltersPanel::horizontalFilter() const { return mHorizontal.nibbler.data(); }

// Appends a header label and a grid to the window's QVBoxLayout, so the constructor must have set
// that layout first. For the vertical section the controls fill columns 0 to 2 and the curve
// stands in column 3 across their rows. For the horizontal section the curve fills row 0 across
// columns 0 to 3 and the controls follow from row 1.
void LumoraFiltersPanel::buildSection(Section &section) {
    QWidget *window = mWindow.data();
    auto *layout = qobject_cast<QVBoxLayout *>(window->layout());
    const QString prefix = section.vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal");
    const QString title = section.vertical ? tr("Vertical filter") : tr("Horizontal filter");
    // For example, "vertical" and "AmplitudeSlider" give the object name
    // "verticalAmplitudeSlider".
    const auto name = [&prefix](const char *part) { return prefix + QLatin1String(part); };

    auto *header = new QLabel(QStringLiteral("<b>%1</b>").arg(title), window);
    header->setObjectName(prefix + QStringLiteral("Header"));
    header->setAccessibleName(title);
    layout->addWidget(header);

    auto *grid = new QGridLayout;
    grid->setObjectName(prefix + QStringLiteral("Layout"));
    grid->setContentsMargins(12, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    layout->addLayout(grid);

    // The editor: a view taller than wide for the vertical filter, wider than tall otherwise.
    auto *nibbler = new NSOGLTexture1DViewNibbler(window);
    nibbler->setObjectName(prefix + QStringLiteral("Filter"));
    section.nibbler = nibbler;
    if (section.vertical) {
        nibbler->setFixedWidth(kCurveThickness);
        nibbler->setMinimumHeight(kCurveLength);
        nibbler->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        nibbler->setFixedHeight(kCurveThickness);
        nibbler->setMinimumWidth(kCurveLength);
        nibbler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    const QString curveTip = section.vertical
                                 ? tr("The vertical filter's curve, top to bottom: draw on it with the mouse")
                                 : tr("The horizontal filter's curve, left to right: draw on it with the mouse");
    Describe(nibbler, tr("%1 curve").arg(title), curveTip);
    // The inner view, when there is one, gets the same name and tip, so a screen reader names the
    // curve whichever widget has the focus.
    if (QWidget *view = nibbler->textureView()) Describe(view, tr("%1 curve").arg(title), curveTip);

    int row = 0;
    // The horizontal curve spans the section; its controls keep the columns of the vertical
    // section's, beside whose curve they stand.
    if (!section.vertical) {
        // Spans columns 0 to 3 in row 0, and row becomes 1.
        grid->addWidget(nibbler, row++, 0, 1, 4);
        // Column 3 holds nothing under the horizontal curve; its 96-pixel minimum, the vertical
        // curve's width, lines up the control columns of the two sections.
        grid->setColumnMinimumWidth(3, kCurveThickness);
    }
    // 0 for the vertical section, 1 for the horizontal one.
    const int firstControlRow = row;
    // Setting the buddy makes the caption's "&" mnemonic move focus to its control; the value
    // label is optional, and the function row has none.
    const auto addRow = [&](const QString &label, QWidget *control, QLabel *value) {
        auto *caption = new QLabel(label, window);
        caption->setBuddy(control);
        grid->addWidget(caption, row, 0);
        grid->addWidget(control, row, 1);
        if (value != nullptr) grid->addWidget(value, row, 2);
        ++row;
    };

    // Item positions are the function numbers: connectSection passes the index to setSelectedFn,
    // and refreshSection sets it from selectedFn.
    section.function = new QComboBox(window);
    section.function->setObjectName(prefix + QStringLiteral("FunctionPopup"));
    section.function->addItems(NSOGL1DTextureViewController::functionNames());
    section.function->setFocusPolicy(Qt::StrongFocus);
    section.function->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Describe(section.function, tr("%1 function").arg(title), tr("The function that makes the curve"));
    addRow(tr("&Function"), section.function, nullptr);

    section.amplitude = MakeSlider(window, name("AmplitudeSlider"), tr("%1 amplitude").arg(title),
                                   tr("The height of the function's wave"));
    section.amplitudeValue = MakeValueLabel(window);
    addRow(tr("&Amplitude"), section.amplitude, section.amplitudeValue);

    section.frequencyCoarse = MakeSlider(window, name("FrequencyCoarseSlider"), tr("%1 frequency").arg(title),
                                         tr("How many waves the curve holds (the fine setting goes back to its middle)"));
    section.frequencyCoarseValue = MakeValueLabel(window);
    addRow(tr("F&requency"), section.frequencyCoarse, section.frequencyCoarseValue);

    section.frequencyFine = MakeSlider(window, name("FrequencyFineSlider"), tr("%1 fine frequency").arg(title),
                                       tr("A small change of the frequency around the coarse setting"));
    section.frequencyFineValue = MakeValueLabel(window);
    addRow(tr("Fi&ne"), section.frequencyFine, section.frequencyFineValue);

    section.phase = MakeSlider(window, name("PhaseSlider"), tr("%1 phase").arg(title), tr("Where the wave starts"));
    section.phaseValue = MakeValueLabel(window);
    addRow(tr("&Phase"), section.phase, section.phaseValue);

    section.quantization = new QSpinBox(window);
    section.quantization->setObjectName(prefix + QStringLiteral("QuantizationStepper"));
    section.quantization->setRange(int(NSOGL1DTextureView::kQuantizationMinimum), int(NSOGL1DTextureView::kQuantizationMaximum));
    section.quantization->setFocusPolicy(Qt::StrongFocus);
    section.quantization->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    section.quantization->setMinimumWidth(72);
    Describe(section.quantization, tr("%1 quantization").arg(title),
             tr("The curve's resolution: 2 to the power of this many samples (2 to 256)"));
    section.quantizationValue = MakeValueLabel(window);
    addRow(tr("&Quantization"), section.quantization, section.quantizationValue);
    // Keeps the fixed-size spin box at the left of its stretching column.
    grid->setAlignment(section.quantization, Qt::AlignLeft);

    section.amount = MakeSlider(window, name("AmountSlider"), tr("%1 amount").arg(title),
                                tr("How strongly the effect applies the filter"));
    section.amountValue = MakeValueLabel(window);
    // refreshSection enables it once mBuffer is set, and disables it again if the buffer is
    // destroyed.
    section.amount->setEnabled(false);  // until a render buffer is joined
    addRow(tr("A&mount"), section.amount, section.amountValue);

    // The slider column takes all the extra width.
    grid->setColumnStretch(1, 1);
    if (section.vertical) {
        // The rows keep their height beside the tall curve; the room left is under them.
        grid->setRowStretch(row, 1);
        // The curve spans every control row and the stretch row: for the vertical section row is 6
        // after six controls, so it takes rows 0 to 6, seven rows.
        grid->addWidget(nibbler, firstControlRow, 3, row + 1 - firstControlRow, 1);
    }
}

// Needs buildSection to have run on this section. The controller is the context of each control
// connection, so these connections end when the controller is destroyed.
void LumoraFiltersPanel::connectSection(Section &section) {
    NSOGLTexture1DViewNibbler *nibbler = section.nibbler.data();
    NSOGL1DTextureViewController *controller = nibbler->textureViewController();
    // Points at mVertical or mHorizontal, members that live as long as the panel that is the
    // context of the lambdas using s.
    Section *s = &section;
    // The controls set the controller's parameters and rebuild the curve from them.
    connect(section.function, &QComboBox::currentIndexChanged, controller, [controller](int index) {
        // -1 comes when the combo box is emptied; that is not a function number.
        if (index < 0) return;
        // When the controller already holds this function, the curve is rebuilt through
        // actionFunctionChanged rather than setting the same function again.
        if (controller->selectedFn() == unsigned(index)) controller->actionFunctionChanged();
        else controller->setSelectedFn(unsigned(index));
    });
    // Each row ties a slider to the controller setter it drives; coarse picks the rebuild action
    // that follows.
    const struct {
        QSlider *slider;
        void (NSOGL1DTextureViewController::*set)(float);
        bool coarse;
    } sliders[] = {
        {section.amplitude, &NSOGL1DTextureViewController::setFnAmplitude, false},
        {section.frequencyCoarse, &NSOGL1DTextureViewController::setFnFrequencyCoarse, true},
        {section.frequencyFine, &NSOGL1DTextureViewController::setFnFrequencyFine, false},
        {section.phase, &NSOGL1DTextureViewController::setFnPhase, false},
    };
    for (const auto &row : sliders) {
        auto set = row.set;
        const bool coarse = row.coarse;
        // set and coarse are copied into the lambda, because row refers to an array entry that is
        // gone after this function returns.
        connect(row.slider, &QSlider::valueChanged, controller, [controller, set, coarse](int value) {
            (controller->*set)(float(Normal(value)));
            // The coarse frequency calls actionFrequencyCoarseChanged; amplitude, fine frequency
            // and phase all call actionFunctionChanged.
            if (coarse) controller->actionFrequencyCoarseChanged();
            else controller->actionFunctionChanged();
        });
    }
    connect(section.quantization, &QSpinBox::valueChanged, controller, [controller](int q) {
        // Values below 1, and the value the controller already holds, change nothing, so the curve
        // is not rebuilt for a repeat.
        if (q < 1 || unsigned(q) == controller->quantizationAmount()) return;
        controller->setQuantizationAmount(unsigned(q));
        // A curve made by its function is made again at the new resolution; drawn samples are resampled.
        if (!controller->saveFilterSampleValues()) controller->actionFunctionChanged();
    });
    // Goes to the render buffer, not to the controller; without a buffer only the label changes.
    connect(section.amount, &QSlider::valueChanged, this, [this, s](int value) { setAmount(*s, Normal(value)); });

    // What a bookmark, a preset or the editor itself changes shows in the controls.
    connect(controller, &NSOGL1DTextureViewController::parametersChanged, this, [this, s] { refreshSection(*s); });
    // The view may be absent; then only parametersChanged refreshes the section.
    if (NSOGL1DTextureView *view = nibbler->textureView())
        connect(view, &NSOGL1DTextureView::quantizationAmountChanged, this, [this, s] { refreshSection(*s); });
}

// Returns at once when the editor is gone. Every control is set under a QSignalBlocker, so a
// refresh sends nothing back to the controller or the buffer, where it would set the same values
// again and rebuild the curve.
void LumoraFiltersPanel::refreshSection(Section &section) {
    NSOGLTexture1DViewNibbler *nibbler = section.nibbler.data();
    if (nibbler == nullptr) return;
    const NSOGL1DTextureViewController *controller = nibbler->textureViewController();
    const auto show = [](QSlider *slider, QLabel *label, double normal) {
        // While the user drags, neither the poll nor parametersChanged moves the slider or its
        // label.
        if (slider->isSliderDown()) return;  // the user's hand wins
        const QSignalBlocker blocker(slider);
        slider->setValue(SliderValue(normal));
        // The label shows the rounded slider value, not the raw one: 0.4567 sets the slider to 457
        // and the label to "0.46".
        label->setText(NormalText(Normal(slider->value())));
    };
    {
        const QSignalBlocker blocker(section.function);
        section.function->setCurrentIndex(int(controller->selectedFn()));
    }
    show(section.amplitude, section.amplitudeValue, controller->fnAmplitude());
    show(section.frequencyCoarse, section.frequencyCoarseValue, controller->fnFrequencyCoarse());
    show(section.frequencyFine, section.frequencyFineValue, controller->fnFrequencyFine());
    show(section.phase, section.phaseValue, controller->fnPhase());
    {
        const QSignalBlocker blocker(section.quantization);
        section.quantization->setValue(int(controller->quantizationAmount()));
    }
    section.quantizationValue->setText(
        tr("%1 samples").arg(NSOGL1DTextureView::valuesCountForQuantizationAmount(controller->quantizationAmount())));
    // Enabled only while a buffer is joined and alive: mBuffer is a QPointer, so after the buffer
    // is destroyed the next refresh disables the slider and clears its label.
    section.amount->setEnabled(mBuffer != nullptr);
    if (mBuffer) show(section.amount, section.amountValue, amount(section));
    else section.amountValue->setText(QString());
}

// Vertical reads the Y amount and horizontal the X amount, matching join, which gives the buffer
// the vertical editor as its Y filter; without a buffer it gives 0.
double LumoraFiltersPanel::amount(const Section &section) const {
    if (!mBuffer) return 0.0;
    return (section.vertical ? mBuffer->inputEffectTex1DYAmount() : mBuffer->inputEffectTex1DXAmount()).toDouble();
}

void LumoraFiltersPanel::setAmount(const Section &section, double normal) {
    if (mBuffer) {
        if (section.vertical) mBuffer->setInputEffectTex1DYAmount(normal);
        else mBuffer->setInputEffectTex1DXAmount(normal);
    }
    // The label is updated even without a buffer, so it follows the slider the user moved.
    section.amountValue->setText(NormalText(normal));
}

// Any argument may be null, and only the non-null ones are joined. mBuffer is set first, so the
// refreshes at the end enable the amount sliders and read the new buffer's amounts.
void LumoraFiltersPanel::join(LumoraRenderBuffer *buffer, NSUILumoraView *view, QMIDIController *midi) {
    NSOGLTexture1DViewNibbler *vertical = mVertical.nibbler.data(), *horizontal = mHorizontal.nibbler.data();
    mBuffer = buffer;
    if (buffer != nullptr) {
        // The composition's Y filter runs down the picture, its X filter across.
        buffer->setY1DTextureView(vertical);
        buffer->setX1DTextureView(horizontal);
    }
    if (view != nullptr) {
        view->outletVerticalImageFilter = vertical;
        view->outletHorizontalImageFilter = horizontal;
        // The bookmarks may have been linked already, before the filters were there.
        ParamMapping &map = view->bookmarkParamMapping();
        // Each suffix is registered for both directions; "quantization", for example, gives
        // "camera.filter.vertical.quantization" and "camera.filter.horizontal.quantization".
        for (const char *suffix : {"function.type", "function.phase", "function.amplitude", "function.frequency",
                                   "quantization", "values", "savesamplevalues", "sampledata"}) {
            map.SetParamControl(QStringLiteral("camera.filter.vertical.%1").arg(QLatin1String(suffix)), vertical);
            map.SetParamControl(QStringLiteral("camera.filter.horizontal.%1").arg(QLatin1String(suffix)), horizontal);
        }
    }
    if (midi != nullptr) {
        midi->setOutletVerticalFilter(vertical);
        midi->setOutletHorizontalFilter(horizontal);
    }
    refreshSection(mVertical);
    refreshSection(mHorizontal);
}

void LumoraFiltersPanel::applicationDidFinishLaunching(const NSNotification &) {
    // The frame is restored a second time once launching has finished, after the constructor's
    // first restore.
    NSWindow::setFrameUsingName(mWindow, QString::fromLatin1(kFrameKey));
    // Any non-zero stored value shows the panel; 0, the header's default, leaves it hidden.
    if (mWindow && NSUserDefaults::standardUserDefaults().integerForKey(QString::fromLatin1(kVisibleKey)) != 0) mWindow->show();
}

void LumoraFiltersPanel::applicationWillTerminate(const NSNotification &) {
    if (!mWindow) return;
    NSUserDefaults &defaults = NSUserDefaults::standardUserDefaults();
    // The frame, then the visibility as 1 or 0, are stored, and synchronize writes them out while
    // the application is still running.
    NSWindow::saveFrameUsingName(mWindow, QString::fromLatin1(kFrameKey));
    defaults.setInteger(mWindow->isVisible() ? 1 : 0, QString::fromLatin1(kVisibleKey));
    defaults.synchronize();
}
