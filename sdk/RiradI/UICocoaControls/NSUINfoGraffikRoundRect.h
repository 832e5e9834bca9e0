// NSUINfoGraffikRoundRect: a rounded-square picture button (kind 2) with a margin of 2 (see NSUINfoGraffik.h).
// Kept as library for plug-ins and hosts: no program of this tree uses it.
#pragma once

#include "NSUINfoGraffik.h"

class NSUINfoGraffikRoundRect : public NSUINfoGraffik {
    Q_OBJECT
public:
    explicit NSUINfoGraffikRoundRect(QWidget *parent = nullptr);
    ~NSUINfoGraffikRoundRect() override;
};
