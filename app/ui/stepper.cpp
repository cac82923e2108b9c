#include "ui/stepper.h"

#include "ui/busy_button.h"
#include "ui/form_keys.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

namespace {

constexpr int kCircle = 24;
constexpr int kSide = 24;                      // the stepper's margin left and right
constexpr int kLineX = kSide + kCircle / 2;    // where the vertical connector runs
constexpr int kTextGap = 12;
constexpr int kHeaderPad = 16;                 // above and below the circle of a vertical header

QColor lineColor() { return theme::scheme().outlineVariant; }

} // namespace

// One step's header: the circle with the step's mark, the title and the subtitle. Vertically stacked
// headers also draw their part of the line that joins the circles.
class StepHeader : public QWidget {
public:
    StepHeader(int index, QWidget *parent) : QWidget(parent), m_index(index)
    {
        setObjectName(QStringLiteral("stepHeader%1").arg(index));
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setSpacing(0);
        row->addSpacing(kCircle + kTextGap);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = new Label(this);
        m_title->setObjectName(QStringLiteral("stepTitle"));
        theme::setTextStyle(m_title, theme::TextStyle::BodyLarge);
        m_subtitle = new Label(this);
        m_subtitle->setObjectName(QStringLiteral("stepSubtitle"));
        m_subtitle->setWordWrap(true);
        theme::setTextStyle(m_subtitle, theme::TextStyle::BodySmall);
        texts->addWidget(m_title);
        texts->addWidget(m_subtitle);
        row->addLayout(texts, 1);
        setVertical(true, false, false);
    }

    std::function<void(int)> onTap;

    QLabel *title() const { return m_title; }
    QLabel *subtitle() const { return m_subtitle; }

    void setInfo(const StepInfo &info)
    {
        m_info = info;
        m_title->setText(info.title);
        m_subtitle->setText(info.subtitle);
        m_subtitle->setVisible(!info.subtitle.isEmpty());
        const char *tone = info.state == StepState::Error ? "error"
            : info.state == StepState::Disabled          ? "variant"
                                                          : "";
        m_title->setProperty("tone", QString::fromLatin1(tone));
        m_subtitle->setProperty("tone", QString::fromLatin1(info.state == StepState::Error ? "error" : "variant"));
        theme::repolish(m_title);
        theme::repolish(m_subtitle);
        setCursor(info.state == StepState::Disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
        update();
    }

    // Vertical headers stand in a column and draw the connector above (unless first) and below (unless last).
    void setVertical(bool vertical, bool first, bool last)
    {
        m_vertical = vertical;
        m_first = first;
        m_last = last;
        if (vertical)
            layout()->setContentsMargins(kSide, kHeaderPad, kSide, kHeaderPad);
        else
            layout()->setContentsMargins(0, 8, 0, 8);
        update();
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
            && m_info.state != StepState::Disabled && onTap)
            onTap(m_index);
    }

