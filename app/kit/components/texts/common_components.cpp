/*
 * Builds the bill row and the section headings as plain widgets, each with a horizontal layout
 * without margins. Both public headings go through one private builder and differ only in title
 * size and vertical alignment. In either kind of row a stretch between the two parts pushes them
 * to opposite edges. The tap handler is moved from the caller into the wrapper around the link,
 * and the object names let a screen or a test find the parts with findChild.
 */
#include "kit/components/texts/common_components.h"

#include "kit/components/texts/custom_texts.h"
#include "kit/extensions/screen_part_extensions.h"
#include "kit/helper/translation.h"

#include <QApplication>
#include <QHBoxLayout>

namespace kit {
namespace {

// align goes to each item rather than to the row, so title and link keep their own height and are
// placed within the taller of the two. pixelSize() is -1 when the application font was set in
// points; the link then takes 14.
QWidget *heading(std::function<void()> onSeeAll, const QString &title, double size, Qt::Alignment align)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("heading"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *titleText = new BaseText(title, size, {.fontWeight = 700});
    titleText->setObjectName(QStringLiteral("title"));
    // The link keeps the ambient text size of the screen it is on.
    auto *link = new BaseText(tr(QStringLiteral("See All")), QApplication::font().pixelSize() > 0
                                                                  ? QApplication::font().pixelSize()
                                                                  : 14,
                              {.fontWeight = 600});
    // The name goes on the wrapper, so a lookup of "seeAll" gives the clickable widget and not the
    // text inside it.
    QWidget *tap = tapGesture(link, std::move(onSeeAll));
    tap->setObjectName(QStringLiteral("seeAll"));
    layout->addWidget(titleText, 0, align);
    layout->addStretch(1);
    layout->addWidget(tap, 0, align);
    return row;
}

} // namespace

QWidget *chargeRow(const QString &label)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("chargeRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *name = new BodyMediumText(label, {.fontWeight = 700});
    name->setObjectName(QStringLiteral("label"));
    auto *amount = new BodyMediumText(QString::fromLatin1(kChargeAmount), {.fontWeight = 600});
    amount->setObjectName(QStringLiteral("amount"));
    layout->addWidget(rP25(name));
    layout->addStretch(1);
    layout->addWidget(amount);
    return row;
}

QWidget *headingType2(std::function<void()> onSeeAll, const QString &title)
{
    return heading(std::move(onSeeAll), title, 25, Qt::AlignVCenter);
}

QWidget *headingType6(std::function<void()> onSeeAll, const QString &title)
{
    return heading(std::move(onSeeAll), title, 20, Qt::AlignTop);
}

} // namespace kit
