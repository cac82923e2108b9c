#include "booking/template1/generic_components/app_theme_button.h"

namespace {

QString styleFor(const char *background, const char *text, const char *border, const char *disabledBg, const char *disabledText)
{
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 15px;"
                          " font-size: 16px; font-weight: 900; min-height: 48px; max-height: 48px; }"
                          "QPushButton:disabled { background: %4; color: %5; }")
        .arg(QLatin1String(background), QLatin1String(text), QLatin1String(border), QLatin1String(disabledBg),
             QLatin1String(disabledText));
}

} // namespace

AppThemeButton::AppThemeButton(const QString &title, std::function<void()> onTap, bool isDisabled, QWidget *parent)
    : QPushButton(title, parent)
{
    setStyleSheet(styleFor("#208E7D", "#FFFFFF", "transparent", "#9E9E9E", "rgba(255,255,255,178)"));
    setEnabled(!isDisabled);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

AppThemeOutlineButton::AppThemeOutlineButton(const QString &title, std::function<void()> onTap, QWidget *parent)
    : QPushButton(title, parent)
{
    setStyleSheet(styleFor("#FFFFFF", "#343434", "#28282B", "#9E9E9E", "#343434"));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}