    void paintEvent(QPaintEvent *) override
    {
        const theme::Scheme &c = theme::scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int left = m_vertical ? kSide : 0;
        // The circle sits level with the title's line.
        const int top = m_title->geometry().center().y() - kCircle / 2;
        const QRectF circle(left, top, kCircle, kCircle);
        if (m_vertical) {
            p.setPen(QPen(lineColor(), 1));
            if (!m_first)
                p.drawLine(QPointF(kLineX, 0), QPointF(kLineX, circle.top() - 4));
            if (!m_last)
                p.drawLine(QPointF(kLineX, circle.bottom() + 4), QPointF(kLineX, height()));
        }

        if (m_info.state == StepState::Error) {
            QPainterPath triangle;
            triangle.moveTo(circle.center().x(), circle.top() + 1);
            triangle.lineTo(circle.right(), circle.bottom() - 1);
            triangle.lineTo(circle.left(), circle.bottom() - 1);
            triangle.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(c.error);
            p.drawPath(triangle);
            p.setPen(c.onError);
            QFont f = font();
            f.setPixelSize(14);
            f.setBold(true);
            p.setFont(f);
            p.drawText(circle.adjusted(0, 5, 0, 0), Qt::AlignCenter, QStringLiteral("!"));
            return;
        }

        QColor fill = c.onSurface;
        fill.setAlphaF(0.38);
        if (m_info.isActive && m_info.state != StepState::Disabled)
            fill = c.primary;
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(circle);

        const QColor mark = m_info.isActive ? c.onPrimary : c.surface;
        const QPointF o = circle.topLeft();
        switch (m_info.state) {
        case StepState::Editing: {
            // A pencil, drawn on a 24 grid.
            QPainterPath pencil;
            pencil.moveTo(o + QPointF(7, 17));
            pencil.lineTo(o + QPointF(7.6, 14.4));
            pencil.lineTo(o + QPointF(14.6, 7.4));
            pencil.lineTo(o + QPointF(16.6, 9.4));
            pencil.lineTo(o + QPointF(9.6, 16.4));
            pencil.closeSubpath();
            p.setBrush(mark);
            p.drawPath(pencil);
            break;
        }
        case StepState::Complete: {
            QPainterPath check;
            check.moveTo(o + QPointF(7, 12.5));
            check.lineTo(o + QPointF(10.5, 16));
            check.lineTo(o + QPointF(17, 8.5));
            p.setPen(QPen(mark, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(check);
            break;
        }
        default: {
            p.setPen(mark);
            QFont f = font();
            f.setPixelSize(12);
            p.setFont(f);
            p.drawText(circle, Qt::AlignCenter, QString::number(m_index + 1));
            break;
        }
        }
    }

private:
    int m_index;
    StepInfo m_info;
    Label *m_title;
    Label *m_subtitle;
    bool m_vertical = true;
    bool m_first = false;
    bool m_last = false;
};

namespace {

// The frame under the current header of a vertical stepper: the content and the controls, with the line to
// the next step's circle running down its left side.
class VerticalBody : public QWidget {
public:
    VerticalBody(bool last, QWidget *parent) : QWidget(parent), m_last(last)
    {
        setObjectName(QStringLiteral("stepBody"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_last)
            return;
        QPainter p(this);
        p.setPen(QPen(lineColor(), 1));
        p.drawLine(QPointF(kLineX, 0), QPointF(kLineX, height()));
    }

private:
    bool m_last;
};

} // namespace

Stepper::Stepper(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("stepper"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_controls = makeControls();
    rebuild();
}

QWidget *Stepper::makeControls()
{
    auto *controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("stepControls"));
    auto *row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 16, 0, 8);
    row->setSpacing(8);
    m_continue = makeButton(ButtonVariant::Filled, QStringLiteral("Continue"), controls);
    m_continue->setObjectName(QStringLiteral("stepContinue"));
    m_continue->setMinimumWidth(132);
    m_cancel = makeButton(ButtonVariant::Text, QStringLiteral("Cancel"), controls);
    m_cancel->setObjectName(QStringLiteral("stepCancel"));
    row->addWidget(m_continue);
    row->addWidget(m_cancel);
    row->addStretch();
    m_continueBusy = new BusyButton(m_continue);
    connect(m_continue, &QPushButton::clicked, this, &Stepper::continuePressed);
    connect(m_cancel, &QPushButton::clicked, this, &Stepper::cancelPressed);
    return controls;
}

void Stepper::addStep(const StepInfo &info, QWidget *content)
{
    Entry entry;
    entry.info = info;
    entry.header = new StepHeader(int(m_steps.size()), this);
    entry.header->setInfo(info);
    entry.header->onTap = [this](int index) { Q_EMIT stepTapped(index); };
    entry.content = content;
    content->setParent(this);
    m_steps.append(entry);
    rebuild();
}

void Stepper::setSteps(const QList<StepInfo> &steps)
{
    for (int i = 0; i < m_steps.size() && i < steps.size(); ++i) {
        if (m_steps[i].info == steps[i])
            continue;
        m_steps[i].info = steps[i];
        m_steps[i].header->setInfo(steps[i]);
    }
}

void Stepper::setCurrentStep(int index)
{
    if (index == m_current || index < 0 || index >= count())
        return;
    m_current = index;
    rebuild();
    // The step that opens takes the keyboard where the one that closed had it (its fields are hidden now),
    // so the user types on without a click.
    if (QWidget *content = m_steps[index].content; content) {
        if (FormKeys *keys = FormKeys::of(content); keys && keys->firstField()) {
            QPointer<QWidget> first = keys->firstField();
            QTimer::singleShot(0, this, [first] {
                if (first && first->isVisible())
                    first->setFocus(Qt::OtherFocusReason);
            });
        }
    }
}

void Stepper::setType(StepperType type)
{
    if (type == m_type)
        return;
    m_type = type;
    rebuild();
}

void Stepper::setBusy(bool busy) { m_continueBusy->setBusy(busy); }

bool Stepper::isBusy() const { return m_continueBusy->isBusy(); }

StepInfo Stepper::step(int index) const { return index >= 0 && index < count() ? m_steps[index].info : StepInfo(); }

QWidget *Stepper::header(int index) const { return index >= 0 && index < count() ? m_steps[index].header : nullptr; }

QWidget *Stepper::content(int index) const { return index >= 0 && index < count() ? m_steps[index].content : nullptr; }

void Stepper::rebuild()
{
    // Headers, contents and controls outlive the frames they are laid out in: take them back first.
    for (Entry &e : m_steps) {
        e.header->setParent(this);
        e.content->setParent(this);
        e.content->hide();
    }
    m_controls->setParent(this);
    delete m_body;
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("stepperBody"));
    m_layout->addWidget(m_body);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (m_type == StepperType::Vertical) {
        for (int i = 0; i < count(); ++i) {
            Entry &e = m_steps[i];
            const bool last = i == count() - 1;
            e.header->setParent(m_body);
            e.header->setVertical(true, i == 0, last);
            column->addWidget(e.header);
            e.header->show();
            if (i != m_current)
                continue;
            auto *body = new VerticalBody(last, m_body);
            auto *inner = new QVBoxLayout(body);
            inner->setContentsMargins(kSide + kCircle + kTextGap, 0, kSide, 8);
            inner->setSpacing(0);
            e.content->setParent(body);
            inner->addWidget(e.content);
            m_controls->setParent(body);
            inner->addWidget(m_controls);
            column->addWidget(body);
        }
        column->addStretch(1);
    } else {
        auto *strip = new QWidget(m_body);
        strip->setObjectName(QStringLiteral("stepStrip"));
        auto *row = new QHBoxLayout(strip);
        row->setContentsMargins(kSide, 8, kSide, 8);
        row->setSpacing(8);
        for (int i = 0; i < count(); ++i) {
            Entry &e = m_steps[i];
            e.header->setParent(strip);
            e.header->setVertical(false, i == 0, i == count() - 1);
            row->addWidget(e.header, 0);
            e.header->show();
            if (i < count() - 1) {
                QFrame *line = makeDivider(strip);
                line->setMinimumWidth(16);
                row->addWidget(line, 1, Qt::AlignVCenter);
            }
        }
        column->addWidget(strip);
        column->addWidget(makeDivider(m_body));
        auto *area = new QWidget(m_body);
        area->setObjectName(QStringLiteral("stepBody"));
        auto *inner = new QVBoxLayout(area);
        inner->setContentsMargins(kSide, 16, kSide, 8);
        inner->setSpacing(0);
        if (count() > 0) {
            Entry &e = m_steps[m_current];
            e.content->setParent(area);
            inner->addWidget(e.content);
        }
        m_controls->setParent(area);
        inner->addWidget(m_controls);
        inner->addStretch(1);
        column->addWidget(area, 1);
    }
    if (count() > 0)
        m_steps[m_current].content->show();
    m_controls->show();
    m_body->show();
}

} // namespace ui
