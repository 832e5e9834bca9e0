// NSUINfoGraffikRound: a round picture button (kind 3): a circle with its picture over 0.9 of it (see NSUINfoGraffik.h).
// Kept as library for plug-ins and hosts: no program of this tree uses it.
#pragma once

#include "NSUINfoGraffik.h"

class NSUINfoGraffikRound : public NSUINfoGraffik {
    Q_OBJECT
public:
    explicit NSUINfoGraffikRound(QWidget *parent = nullptr);
    ~NSUINfoGraffikRound() override;
};
