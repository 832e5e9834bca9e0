// NSNeXTButton: a button of the NeXT-look family; it adds nothing to NSButton.
// Kept as library for plug-ins and hosts: no program of this tree uses it.
#pragma once

#include <AppKit/NSButton.h>

class NSNeXTButton : public NSButton {
    Q_OBJECT

public:
    explicit NSNeXTButton(QWidget *parent = nullptr);
    ~NSNeXTButton() override;
};
