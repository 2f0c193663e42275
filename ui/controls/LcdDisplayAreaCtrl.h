/*
 * A CLcdControl that differs from its base only in its object name.
 */
#pragma once

#include "ui/controls/LcdControl.h"

class CLcdDisplayAreaCtrl : public CLcdControl {
public:
    explicit CLcdDisplayAreaCtrl(QWidget* parent = nullptr) : CLcdControl(parent) {
        setObjectName(QStringLiteral("CLcdDisplayAreaCtrl"));
    }
};
