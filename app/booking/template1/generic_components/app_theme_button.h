#pragma once
// The booking template's filled and outlined buttons: a 50-high bar, corner radius 15, title 16/Black.

#include <QPushButton>

class AppThemeButton : public QPushButton {
    Q_OBJECT
public:
    AppThemeButton(const QString &title, std::function<void()> onTap, bool isDisabled = false, QWidget *parent = nullptr);
};

class AppThemeOutlineButton : public QPushButton {
    Q_OBJECT
public:
    AppThemeOutlineButton(const QString &title, std::function<void()> onTap, QWidget *parent = nullptr);
};
