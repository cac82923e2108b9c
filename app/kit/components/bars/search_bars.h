#pragma once
// The kit's two search fields.
//
// BKSearchBarType1 is a plain field that reports nothing (an optional back arrow goes back one page). Its text
// lives in a controller made with the bar, so a bar built again starts empty.
//
// BKSearchBarType4 reports: onChanged with the text at every change and, on a tap on its search icon, once
// more with the last text when that has more than 2 characters; onSubmitted with the text when editing is
// completed (Return). UI thread only; the callbacks run inside the bar's event handling.

#include "ui/text_controller.h"

#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QAbstractButton;

struct BKSearchBarType1Config {
    std::optional<bool> showBackButton;
    std::optional<double> radius; // 5 when absent
    QMargins padding{8, 8, 8, 8};
    double height = 50;
    double borderWidth = 0.5;
    double iconSize = 20;
};

class BKSearchBarType1 : public QWidget {
    Q_OBJECT
public:
    using Config = BKSearchBarType1Config;

    explicit BKSearchBarType1(Config config = {}, QWidget *parent = nullptr);

    const Config &config() const { return m_config; }
    double radius() const { return m_config.radius.value_or(5); }
    QLineEdit *field() const { return m_field; }
    // The back arrow, or null without showBackButton.
    QWidget *backButton() const { return m_back; }
    QWidget *searchIcon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Config m_config;
    ui::TextController m_controller;
    QLineEdit *m_field;
    QWidget *m_back = nullptr;
    QWidget *m_icon;
};

class BKSearchBarType4 : public QWidget {
    Q_OBJECT
public:
    struct Config {
        std::function<void(const QString &)> onChanged;
        std::function<void(const QString &)> onSubmitted;
        double radius = 15;
        bool showShadow = true;
        double shadowOpacity = 0.4;
        double height = 50;
        double iconSize = 20;
        double borderWidth = 0.5;
    };

    explicit BKSearchBarType4(Config config, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QWidget *searchIcon() const { return m_icon; }
    QString lastText() const { return m_lastText; }
    ui::TextController *controller() { return &m_controller; }

    // What a tap on the search icon does.
    void searchIconTapped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Config m_config;
    ui::TextController m_controller;
    QString m_lastText;
    QLineEdit *m_field;
    QWidget *m_icon;
};
