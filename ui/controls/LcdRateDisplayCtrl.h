/*
 * Behaves exactly as CLcdControl; the object name alone sets it apart.
 */
#pragma once

#include "ui/controls/LcdControl.h"

class CLcdRateDisplayCtrl : public CLcdControl {
public:
    explicit CLcdRateDisplayCtrl(QWidget* parent = nullptr) : CLcdControl(parent) {
        setObjectName(QStringLiteral("CLcdRateDisplayCtrl"));
    }
};
