/*
 * Combines the shadowed alpha window with the move-and-resize category; each press first tries the
 * standard loop, and only a refused press falls back to the base handling.
 */
#include "PDFSkinWindow.h"

#include <Foundation/NSObjCRuntime.h>

#include <QMouseEvent>

NS_REGISTER_CLASS(PDFSkinWindow);

PDFSkinWindow::PDFSkinWindow(const QRect &contentRect, unsigned styleMask, int backing, bool defer, QWidget *parent)
    : NSAlphaWindowWithShadow(contentRect, styleMask, backing, defer, parent), category_NSWindow_MouseMoveSize(this) {}

PDFSkinWindow::~PDFSkinWindow() = default;

void PDFSkinWindow::mousePressEvent(QMouseEvent *event) {
    // The loop refuses non-left presses, which therefore go to the base class.
    if (windowMouseMoveSize_StandardBehaviour(*event))
        event->accept();
    else
        NSAlphaWindowWithShadow::mousePressEvent(event);
}
