#pragma once
#include <QString>

// A control with its name set, as the windows name their controls.
template <typename W>
W *named(W *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}
