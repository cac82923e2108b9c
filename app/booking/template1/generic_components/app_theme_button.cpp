/*
 * Fills in the kit button's options with the booking template's colours and shared corner radius,
 * leaving drawing and tap handling to BKButton.
 */
#include "booking/template1/generic_components/app_theme_button.h"

#include "kit/theme/kit_colors.h"

using namespace kit::colors;

// These designated initialisers must follow the order in which the option fields are declared, or
// the code does not compile. A disabled button turns grey, with its white text at 70% opacity.
AppThemeButton::AppThemeButton(const QString &title, std::function<void()> onTap, bool isDisabled, QWidget *parent)
    : BKButton({.style = BKButtonStyle::style1,
                .title = title,
                .radius = kRadius,
                .isDisabled = isDisabled,
                .backgroundColor = argb(accent),
                .disabledBackgroundColor = argb(grey),
                .textColor = argb(white),
                .disabledTextColor = withOpacity(white, 0.7),
                .outlineColor = argb(transparent),
                .onTap = std::move(onTap)},
               parent)
{
}

// isDisabled is not passed, so the option's default applies. The radius comes from AppThemeButton,
// so a change there reaches both buttons.
AppThemeOutlineButton::AppThemeOutlineButton(const QString &title, std::function<void()> onTap, QWidget *parent)
    : BKButton({.style = BKButtonStyle::style1,
                .title = title,
                .radius = AppThemeButton::kRadius,
                .backgroundColor = argb(white),
                .disabledBackgroundColor = argb(grey),
                .textColor = argb(text),
                .disabledTextColor = argb(text),
                .outlineColor = argb(kit::colors::outline),
                .onTap = std::move(onTap)},
               parent)
{
}
