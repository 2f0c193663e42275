#pragma once
// The status line: text drawn straight over the parent, which repaints under it whenever the
// text changes, so an old text never shows through a new one.

#include <QString>
#include <QWidget>

class CStatusTextArea : public QWidget {
    Q_OBJECT
public:
    explicit CStatusTextArea(QWidget* parent = nullptr);

    void SetText(const QString& text);
    const QString& Text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};
