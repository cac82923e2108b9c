#pragma once
// The dial pad page ("Call"): a number field, twelve dial keys, the call button and the erase button.
// The call button closes the page with {"data": {"to": <the field's text as typed>, "hasVideo": false}}
// (a QVariantMap); the title bar's back arrow closes it without a result. The opener dials the number.
//
//     const std::optional<QVariant> result = co_await ui::Navigator::root()->push(new KeypadWidget);
//     if (const auto dial = KeypadWidget::dialFrom(result)) sipActions::doDial(dial->to, dial->hasVideo);
//
// Controls by objectName: "numberField", "key_0".."key_9", "key_*", "key_#", "call", "erase".
// The field has the keyboard when the page opens; Enter there is the call button.

#include "models/sip/sip_actions.h"
#include "ui/text_controller.h"

#include <QVariant>
#include <QWidget>

#include <optional>

class ActionButton;

class KeypadWidget : public QWidget {
    Q_OBJECT
public:
    explicit KeypadWidget(QWidget *parent = nullptr);

    // The number field's text.
    ui::TextController _textToController;

    void _handleNum(const QString &digit);
    // Erases the last character, or everything when all; an empty field stays as it is.
    void _handleBackSpace(bool all = false);
    // Closes the page with the result for text.
    void _handleDone(const QString &text);

    // The page's result as built by _handleDone.
    static QVariantMap resultFor(const QString &text);

    struct Dial {
        QString to;
        bool hasVideo = false;
    };
    // What a result asks to dial: "to" (empty when missing) and "hasVideo" (false when missing); nothing
    // when the page closed without a result or the result has no "data" map.
    static std::optional<Dial> dialFrom(const std::optional<QVariant> &result);

    ActionButton *key(const QString &digit) const;
    ActionButton *callButton() const { return m_call; }
    ActionButton *eraseButton() const { return m_erase; }

protected:
    // Keys typed while the number field does not have the keyboard (after a click on a dial key): digits,
    // "*", "#" and "+" are added and Backspace erases, as the pad's keys do.
    void keyPressEvent(QKeyEvent *event) override;

private:
    ActionButton *m_call = nullptr;
    ActionButton *m_erase = nullptr;
};
