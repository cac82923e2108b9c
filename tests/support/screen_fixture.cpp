/*
 * Makes the window a page is tested in, saves what widgets show as pictures, and finds a scroll
 * bar's thumb in two independent ways. rootWindow() has to come before showPage(), which adds the
 * page to the layout made there. shownThumbCentre() measures painted pixels while thumbRect() asks
 * the style; both answer in the bar's own coordinates, so a test can hold one against the other.
 */
#include "screen_fixture.h"

#include "testenv.h"

#include "ui/toolkit.h"

#include <QBuffer>
#include <QList>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QDir>
#include <QImage>
#include <QFileInfo>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace testenv {

std::unique_ptr<QWidget> rootWindow(QSize size)
{
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    ui::installRootView(window.get());
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    return window;
}

void showPage(QWidget *window, QWidget *page)
{
    window->layout()->addWidget(page);
    window->show();
    // A failed check returns from this function only, so the caller carries on with a window that
    // is not exposed.
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

QString screenshot(QWidget *widget, const QString &name, int settleMs)
{
    const QString path = binaryDir() + QStringLiteral("/screenshots/") + name + QStringLiteral(".png");
    // Made from the full file path, so a name with slashes gets its subfolders too.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QTest::qWait(settleMs);
    return widget->grab().save(path) ? path : QString();
}

int shownThumbCentre(QScrollBar *bar)
{
    // As the window shows it: a bar with a clear track lets the page through.
    QWidget *window = bar->window();
    const QImage image = window->grab(QRect(bar->mapTo(window, QPoint(0, 0)), bar->size()))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const bool vertical = bar->orientation() == Qt::Vertical;
    // Lengths here are image pixels, which outnumber the bar's own units on a high-density screen.
    const int length = vertical ? image.height() : image.width();
    const int across = vertical ? image.width() : image.height();
    if (length <= 0 || across <= 0)
        return -1;
    // How dark each line across the bar is, on average.
    QList<double> dark(length, 0.0);
    for (int i = 0; i < length; ++i) {
        double sum = 0;
        // Darkness is turned-round grey: black adds 255, white adds 0.
        for (int j = 0; j < across; ++j)
            sum += 255 - qGray(vertical ? image.pixel(j, i) : image.pixel(i, j));
        dark[i] = sum / across;
    }
    const auto [lo, hi] = std::minmax_element(dark.cbegin(), dark.cend());
    // Less than 8 of 255 between the lightest and the darkest line counts as an evenly drawn bar.
    if (*hi - *lo < 8)
        return -1;
    // A quarter of the way up: a faint but long band (a track drawn darker than its thumb) counts, so a short
    // dark mark (an arrow) does not outweigh it.
    const double threshold = *lo + (*hi - *lo) / 4;
    int bestStart = -1, bestLength = 0;
    // Walks the runs of lines above the threshold and keeps the longest, the first one on a tie.
    // With darkness 0, 0, 40, 40, 40, 0 the threshold is 10, and the run starts at 2 with length
    // 3.
    for (int i = 0; i < length;) {
        if (dark[i] <= threshold) {
            ++i;
            continue;
        }
        int j = i;
        while (j < length && dark[j] > threshold)
            ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    // Image pixels per unit of the bar. An image 400 long for a bar of 200 gives 2, so a band from
    // 100 with length 60 has its centre at 130 / 2 = 65.
    const double scale = double(length) / (vertical ? bar->height() : bar->width());
    return bestStart < 0 ? -1 : int((bestStart + bestLength / 2.0) / scale);
}

QRect thumbRect(QScrollBar *bar)
{
    // QScrollBar's own initStyleOption() is protected, so the fields the style reads are filled in
    // here from the public getters.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    // initFrom() does not set this flag from the orientation, and styles may read it instead of
    // the orientation field.
    if (bar->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace testenv
