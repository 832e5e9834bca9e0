// NSUIBlackGlossyView: a glossy backdrop view whose default colour is the platform's black.
// Kept as library for plug-ins and hosts: no program of this tree uses it.
#pragma once

#include <RiradI/UICocoaViews/NSUIGlossetteGlossyView.h>

class NSUIBlackGlossyView : public NSUIGlossetteGlossyView {
    Q_OBJECT

public:
    explicit NSUIBlackGlossyView(QWidget *parent = nullptr);

    static QColor defaultGlossyColor();
};
