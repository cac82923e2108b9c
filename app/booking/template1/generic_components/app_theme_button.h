#pragma once
// The booking template's filled and outlined buttons: the kit's BKButton with the template's colours and
// corner radius 15. The filled one has a transparent outline (so both are the same size); the outlined one is
// white with dark text in a dark 1 px outline and is never disabled.

#include "kit/components/buttons/bk_button.h"

class AppThemeButton : public BKButton {
    Q_OBJECT
public:
    static constexpr double kRadius = 15;
    AppThemeButton(const QString &title, std::function<void()> onTap, bool isDisabled = false, QWidget *parent = nullptr);
};

class AppThemeOutlineButton : public BKButton {
    Q_OBJECT
public:
    AppThemeOutlineButton(const QString &title, std::function<void()> onTap, QWidget *parent = nullptr);
};
