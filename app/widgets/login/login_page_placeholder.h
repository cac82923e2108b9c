#pragma once
// Stands in for the login screen until it lands: a clearly named, empty page.
#include <QLabel>

class LoginPagePlaceholder : public QLabel {
    Q_OBJECT
public:
    explicit LoginPagePlaceholder(QWidget *parent = nullptr) : QLabel(QStringLiteral("Login"), parent)
    {
        setObjectName(QStringLiteral("LoginPagePlaceholder"));
        setAlignment(Qt::AlignCenter);
    }
};
