/*
 * Re-emits the plain-text edit's textChanged as stringChanged, the string property's notifier.
 */
#include "NSTextView.h"

NSTextView::NSTextView(QWidget *parent) : QPlainTextEdit(parent) {
    connect(this, &QPlainTextEdit::textChanged, this, &NSTextView::stringChanged);
}

NSTextView::~NSTextView() = default;
