/*
 * Builds the shared parts of pages that list people or numbers: a clickable card, a text line, a
 * shortener and the frame of a search page. buildTypeAheadPage() lays out the page and hands back
 * the field and the row layout, which the caller then connects and fills; no search happens here.
 */
#include "widgets/myContact/contact_rows.h"

#include "ui/widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

TapCard::TapCard(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap))
{
    setProperty("surface", QStringLiteral("card"));
    setCursor(Qt::PointingHandCursor);
}

void TapCard::mouseReleaseEvent(QMouseEvent *event)
{
    // The mouse stays grabbed from press to release, so dragging off the card before letting go
    // cancels the tap. An empty callback is allowed.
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
    // With max 4, "abcdef" becomes "abcd...", so the result can be three longer than max; "abcd"
    // stays as it is.
    return text.size() > max ? text.left(max) + QStringLiteral("...") : text;
}

TypeAheadLayout buildTypeAheadPage(QWidget *page, const QString &title, const QString &fieldName)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 8);
    auto *field = new QLineEdit(body);
    field->setObjectName(fieldName);
    field->setPlaceholderText(QStringLiteral("To:"));
    field->setFrame(false);
    QFont font = field->font();
    font.setPixelSize(20);
    field->setFont(font);
    column->addWidget(field);
    auto *scroll = new QScrollArea(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    // Keeps few rows at the top. A row appended with addWidget() would land below it, so rows have
    // to be inserted at count() - 1.
    rows->addStretch();
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ui::PageScaffold(title, body, page));
    return {field, rows};
}
