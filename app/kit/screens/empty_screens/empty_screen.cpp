/*
 * Lays out an image, a title and a message above two buttons and paints the backdrop behind them.
 * The constructor builds all child widgets once from the stored data; after that the page only
 * repaints and hands out the buttons' bars. Taps run handlers that live inside each button's own
 * closure.
 */
#include "kit/screens/empty_screens/empty_screen.h"

#include "kit/components/buttons/bk_button.h"
#include "kit/components/images/bk_image1.h"
#include "kit/components/kit_look.h"
#include "kit/components/texts/custom_texts.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

// The data is moved into m_data before the body runs, so the body must read m_data; the parameter
// is left moved-from.
BKEmptyScreen5::BKEmptyScreen5(BKEmptyScreenData data, std::function<void()> onPrimary,
                               std::function<void()> onSecondary, QWidget *parent)
    : QWidget(parent), m_data(std::move(data))
{
    using namespace kit::colors;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(0);
    // This stretch and the equal one after the message share the spare height, so image and texts
    // float centred above the buttons: 100 spare pixels give 50 on each side.
    column->addStretch(1);
    auto *image = new BKImage1(m_data.image, {.height = 200, .width = 200, .fit = kit::BoxFit::cover});
    image->setObjectName(QStringLiteral("emptyImage"));
    column->addWidget(image, 0, Qt::AlignHCenter);
    column->addSpacing(50);
    auto *title = new Heading4Text(m_data.title, {.fontWeight = 900, .color = argb(white), .textAlign = Qt::AlignHCenter});
    title->setObjectName(QStringLiteral("emptyTitle"));
    column->addWidget(title);
    column->addSpacing(20);
    auto *message =
        new Heading6Text(m_data.message, {.fontWeight = 300, .color = argb(white), .textAlign = Qt::AlignHCenter});
    message->setObjectName(QStringLiteral("emptyMessage"));
    column->addWidget(message);
    column->addStretch(1);

    // The handler moves into the closure and is tested at tap time, because calling an empty
    // std::function would throw.
    m_primary = new BKButton({.style = BKButtonStyle::style1,
                              .title = m_data.primaryButtonText,
                              .onTap = [onPrimary = std::move(onPrimary)] {
                                  if (onPrimary)
                                      onPrimary();
                              }});
    m_primary->setObjectName(QStringLiteral("emptyPrimary"));
    column->addWidget(m_primary);
    column->addSpacing(20);
    // The same style as the primary button; the colours passed here set it apart.
    m_secondary = new BKButton({.style = BKButtonStyle::style1,
                                .title = m_data.secondaryButtonText,
                                .backgroundColor = argb(white),
                                .textColor = argb(accent),
                                .outlineColor = argb(outline),
                                .onTap = [onSecondary = std::move(onSecondary)] {
                                    if (onSecondary)
                                        onSecondary();
                                }});
    m_secondary->setObjectName(QStringLiteral("emptySecondary"));
    column->addWidget(m_secondary);
    column->addSpacing(50);
}

void BKEmptyScreen5::paintEvent(QPaintEvent *)
{
    // The teal page under a gradient from clear at the top to black at the bottom, both as big as the page.
    QPainter p(this);
    p.fillRect(rect(), kitlook::accent());
    // Both points share one x, so the colour changes only downwards. Halfway down the black is
    // about half opaque, leaving the teal at about half its brightness. The ends follow the
    // current height, so the fade fits after a resize.
    QLinearGradient fade(QPointF(width() / 2.0, 0), QPointF(width() / 2.0, height()));
    fade.setColorAt(0, QColor(0, 0, 0, 0));
    fade.setColorAt(1, QColor(0, 0, 0, 255));
    p.fillRect(rect(), fade);
}

// Reaches through to the inner bar; the object name "emptyPrimary" sits on the BKButton around it.
QWidget *BKEmptyScreen5::primaryButton() const { return m_primary->button(); }

QWidget *BKEmptyScreen5::secondaryButton() const { return m_secondary->button(); }
