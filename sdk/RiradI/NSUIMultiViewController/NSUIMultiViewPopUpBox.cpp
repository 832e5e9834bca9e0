/*
 * Drives a multi-view box from a QComboBox. Activating an entry selects the page of that entry's
 * text, and the box's controller hooks read, set and rebuild the entries. refreshControllerList
 * fills the combo from the box's titles, sorted ignoring case, and reselects the entry of the page
 * shown. setControllerSelection moves the combo to a title and checks that it took. Missing
 * outlets and failed selections are reported.
 */
#include <RiradI/NSUIMultiViewController/NSUIMultiViewPopUpBox.h>

#include <CoreX/CoreMachDebugLog.h>
#include <Foundation/NSObjCRuntime.h>

#include <QSignalBlocker>

#include <algorithm>

NS_REGISTER_CLASS(NSUIMultiViewPopUpBox);

namespace {

constexpr char kFile[] = "/Code/sdk/RiradI/NSUIMultiViewController/NSUIMultiViewBox";

}  // namespace

NSUIMultiViewPopUpBox::NSUIMultiViewPopUpBox(QWidget *parent) : NSUIMultiViewBox(parent) {}

NSUIMultiViewPopUpBox::~NSUIMultiViewPopUpBox() = default;

void NSUIMultiViewPopUpBox::setPopupButton(QComboBox *popup) {
    if (mPopupButton.data() == popup) return;
    // The old combo's connection is dropped first, so only the current combo's activations reach
    // the box. Setting the same combo again returns early and keeps its one connection.
    disconnect(mActivated);
    mPopupButton = popup;
    if (popup != nullptr)
        mActivated = connect(popup, &QComboBox::activated, this,
                             [this](int index) { selectViewByItemTitle(mPopupButton->itemText(index)); });
}

void NSUIMultiViewPopUpBox::awakeFromNib() {
    NSUIMultiViewBox::awakeFromNib();
    if (mPopupButton.isNull())
        _CoreMachDebugVerifyBody("-[NSUIMultiViewPopUpBox awakeFromNib]", kFile, 240, " code : _popupButton");
}

QString NSUIMultiViewPopUpBox::controllerSelection() const {
    if (mPopupButton.isNull() || mPopupButton->currentIndex() < 0) {
        _CoreMachDebugVerifyBody("-[NSUIMultiViewPopUpBox controllerSelection]", kFile, 245,
                                 " code : [[_popupButton selectedItem] title]");
        return QString();
    }
    return mPopupButton->currentText();
}

bool NSUIMultiViewPopUpBox::setControllerSelection(const QString &title) {
    static const char kFunction[] = "-[NSUIMultiViewPopUpBox setControllerSelection:]";
    if (title.isNull()) {
        _CoreMachDebugVerifyBody(kFunction, kFile, 251, " code : multiViewTitle");
        return false;
    }
    // A title that is not listed makes findText give -1, which clears the combo. The read below
    // then reports, and false is answered.
    if (!mPopupButton.isNull()) mPopupButton->setCurrentIndex(mPopupButton->findText(title, Qt::MatchExactly));
    const QString selection = controllerSelection();
    if (selection.isNull()) {
        _CoreMachDebugVerifyBody(kFunction, kFile, 257, " code : selection");
        return false;
    }
    return selection == title;
}

void NSUIMultiViewPopUpBox::refreshControllerList() {
    if (mPopupButton.isNull()) {
        _CoreMachDebugVerifyBody("-[NSUIMultiViewPopUpBox refreshControllerList]", kFile, 270, " code : dynamicMenu");
        return;
    }
    QStringList titles = this->titles();
    std::stable_sort(titles.begin(), titles.end(),
                     [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    // Signals are blocked while the combo is cleared and refilled, so listeners see none of the
    // intermediate index changes.
    const QSignalBlocker blocker(mPopupButton.data());
    mPopupButton->clear();
    for (const QString &title : titles) mPopupButton->addItem(title);
    // The entry of the page shown stays selected; with no page shown none is.
    const QString shown = selectedView() == nullptr ? QString() : viewsByTitle().key(selectedView());
    // A shown page missing from the dictionary gets a null key and also clears the selection.
    // Example: titles "b","A" are listed as "A","b", and with page "b" shown, index 1 is selected.
    mPopupButton->setCurrentIndex(shown.isNull() ? -1 : mPopupButton->findText(shown, Qt::MatchExactly));
}
