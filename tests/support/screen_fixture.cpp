#include "screen_fixture.h"

#include "testenv.h"

#include "ui/toolkit.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFileInfo>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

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
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

QString screenshot(QWidget *widget, const QString &name, int settleMs)
{
    const QString path = binaryDir() + QStringLiteral("/screenshots/") + name + QStringLiteral(".png");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QTest::qWait(settleMs);
    return widget->grab().save(path) ? path : QString();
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
