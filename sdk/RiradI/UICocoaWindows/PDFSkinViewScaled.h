// PDFSkinViewScaled: a skin view that draws its whole image into its bounds.
// Kept as library for plug-ins and hosts: no program of this tree uses it.
#pragma once

#include "PDFSkinView.h"

class PDFSkinViewScaled : public PDFSkinView {
    Q_OBJECT
public:
    explicit PDFSkinViewScaled(QWidget *parent = nullptr) : PDFSkinView(parent) {}

protected:
    void drawSkin(CGContextRef context, CGImageRef image) override;
};
