#include "widgets/myContact/contact_rows.h"

#include "ui/widgets.h"

#include <QLabel>
#include <QMouseEvent>

TapCard::TapCard(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap))
{
    setProperty("surface", QStringLiteral("card"));
    setCursor(Qt::PointingHandCursor);
}

void TapCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

QLabel *plainRowLabel(const QString &text, int pixelSize, QWidget *parent, const char *objectName)
{
    auto *label = new ui::Label(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

QString ellipsized(const QString &text, int max)
{
    return text.size() > max ? text.left(max) + QStringLiteral("...") : text;
}
