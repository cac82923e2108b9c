/*
 * Builds a phone entry from a tappable dial code and a line edit inside one frame. Focus events of
 * the line edit reach the frame through a callback, and the country picker reports back through
 * setDialCode(). The typed number lives in the caller's controller, while the dial code stays in
 * this widget.
 */
#include "kit/components/pickers/mobile_number_field.h"

#include "kit/components/fields/input_field.h"
#include "kit/components/kit_look.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/components/pickers/country_picker.h"
#include "ui/text_controller.h"
#include "ui/widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>

namespace {

// The number field tells its focus changes (the frame follows them).
class NumberEdit : public QLineEdit {
public:
    std::function<void(bool)> onFocus;

protected:
    void focusInEvent(QFocusEvent *e) override
    {
        // The base class handles the event first, so the line edit has its new focus state when
        // the callback runs.
        QLineEdit::focusInEvent(e);
        if (onFocus)
            onFocus(true);
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QLineEdit::focusOutEvent(e);
        if (onFocus)
            onFocus(false);
    }
};

} // namespace

RoundedInputMobileNumberField::RoundedInputMobileNumberField(ui::TextController *controller, const QString &hint,
                                                             FormFieldStyle style, QWidget *parent)
    : QWidget(parent)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *chooserInner = new QWidget;
    chooserInner->setFixedWidth(80);
    auto *chooserRow = new QHBoxLayout(chooserInner);
    chooserRow->setContentsMargins(0, 0, 0, 0);
    chooserRow->setSpacing(0);
    chooserRow->addStretch(1);
    m_dialLabel = new BaseText(kDefaultDialCode, 14, {.fontWeight = 600});
    m_dialLabel->setObjectName(QStringLiteral("dialCode"));
    chooserRow->addSpacing(8);
    chooserRow->addWidget(m_dialLabel);
    chooserRow->addStretch(1);
    chooserRow->addWidget(kit::dropDownArrow(kitlook::slate()));
    chooserRow->addStretch(1);
    m_chooser = kit::tapGesture(chooserInner, [this] { openPicker(); });
    m_chooser->setObjectName(QStringLiteral("dialCodeChooser"));
    m_chooser->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_chooser);
    row->addSpacing(8);

    // Kept under its own type because onFocus, set at the end, is not a member of QLineEdit.
    auto *number = new NumberEdit;
    m_number = number;
    m_number->setObjectName(QStringLiteral("mobileNumber"));
    m_number->setFrame(false);
    m_number->setPlaceholderText(hint);
    m_number->setFont(kitlook::font(14, 400));
    m_number->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_number->setTextMargins(0, 12, 0, 12); // as high as the kit's other entries
    setEntryColors(m_number, kitlook::text(), kitlook::text());
    // The controller is used without a check, so it must not be null.
    controller->bind(m_number);
    row->addWidget(m_number, 1);

    m_frame = new FormFieldWrapper(content, QString(), style, false, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);

    // Connected last, because the callback uses m_frame, which has to exist by then.
    number->onFocus = [this](bool focused) {
        m_focused = focused;
        m_frame->setFocused(focused);
    };
}

QString RoundedInputMobileNumberField::shownDialCode() const
{
    // Until a choice is made dialCode() is empty while this gives "+1", so a caller can tell the
    // default from a chosen "+1".
    return m_dialCode.value_or(kDefaultDialCode);
}

void RoundedInputMobileNumberField::openPicker()
{
    // The sheet outlives this call and the field may be destroyed while it is open. The guarded
    // pointer then makes the callback do nothing.
    QPointer<RoundedInputMobileNumberField> self(this);
    showBKCountyPicker(this, [self](const Country &country) {
        if (self)
            self->setDialCode(country.dialCode);
    });
}

void RoundedInputMobileNumberField::setDialCode(const QString &dialCode)
{
    // Stored before the label is set, since shownDialCode() reads it.
    m_dialCode = dialCode;
    m_dialLabel->setText(shownDialCode());
}
