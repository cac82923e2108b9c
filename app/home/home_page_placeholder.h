#pragma once
// Stands in for the home hub until it lands: a clearly named, empty page.
#include <QLabel>

class HomePagePlaceholder : public QLabel {
    Q_OBJECT
public:
    explicit HomePagePlaceholder(QWidget *parent = nullptr) : QLabel(QStringLiteral("Home"), parent)
    {
        setObjectName(QStringLiteral("HomePagePlaceholder"));
        setAlignment(Qt::AlignCenter);
    }
};
