#pragma once
// The list's header: white, a thin grey line under each heading and between headings, the
// headings centred in the header's own font (bold, 36 px high after SetBoldFont).

#include <QHeaderView>

class CExHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit CExHeaderCtrl(QWidget* parent = nullptr);

    void SetBoldFont();
    int HeaderHeight() const { return m_height; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont m_font;
    int m_height = 0; // 0: the style's height
};
