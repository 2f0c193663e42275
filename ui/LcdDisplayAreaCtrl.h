/*
 * Adds an object name to the base; lacking Q_OBJECT, its meta-object still says CLcdControl.
 */
#pragma once

#include "ui/LcdControl.h"

class CLcdDisplayAreaCtrl : public CLcdControl {
public:
    explicit CLcdDisplayAreaCtrl(QWidget* parent = nullptr) : CLcdControl(parent) {
        setObjectName(QStringLiteral("CLcdDisplayAreaCtrl"));
    }
};
