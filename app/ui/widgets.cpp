/*
 * Builds the widgets and icons the screens share. Widgets get their look from dynamic properties
 * such as variant and role, which the theme's style sheet matches, rather than from colours set
 * here. Icons come either from an SVG file, recoloured in its text before parsing, or from a
 * painter path on a 24 by 24 grid; both are painted at double pixel density unless svgPixmap() is
 * told otherwise. PageScaffold combines these parts and hands a click on its back button to the
 * Navigator.
 */
#include "ui/widgets.h"

#include "ui/navigator.h"
#include "ui/theme.h"

#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

QPushButton *makeButton(ButtonVariant variant, const QString &text, QWidget *parent)
{
    // Indexed by the enum value, so the order must follow ButtonVariant; a new variant needs its
    // name at the same position.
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
    // Being a child of the widget, the filter goes away with it even if the widget is never shown.
    explicit FocusOnShow(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            QPointer<QWidget> widget = static_cast<QWidget *>(watched);
            // The widget may be hidden or destroyed before the timer fires, hence the guarded
            // pointer and the visibility test.
            QTimer::singleShot(0, widget, [widget] {
                if (widget && widget->isVisible())
                    widget->setFocus(Qt::OtherFocusReason);
            });
            widget->removeEventFilter(this);
            // The filter is still running its own event handler here, so deletion has to wait for
            // the event loop.
            deleteLater();
        }
        // The show event is only observed; returning true would keep it from the widget.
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
    // Both lines have stretch 1 and the label 0, so the lines share the leftover width equally and
    // the text stays in the middle.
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
    // The replacement works on the file's bytes and must come before the renderer parses them.
    // HexRgb writes no alpha, so a translucent colour tints as an opaque one.
    if (color.isValid())
        svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    // A file that can be read but is not valid SVG also gives a null pixmap.
    if (!renderer.isValid())
        return QPixmap();
    // Size 20 at ratio 2.0 allocates 40x40 pixels. The ratio is set on the pixmap only after
    // painting, so the renderer fills the real pixels.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is changed and returned.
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

// Paints the path that build fills in, given in 24 by 24 coordinates, either outlined or filled.
// The ratio is set before painting here, so the painter counts logical pixels, and the scale also
// applies to the pen: at size 48 the factor is 2 and the stroke is 4 logical pixels wide.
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
    // The painter is ended explicitly because the pixmap is copied into the icon while p is still
    // in scope.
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
    // Replaces the 20 pixel size that makeButton() sets, to match the default size of arrowBack().
    m_back->setIconSize(QSize(24, 24));
    m_back->setToolTip(QObject::tr("Back"));
    row->addWidget(m_back);
    m_title = new ui::Label(title, bar);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    theme::setTextStyle(m_title, theme::TextStyle::TitleLarge);
    row->addWidget(m_title, 1);
    column->addWidget(bar);
    // A null body leaves a page with only its bar. Otherwise the page becomes the body's owner,
    // and the stretch gives it the height below the fixed bar.
    if (body) {
        body->setParent(this);
        column->addWidget(body, 1);
    }
    connect(m_back, &QPushButton::clicked, this, [this] { Navigator::popFrom(this); });
}

} // namespace ui
