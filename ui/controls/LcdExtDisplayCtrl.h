/*
 * Adds only an object name, which findChild and style sheets can select by.
 */
#pragma once

#include "ui/controls/LcdControl.h"

class CLcdExtDisplayCtrl : public CLcdControl {
public:
    explicit CLcdExtDisplayCtrl(QWidget* parent = nullptr) : CLcdControl(parent) {
        setObjectName(QStringLiteral("CLcdExtDisplayCtrl"));
    }
};
