// PointelNormalOneSlider: a default slider (see PointelDefaultSlider.h) whose default is 1.0.
// Kept as library for plug-ins and hosts: no program of this tree uses it.
#pragma once

#include "PointelDefaultSlider.h"

class PointelNormalOneSlider : public PointelDefaultSlider {
    Q_OBJECT
public:
    explicit PointelNormalOneSlider(QWidget *parent = nullptr);
    ~PointelNormalOneSlider() override;
    QVariant defaultObjectValue() const override { return QVariant(1.0); }
};
