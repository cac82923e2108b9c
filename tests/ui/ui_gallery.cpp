// Not a test: draws the toolkit's parts into PNG files, so their look can be checked by eye after a change.
//
//   QT_QPA_PLATFORM=offscreen ui_gallery <output dir>
#include "ui/toolkit.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Draws a portrait for the avatars: a white head of radius 11 over shoulders centred on the bottom
// edge. The shoulders span y 44 to 84, so the part below 64 is cut off, and the head ends at y 35,
// which leaves a gap of 9 pixels of the background colour.
QPixmap face(const QColor &color)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it has to be filled before anything is painted on
    // it.
    image.fill(color);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(32, 24), 11, 11);
    p.drawEllipse(QPointF(32, 64), 24, 20);
    return QPixmap::fromImage(image);
}

// Pending events run first, so that queued layout and show work is done before the widget is
// grabbed. The suffix added here also selects the image format.
void save(QWidget *w, const QString &dir, const QString &name)
{
    QApplication::processEvents();
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    // Saving a pixmap does not create directories, so the whole path is made here; one that exists
    // already is fine.
    QDir().mkpath(dir);

    // Declared after the application, so the root and its child widgets are destroyed while the
    // application still exists.
    QWidget root;
    root.resize(720, 560);
    // Comes before the snack bar, sheet, dialog and page below: those calls name no parent widget.
    ui::installRootView(&root);
    auto *column = new QVBoxLayout(&root);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto *title = new QLabel(QStringLiteral("Extensions"));
    theme::setTextStyle(title, theme::TextStyle::HeadlineSmall);
    column->addWidget(title);

    auto *avatars = new QHBoxLayout;
    // The first value picks the face's background, the second is the status colour.
    for (const auto &[status, color] : {std::pair{true, QColor(0x4C, 0xAF, 0x50)}, std::pair{false, QColor(0xE5, 0x39, 0x35)}}) {
        auto *a = new ui::Avatar(30);
        a->setPixmap(face(status ? QColor(0x54, 0x6E, 0x7A) : QColor(0x8D, 0x6E, 0x63)));
        a->setStatus(color);
        avatars->addWidget(a);
    }
    // An avatar without a picture, to show what is drawn then.
    auto *plain = new ui::Avatar(30);
    plain->setStatus(theme::scheme().success);
    avatars->addWidget(plain);
    // A short and a long count, to show how the badge copes with one character and with four.
    for (const QString &count : {QStringLiteral("3"), QStringLiteral("100+")}) {
        auto *icon = new QLabel(QStringLiteral("Calls"));
        icon->setFixedSize(64, 40);
        icon->setAlignment(Qt::AlignCenter);
        new ui::Badge(icon, count);
        avatars->addWidget(icon);
    }
    avatars->addStretch();
    column->addLayout(avatars);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ui::makeButton(ui::ButtonVariant::Filled, QStringLiteral("Filled")));
    buttons->addWidget(ui::makeButton(ui::ButtonVariant::Tonal, QStringLiteral("Tonal")));
    buttons->addWidget(ui::makeButton(ui::ButtonVariant::Outlined, QStringLiteral("Outlined")));
    buttons->addWidget(ui::makeButton(ui::ButtonVariant::Text, QStringLiteral("Text")));
    column->addLayout(buttons);
    auto *field = new ui::TextField(QStringLiteral("Search"));
    column->addWidget(field);

    // Eight rows of 32 pixels make 256; the stretch factor gives the list the height the other
    // parts leave.
    auto *list = new ui::LoadMoreList;
    for (int i = 0; i < 8; ++i) {
        auto *row = new QLabel(QStringLiteral("  Row %1").arg(i + 1));
        row->setFixedHeight(32);
        list->appendRow(row);
    }
    list->finishLoading(true);
    column->addWidget(list, 1);

    // A child of the root that is in no layout, so it lies over the column.
    auto *group = new ui::DraggableGroup(&root);
    for (const QString &text : {QStringLiteral("#"), QStringLiteral("?")}) {
        auto *b = ui::makeButton(ui::ButtonVariant::Filled, text);
        b->setFixedSize(56, 56);
        b->setStyleSheet(QStringLiteral("border-radius: 16px; padding: 0;"));
        group->addButton(b);
    }
    root.show();
    // Placed after the root is shown, when the root has its size: the corner is worked out from
    // it.
    group->placeAt(Qt::BottomRightCorner, 24);
    group->show();
    save(&root, dir, QStringLiteral("screen"));

    ui::SnackBars::show(QStringLiteral("pbx.example.org Request timeout!"), 60000);
    save(&root, dir, QStringLiteral("snack_bar"));

    auto *sheet = new QWidget;
    auto *sheetColumn = new QVBoxLayout(sheet);
    sheetColumn->setContentsMargins(20, 20, 20, 20);
    sheetColumn->setSpacing(12);
    auto *heading = new QLabel(QStringLiteral("Add New Contact"));
    theme::setTextStyle(heading, theme::TextStyle::TitleLarge);
    sheetColumn->addWidget(heading);
    sheetColumn->addWidget(new ui::TextField(QStringLiteral("Name")));
    sheetColumn->addWidget(new ui::TextField(QStringLiteral("Phone Number")));
    sheetColumn->addWidget(ui::makeButton(ui::ButtonVariant::Filled, QStringLiteral("Save")));
    auto sheetResult = ui::showModalBottomSheet(sheet);
    save(&root, dir, QStringLiteral("sheet"));
    // Closed before the dialog opens, so the next picture does not show the sheet behind it. The
    // dialog and the page are popped for the same reason.
    ui::Navigator::root()->pop();

    auto alert = ui::showAlert(QStringLiteral("Logout"), QStringLiteral("Confirm logout?"),
                               {QStringLiteral("OK"), QStringLiteral("Cancel")}, false);
    save(&root, dir, QStringLiteral("dialog"));
    ui::Navigator::root()->pop();

    auto page = ui::Navigator::root()->push(new ui::PageScaffold(QStringLiteral("Extension 101"),
                                                                 new QLabel(QStringLiteral("  page body"))));
    save(&root, dir, QStringLiteral("page"));
    ui::Navigator::root()->pop();
    // Calling quit() before exec() would do nothing, so a zero timer calls it from inside the
    // loop.
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
