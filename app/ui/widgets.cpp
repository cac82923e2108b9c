#include "ui/widgets.h"

#include "ui/display_text.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace ui {

// ---- Label ---------------------------------------------------------------------------------------------

namespace {

constexpr int kUnbounded = 1 << 20;
const QChar kEllipsis(0x2026);

Qt::LayoutDirection directionOf(const QString &text) { return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight; }

// The lines of a text in a word-wrapped label whose words may be wider than its width: broken between
// words where they fit, inside a word where one does not. QPainter's own word wrap (what QLabel draws) lets
// such a word run past the edge. Line breaks and spacing as QPainter's.
struct BrokenLayout {
    QTextLayout layout;
    qreal height = 0;

    BrokenLayout(const QString &text, const QFont &font, int width, Qt::Alignment align, Qt::LayoutDirection direction)
    {
        QString laidOut = text;
        laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout.setText(laidOut);
        layout.setFont(font);
        QTextOption option(align & Qt::AlignHorizontal_Mask);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(direction);
        layout.setTextOption(option);
        const qreal leading = QFontMetricsF(font).leading();
        height = -leading;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            height += leading;
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        height = std::max<qreal>(height, 0);
    }
};

} // namespace

Label::Label(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

bool Label::drawsText() const
{
    // An empty text is also what a label showing a picture holds.
    return !text().isEmpty() && textFormat() == Qt::PlainText && !buddy()
        && !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

QSize Label::textMargins() const
{
    // What QLabel puts around its text: the frame and contents margins, the margin, and the indent (half an
    // "x" when a framed label sets none).
    const QMargins m = contentsMargins();
    const Qt::Alignment align = QStyle::visualAlignment(directionOf(text()), alignment());
    int indent = this->indent();
    if (indent < 0 && frameWidth())
        indent = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    indent = std::max(indent, 0);
    const int w = m.left() + m.right() + 2 * margin() + ((align & (Qt::AlignLeft | Qt::AlignRight)) ? indent : 0);
    const int h = m.top() + m.bottom() + 2 * margin() + ((align & (Qt::AlignTop | Qt::AlignBottom)) ? indent : 0);
    return QSize(w, h);
}

QRect Label::textRect() const
{
    QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const Qt::Alignment align = QStyle::visualAlignment(directionOf(text()), alignment());
    int indent = this->indent();
    if (indent < 0 && frameWidth())
        indent = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    if (indent > 0) {
        if (align & Qt::AlignLeft)
            r.setLeft(r.left() + indent);
        if (align & Qt::AlignRight)
            r.setRight(r.right() - indent);
        if (align & Qt::AlignTop)
            r.setTop(r.top() + indent);
        if (align & Qt::AlignBottom)
            r.setBottom(r.bottom() - indent);
    }
    return r;
}

QString Label::elided(const QString &text, int width) const
{
    const QFontMetrics fm = fontMetrics();
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = fm.elidedText(line, Qt::ElideRight, width);
    return lines.join(QLatin1Char('\n'));
}

bool Label::overflows(const QString &text, int width) const
{
    return fontMetrics().boundingRect(QRect(0, 0, width, kUnbounded), Qt::TextWordWrap, text).width() > width;
}

int Label::brokenHeight(const QString &text, int width) const
{
    const BrokenLayout broken(text, font(), width, alignment(), directionOf(text));
    return int(std::ceil(broken.height));
}

QSize Label::minimumSizeHint() const
{
    const QSize natural = QLabel::minimumSizeHint();
    if (!drawsText())
        return natural;
    // Room for "…": the text itself gives way to whatever else the window holds.
    const int least = textMargins().width() + fontMetrics().horizontalAdvance(kEllipsis);
    return QSize(std::min(natural.width(), least), natural.height());
}

int Label::heightForWidth(int width) const
{
    if (!wordWrap() || !drawsText())
        return QLabel::heightForWidth(width);
    const QSize margins = textMargins();
    const int textWidth = std::max(1, width - margins.width());
    const QString shown = displayText(text());
    if (!overflows(shown, textWidth))
        return QLabel::heightForWidth(width);
    return brokenHeight(shown, textWidth) + margins.height();
}

bool Label::isElided() const
{
    if (!drawsText() || wordWrap())
        return false;
    const QString shown = displayText(text());
    return elided(shown, textRect().width()) != shown;
}

void Label::paintEvent(QPaintEvent *event)
{
    if (!drawsText()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    QStyleOption option;
    option.initFrom(this);
    const QString shown = displayText(text());
    const Qt::LayoutDirection direction = directionOf(shown);
    const QRect rect = textRect();
    const Qt::Alignment align = QStyle::visualAlignment(direction, alignment());
    const int flags = int(align) | (wordWrap() ? int(Qt::TextWordWrap) : 0)
        | (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    if (wordWrap() && overflows(shown, rect.width())) {
        const BrokenLayout broken(shown, font(), rect.width(), align, direction);
        qreal top = rect.top();
        if (align & Qt::AlignBottom)
            top = rect.bottom() + 1 - broken.height;
        else if (!(align & Qt::AlignTop))
            top = rect.top() + (rect.height() - broken.height) / 2;
        painter.setPen(QPen(option.palette.brush(foregroundRole()), 1));
        painter.setClipRect(rect);
        broken.layout.draw(&painter, QPointF(rect.left(), top));
        return;
    }
    const QString drawn = wordWrap() ? shown : elided(shown, rect.width());
    style()->drawItemText(&painter, rect, flags, option.palette, isEnabled(), drawn, foregroundRole());
}

QPushButton *makeButton(ButtonVariant variant, const QString &text, QWidget *parent)
{
    static const char *const names[] = {"filled", "tonal", "outlined", "text", "icon"};
    auto *button = new QPushButton(text, parent);
    button->setProperty("variant", QString::fromLatin1(names[int(variant)]));
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(20, 20));
    return button;
}

namespace {

// Waits for the widget's first show, then hands it the focus on the next turn of the event loop.
class FocusOnShow : public QObject {
public:
    explicit FocusOnShow(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            QPointer<QWidget> widget = static_cast<QWidget *>(watched);
            QTimer::singleShot(0, widget, [widget] {
                if (widget && widget->isVisible())
                    widget->setFocus(Qt::OtherFocusReason);
            });
            widget->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

} // namespace

void focusWhenShown(QWidget *widget)
{
    if (widget)
        new FocusOnShow(widget);
}

TextField::TextField(const QString &hint, QWidget *parent) : QLineEdit(parent)
{
    setProperty("variant", QStringLiteral("outlined"));
    setPlaceholderText(hint);
}

void TextField::setLeadingIcon(const QIcon &icon) { addAction(icon, QLineEdit::LeadingPosition); }

void TextField::setObscured(bool obscured) { setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal); }

QFrame *makeDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setProperty("role", QStringLiteral("divider"));
    line->setFixedHeight(1);
    return line;
}

LabeledDivider::LabeledDivider(const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(makeDivider(this), 1, Qt::AlignVCenter);
    m_label = new ui::Label(text, this);
    m_label->setObjectName(QStringLiteral("dividerText"));
    m_label->setProperty("tone", QStringLiteral("variant"));
    theme::setTextStyle(m_label, theme::TextStyle::LabelLarge);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addWidget(makeDivider(this), 1, Qt::AlignVCenter);
}

QPixmap svgPixmap(const QString &path, int size, const QColor &color, qreal devicePixelRatio)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QPixmap();
    QByteArray svg = file.readAll();
    if (color.isValid())
        svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return QPixmap();
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon svgIcon(const QString &path, int size, const QColor &color) { return QIcon(svgPixmap(path, size, color)); }

namespace icons {

namespace {

QIcon drawn(int size, const QColor &color, const std::function<void(QPainterPath &)> &build, bool stroke)
{
    const qreal dpr = 2.0;
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    QPainterPath path;
    build(path);
    if (stroke) {
        p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
    }
    p.drawPath(path);
    p.end();
    return QIcon(pixmap);
}

} // namespace

QIcon arrowBack(const QColor &color, int size)
{
    return drawn(size, color, [](QPainterPath &path) {
        path.moveTo(20, 12);
        path.lineTo(4.5, 12);
        path.moveTo(11, 5);
        path.lineTo(4, 12);
        path.lineTo(11, 19);
    }, true);
}

QIcon close(const QColor &color, int size)
{
    return drawn(size, color, [](QPainterPath &path) {
        path.moveTo(6, 6);
        path.lineTo(18, 18);
        path.moveTo(18, 6);
        path.lineTo(6, 18);
    }, true);
}

QIcon expandMore(const QColor &color, int size)
{
    return drawn(size, color, [](QPainterPath &path) {
        path.moveTo(6, 9);
        path.lineTo(12, 15);
        path.lineTo(18, 9);
    }, true);
}

} // namespace icons

PageScaffold::PageScaffold(const QString &title, QWidget *body, QWidget *parent) : QFrame(parent), m_body(body)
{
    setObjectName(QStringLiteral("pageScaffold"));
    setProperty("role", QStringLiteral("page"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setProperty("surface", QStringLiteral("appBar"));
    bar->setFixedHeight(64);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 8, 16, 8);
    row->setSpacing(4);
    m_back = makeButton(ButtonVariant::Icon, QString(), bar);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setIcon(icons::arrowBack(theme::scheme().onSurface));
    m_back->setIconSize(QSize(24, 24));
    m_back->setToolTip(QObject::tr("Back"));
    row->addWidget(m_back);
    m_title = new ui::Label(title, bar);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    theme::setTextStyle(m_title, theme::TextStyle::TitleLarge);
    row->addWidget(m_title, 1);
    column->addWidget(bar);
    if (body) {
        body->setParent(this);
        column->addWidget(body, 1);
    }
    connect(m_back, &QPushButton::clicked, this, [this] { Navigator::popFrom(this); });
}

} // namespace ui
