/*
 * Takes all its painting from CLcdControl and sets just an object name.
 */
#pragma once

#include "ui/controls/LcdControl.h"

class CLcdTimeDisplayCtrl : public CLcdControl {
public:
    explicit CLcdTimeDisplayCtrl(QWidget* parent = nullptr) : CLcdControl(parent) {
        setObjectName(QStringLiteral("CLcdTimeDisplayCtrl"));
    }
};
