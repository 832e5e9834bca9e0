/*
 * Registers the about box class and hides the window on a single click.
 */
#include "PDFSkinAboutBox.h"

#include <Foundation/NSObjCRuntime.h>

NS_REGISTER_CLASS(PDFSkinAboutBox);

void PDFSkinAboutBox::windowMouseMoveSize_SingleClick() { hide(); }
