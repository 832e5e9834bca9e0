// protocol_NSUIControlCellDelegate: what a control's cell may ask its delegate. The one
// operation is optional: the default answers nothing (nullopt) and the cell shows its own
// text for the value.
// Kept as library for plug-ins and hosts: no program of this tree uses it.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class protocol_NSUIControlCellDelegate {
public:
    // The text the cell shows for its value (controlCell:descriptionForValue:).
    virtual std::optional<QString> controlCell(QObject *cell, const QVariant &value);

protected:
    protocol_NSUIControlCellDelegate() = default;
    virtual ~protocol_NSUIControlCellDelegate() = default;
};
