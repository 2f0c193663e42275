#pragma once
// Dialog sizes: the classic dialog-unit layout in pixels of the dialog's own font, and a dialog
// fitted to its contents with that layout as its smallest size. UI thread only.

#include <QFont>
#include <QSize>
#include <QString>

class QDialog;

// Dialog units in pixels: a horizontal unit is a quarter of the font's average Latin letter width,
// a vertical one an eighth of its line height.
QSize DialogUnitsToPixels(const QFont& font, QSize units);

// The width a title bar needs to show title whole in font: the text plus room for the window
// manager's icon and buttons.
int TitleBarWidth(const QFont& font, const QString& title);

// At least the layout of units, at least as wide as its title needs and as its contents ask;
// the dialog is resized to that.
void FitDialogToContents(QDialog* dialog, QSize units);
