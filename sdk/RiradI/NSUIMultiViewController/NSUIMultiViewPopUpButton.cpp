/*
 * A QComboBox that works with its delegate as a multi-view host. A user's activation sends the
 * current entry's title to the host, and a refresh appends host titles not yet listed. The title
 * getter and setter map titles to the current index with exact, case-sensitive matching.
 */
#include <RiradI/NSUIMultiViewController/NSUIMultiViewPopUpButton.h>

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(NSUIMultiViewPopUpButton);

NSUIMultiViewPopUpButton::NSUIMultiViewPopUpButton(QWidget *parent) : QComboBox(parent) {
    // Only user activation is connected, so index changes made in code do not call back into the
    // host.
    connect(this, &QComboBox::activated, this, [this] { selectionChangedAction(this); });
}

NSUIMultiViewPopUpButton::~NSUIMultiViewPopUpButton() = default;

QString NSUIMultiViewPopUpButton::selectedMultiViewTitle() const {
    return currentIndex() < 0 ? QString() : currentText();
}

void NSUIMultiViewPopUpButton::setSelectedMultiViewTitle(const QString &title) {
    // A null or unlisted title clears the selection, because the index becomes -1.
    setCurrentIndex(title.isNull() ? -1 : findText(title, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

bool NSUIMultiViewPopUpButton::isTitleMemberOfPopUpMenu(const QString &title) const {
    return findText(title, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0;
}

void NSUIMultiViewPopUpButton::refreshMultiViewTitlesWithSelection(const QString &) {
    auto *host = dynamic_cast<NSUIMultiViewHostProtocol *>(mDelegate.data());
    if (host == nullptr) return;
    // The index is restored after appending because addItem on an empty combo makes its first
    // entry current.
    const int selected = currentIndex();
    for (const QString &title : host->switchingMultiViewTitleList())
        if (!isTitleMemberOfPopUpMenu(title)) addItem(title);
    setCurrentIndex(selected);
}

void NSUIMultiViewPopUpButton::selectionChangedAction(QObject *) {
    if (auto *host = dynamic_cast<NSUIMultiViewHostProtocol *>(mDelegate.data()))
        host->setSelectedMultiViewTitle(selectedMultiViewTitle());
}
