/*
 * Builds the dial pad page and turns its input into a result for whoever pushed it. Clicks on the
 * pad and keystrokes that reach the page itself end in the same two handlers, _handleNum and
 * _handleBackSpace, which rewrite the text through _textToController. The call button passes that
 * text to _handleDone, which wraps it with resultFor and pops the page. dialFrom is the reverse
 * step, run by the opener on what push returned, so the map keys in resultFor and dialFrom have to
 * stay the same.
 */
#include "widgets/myPhone/keypad_widget.h"

#include "kit/theme/kit_fonts.h"
#include "ui/form_keys.h"
#include "ui/navigator.h"
#include "ui/widgets.h"
#include "widgets/action_button.h"
#include "widgets/myPhone/call_screen_state.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Shared by the number field and the button rows, so that their edges line up.
constexpr int kPadWidth = 300;
constexpr int kGap = 12;
constexpr int kFieldPixels = 25;

// Spreads the items over the pad's width: one stretch before each item and one after the last take
// equal shares of the spare room. Three keys thus stand between four equal gaps, two buttons
// between three.
QWidget *evenRow(QWidget *parent, const QList<QWidget *> &items)
{
    auto *row = new QWidget(parent);
    row->setFixedWidth(kPadWidth);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGap);
    for (QWidget *item : items) {
        layout->addStretch(1);
        // The buttons are created without a parent; from here the row owns them.
        item->setParent(row);
        layout->addWidget(item);
    }
    layout->addStretch(1);
    return row;
}

} // namespace

KeypadWidget::KeypadWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KeypadWidget"));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("keypadScroll"));
    scroll->setProperty("role", QStringLiteral("plain"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *canvas = new QWidget;
    auto *column = new QVBoxLayout(canvas);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(kGap);
    column->setAlignment(Qt::AlignCenter);
    scroll->setWidget(canvas);

    auto *field = new ui::TextField(QString(), canvas);
    field->setObjectName(QStringLiteral("numberField"));
    field->setFixedWidth(kPadWidth);
    field->setAlignment(Qt::AlignCenter);
    QFont f = field->font();
    f.setPixelSize(kFieldPixels);
    field->setFont(f);
    // A style sheet that applies to the field takes precedence over setFont, so the size is given
    // as a rule of its own too.
    field->setStyleSheet(QStringLiteral("font-size: %1px;").arg(kFieldPixels));
    _textToController.bind(field);
    column->addWidget(field, 0, Qt::AlignHCenter);

    for (const QList<CallScreenState::DialKey> &keys : CallScreenState::dialKeys()) {
        QList<QWidget *> items;
        for (const CallScreenState::DialKey &k : keys) {
            ActionButton::Options o;
            o.title = k.digit;
            o.subTitle = k.letters;
            o.number = true;
            // The handler runs long after this loop, so it keeps its own copy of the digit instead
            // of a reference into the key list.
            const QString digit = k.digit;
            o.onPressed = [this, digit] { _handleNum(digit); };
            auto *b = new ActionButton(std::move(o));
            // key() finds the button by this name; the prefix must be the same in both places.
            b->setObjectName(QStringLiteral("key_") + k.digit);
            items << b;
        }
        column->addWidget(evenRow(canvas, items), 0, Qt::AlignHCenter);
    }

    ActionButton::Options call;
    call.icon = kit::materialRef("call");
    call.fillColor = QColor(0x43, 0xA0, 0x47);
    // The text is read at the moment of the press, not when the button is built.
    call.onPressed = [this] { _handleDone(_textToController.text()); };
    m_call = new ActionButton(std::move(call));
    m_call->setObjectName(QStringLiteral("call"));
    ActionButton::Options erase;
    erase.icon = kit::materialRef("arrow_back");
    erase.onPressed = [this] { _handleBackSpace(); };
    // A long press empties the field, as Ctrl+Backspace does in keyPressEvent.
    erase.onLongPress = [this] { _handleBackSpace(true); };
    m_erase = new ActionButton(std::move(erase));
    m_erase->setObjectName(QStringLiteral("erase"));
    column->addWidget(evenRow(canvas, {m_call, m_erase}), 0, Qt::AlignHCenter);

    // Needs the finished call button, so it has to come after m_call is set.
    ui::FormKeys::install(this, {field}, m_call->button());
    // Without a focus policy the page could not take the keyboard on a click, and keyPressEvent
    // would miss those keys.
    setFocusPolicy(Qt::ClickFocus);

    auto *page = new ui::PageScaffold(QStringLiteral("Call"), scroll, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);
}

// Appends at the end of the text, wherever the field's cursor stands: "12" and "3" give "123".
void KeypadWidget::_handleNum(const QString &digit) { _textToController.setText(_textToController.text() + digit); }

void KeypadWidget::keyPressEvent(QKeyEvent *event)
{
    static const QString kTyped = QStringLiteral("0123456789*#+");
    const QString text = event->text();
    // The size test matters: contains() is true for an empty text, so an arrow key, which has
    // none, would otherwise count as typed. Ctrl and Alt combinations are left to shortcuts, while
    // Shift is let through because many layouts need it for "*", "#" and "+".
    if (text.size() == 1 && kTyped.contains(text) && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        _handleNum(text);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        _handleBackSpace(event->modifiers() & Qt::ControlModifier);
        event->accept();
        return;
    }
    // The base class ignores keys it has no use for, which lets the parent widget see them.
    QWidget::keyPressEvent(event);
}

void KeypadWidget::_handleBackSpace(bool all)
{
    const QString text = _textToController.text();
    if (text.isEmpty())
        return;
    // chopped() requires a text at least that long, hence the check for empty above. "12#" becomes
    // "12".
    _textToController.setText(all ? QString() : text.chopped(1));
}

QVariantMap KeypadWidget::resultFor(const QString &text)
{
    return QVariantMap{{QStringLiteral("data"), QVariantMap{{QStringLiteral("to"), text}, {QStringLiteral("hasVideo"), false}}}};
}

// The text is passed on unchecked: an empty field closes the page with an empty "to".
void KeypadWidget::_handleDone(const QString &text) { ui::Navigator::popFrom(this, QVariant(resultFor(text))); }

std::optional<KeypadWidget::Dial> KeypadWidget::dialFrom(const std::optional<QVariant> &result)
{
    if (!result || result->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    // A missing key gives an invalid QVariant, so the type test below turns away both a missing
    // and a wrongly typed "data".
    const QVariant data = result->toMap().value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = data.toMap();
    Dial dial;
    dial.to = map.value(QStringLiteral("to")).toString();
    dial.hasVideo = map.value(QStringLiteral("hasVideo")).toBool();
    return dial;
}

ActionButton *KeypadWidget::key(const QString &digit) const
{
    // Searches the whole widget tree below the page, since the keys sit inside the rows; null when
    // no key has that digit.
    return findChild<ActionButton *>(QStringLiteral("key_") + digit);
}
