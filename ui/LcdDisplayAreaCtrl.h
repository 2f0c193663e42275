#pragma once

#include "ui/LcdControl.h"

class CLcdDisplayAreaCtrl : public CLcdControl {
    Q_OBJECT
public:
    explicit CLcdDisplayAreaCtrl(QWidget* parent = nullptr) : CLcdControl(parent) {
        setObjectName(QStringLiteral("CLcdDisplayAreaCtrl"));
    }
};
