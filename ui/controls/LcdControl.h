#pragma once
// What the four LCD display controls share: a widget that shows only its copy of the background.
// The view makes them and keeps them hidden; no value is ever given to them.

#include "ui/controls/PseudoTransparentBackgroundControl.h"

#include <QImage>
#include <QWidget>

class CLcdControl : public QWidget, public IPseudoTransparentBackgroundControl {
    Q_OBJECT
public:
    explicit CLcdControl(QWidget* parent = nullptr);
    void CaptureBackground(const QImage* background) override;
    bool IsBackgroundCaptured() const { return m_backgroundCaptured; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_background;
    bool m_backgroundCaptured = false;
};
