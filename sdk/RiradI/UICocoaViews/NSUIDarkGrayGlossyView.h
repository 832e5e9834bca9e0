// NSUIDarkGrayGlossyView: a glossy backdrop view whose default colour is the platform's dark grey.
// Kept as library for plug-ins and hosts: no program of this tree uses it.
#pragma once

#include <RiradI/UICocoaViews/NSUIGlossetteGlossyView.h>

class NSUIDarkGrayGlossyView : public NSUIGlossetteGlossyView {
    Q_OBJECT

public:
    explicit NSUIDarkGrayGlossyView(QWidget *parent = nullptr);

    static QColor defaultGlossyColor();
};
