#pragma once
// The screen tests' window and screenshots: a page shown on its own in a window that is the app's root view,
// and a PNG of what a widget shows, to look at by eye.

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

class QImage;
class QScrollBar;
class QWidget;

namespace testenv {

// A fresh top-level window of that size, made the root view (theme, root navigator, snack bars) and laid
// out to hold one page edge to edge. Make it before a page that looks for the root navigator.
std::unique_ptr<QWidget> rootWindow(QSize size);

// Puts page into a rootWindow() (which takes it), shows the window and checks, as part of the running test,
// that it is exposed.
void showPage(QWidget *window, QWidget *page);

// Saves what widget shows as screenshots/<name>.png in the build folder, after settleMs for the frame (and
// any slide) to settle. Gives the path; empty when the picture could not be saved.
QString screenshot(QWidget *widget, const QString &name, int settleMs = 200);

// Where a scroll bar's thumb shows, as the eye finds it: the centre of the longest band of the bar that is
// drawn clearly darker than the rest of it, along the bar, in the bar's own coordinates (-1 when nothing
// stands out). A thumb that reads the right way round has this inside thumbRect().
int shownThumbCentre(QScrollBar *bar);
// Where the style puts the thumb (the slider), in the bar's own coordinates.
QRect thumbRect(QScrollBar *bar);

// The picture as PNG file bytes (what a double serves as an image).
QByteArray pngBytes(const QImage &image);

} // namespace testenv
