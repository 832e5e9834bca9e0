// PointelNormalOneHalfSlider: a default slider (see PointelDefaultSlider.h) whose default is 0.5.
// Kept as library for plug-ins and hosts: no program of this tree uses it.
#pragma once

#include "PointelDefaultSlider.h"

class PointelNormalOneHalfSlider : public PointelDefaultSlider {
    Q_OBJECT
public:
    explicit PointelNormalOneHalfSlider(QWidget *parent = nullptr);
    ~PointelNormalOneHalfSlider() override;
    QVariant defaultObjectValue() const override { return QVariant(0.5); }
};
