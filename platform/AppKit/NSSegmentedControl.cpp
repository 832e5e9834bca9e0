/*
 * Makes a row of checkable tool buttons act as one segmented control by keeping them in an
 * exclusive QButtonGroup whose button ids equal their index in mSegments. setSegmentCount adds and
 * removes buttons only at the end, so each id keeps matching its position. The group's idClicked
 * sends the target-action, and its idToggled feeds selectedSegmentChanged.
 */
#include "NSSegmentedControl.h"

#include <Foundation/NSException.h>
#include <Foundation/NSKeyValueCoding.h>
#include <Foundation/NSObjCRuntime.h>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

#include <algorithm>

NS_REGISTER_CLASS(NSSegmentedControl);

NSSegmentedControl::NSSegmentedControl(QWidget *parent)
    : QWidget(parent), mLayout(new QHBoxLayout(this)), mGroup(new QButtonGroup(this)) {
    // Zero margins and spacing make the buttons touch edge to edge, so the row reads as one
    // control.
    mLayout->setContentsMargins(0, 0, 0, 0);
    mLayout->setSpacing(0);
    mGroup->setExclusive(true);
    connect(mGroup, &QButtonGroup::idClicked, this, &NSSegmentedControl::segmentClicked);
    // idToggled fires for both the button losing the check and the one gaining it. Only the
    // gaining one is reported, so a move from 1 to 2 emits once, with 2. It also fires when
    // setSelectedSegment checks a button in code.
    connect(mGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) emit selectedSegmentChanged(id);
    });
}

NSSegmentedControl::~NSSegmentedControl() = default;

void NSSegmentedControl::setSegmentCount(int count) {
    count = std::max(count, 0);
    // Buttons are removed from the end, so the ids of the remaining buttons, 0 to count - 1, still
    // match their positions.
    while (mSegments.size() > count) {
        QToolButton *button = mSegments.takeLast();
        mGroup->removeButton(button);
        delete button;
    }
    while (mSegments.size() < count) {
        auto *button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The id is the index the button is about to take: the third button added gets id 2.
        mGroup->addButton(button, int(mSegments.size()));
        mLayout->addWidget(button);
        mSegments.append(button);
    }
}

QStringList NSSegmentedControl::labels() const {
    QStringList labels;
    for (const QToolButton *button : mSegments) labels.append(button->text());
    return labels;
}

void NSSegmentedControl::setLabels(const QStringList &labels) {
    setSegmentCount(int(labels.size()));
    for (int segment = 0; segment < labels.size(); ++segment) setLabel(labels.at(segment), segment);
}

QString NSSegmentedControl::labelForSegment(int segment) const {
    if (segment < 0 || segment >= mSegments.size()) return QString();
    return mSegments.at(segment)->text();
}

void NSSegmentedControl::setLabel(const QString &label, int segment) {
    if (segment < 0 || segment >= mSegments.size()) return;
    mSegments.at(segment)->setText(label);
}

int NSSegmentedControl::selectedSegment() const { return mGroup->checkedId(); }

void NSSegmentedControl::setSelectedSegment(int segment) {
    if (segment >= 0 && segment < mSegments.size()) {
        mSegments.at(segment)->setChecked(true);
        return;
    }
    // An out-of-range number clears the selection. With nothing checked there is nothing to clear
    // and no signal is sent.
    if (QAbstractButton *checked = mGroup->checkedButton()) {
        // An exclusive group will not uncheck its only checked button, so exclusivity is lifted
        // around the uncheck.
        mGroup->setExclusive(false);
        checked->setChecked(false);
        mGroup->setExclusive(true);
        // The idToggled handler reports only checked buttons, so the cleared state is reported
        // here by hand as -1.
        emit selectedSegmentChanged(-1);
    }
}

QToolButton *NSSegmentedControl::segmentButton(int segment) const {
    if (segment < 0 || segment >= mSegments.size()) return nullptr;
    return mSegments.at(segment);
}

void NSSegmentedControl::segmentClicked(int) {
    // mTarget is a QPointer, so it reads null once the target object has been destroyed.
    if (mTarget.isNull() || mAction.isEmpty()) return;
    try {
        // The control itself is the action's argument. An NSException is logged with the action's
        // name and does not propagate out of the button group's signal.
        performSelector(mTarget.data(), mAction, NSKeyValueCoding::variantFromObject(this));
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("NSSegmentedControl %1: %2").arg(QString::fromUtf8(mAction), exception.description()));
    }
}
