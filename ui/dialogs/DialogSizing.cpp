#include "ui/dialogs/DialogSizing.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLayout>

#include <algorithm>

namespace {
// Room on a title bar besides its text: an icon and three buttons at about 30 px each, and the
// title font of many window managers is bold and a little larger than a dialog's.
constexpr int kTitleBarChrome = 130;
constexpr double kTitleFontAllowance = 1.2;
} // namespace

QSize DialogUnitsToPixels(const QFont& font, QSize units) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (letters / 26 + 1) / 2;
    const int baseY = metrics.height();
    return QSize(units.width() * baseX / 4, units.height() * baseY / 8);
}

int TitleBarWidth(const QFont& font, const QString& title) {
    const QFontMetrics metrics(font);
    return int(metrics.horizontalAdvance(title) * kTitleFontAllowance) + kTitleBarChrome;
}

void FitDialogToContents(QDialog* dialog, QSize units) {
    if (!dialog)
        return;
    if (QLayout* layout = dialog->layout())
        layout->activate();
    QSize minimum = DialogUnitsToPixels(dialog->font(), units);
    minimum.setWidth(
        std::max(minimum.width(), TitleBarWidth(dialog->font(), dialog->windowTitle())));
    minimum = minimum.expandedTo(dialog->minimumSizeHint());
    dialog->setMinimumSize(minimum);
    dialog->resize(minimum.expandedTo(dialog->sizeHint()));
}
