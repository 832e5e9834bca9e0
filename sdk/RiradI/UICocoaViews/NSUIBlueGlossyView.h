// NSUIBlueGlossyView: a glossy backdrop view whose default colour is the platform's blue.
// Kept as library for plug-ins and hosts: no program of this tree uses it.
#pragma once

#include <RiradI/UICocoaViews/NSUIGlossetteGlossyView.h>

class NSUIBlueGlossyView : public NSUIGlossetteGlossyView {
    Q_OBJECT

public:
    explicit NSUIBlueGlossyView(QWidget *parent = nullptr);

    static QColor defaultGlossyColor();
};
