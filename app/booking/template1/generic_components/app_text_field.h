#pragma once
// The booking template's text fields: the kit's framed entries, always in FormFieldStyle::style5. The
// controllers belong to the callers (kept alive as long as the fields); the mobile field's controller gets
// only the typed number, its dial code stays inside it.

#include "kit/components/fields/input_field.h"
#include "kit/components/pickers/mobile_number_field.h"

class AppTextField : public BKFormTextField {
    Q_OBJECT
public:
    AppTextField(ui::TextController *controller, const QString &hint, const QString &title = {},
                 std::optional<int> maxLines = std::nullopt, QWidget *parent = nullptr)
        : BKFormTextField(controller, hint, title, maxLines, FormFieldStyle::style5, parent)
    {
    }
};

class AppMobileTextField : public BKFormFieldMobileTextField {
    Q_OBJECT
public:
    AppMobileTextField(ui::TextController *controller, const QString &hint, QWidget *parent = nullptr)
        : BKFormFieldMobileTextField(controller, hint, FormFieldStyle::style5, parent)
    {
    }
};
