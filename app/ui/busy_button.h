#pragma once
// A button that stands for work under way: while busy it is off and a busy indicator turns just before its
// text (in place of its icon, which comes back afterwards), so the press that started a request cannot
// start a second one.
//
//   auto *busy = new ui::BusyButton(button);   // a child of the button
//   busy->setBusy(true);

#include <QIcon>
#include <QObject>

class QPushButton;

namespace ui {

class BusyIndicator;

class BusyButton : public QObject {
    Q_OBJECT
public:
    explicit BusyButton(QPushButton *button);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QPushButton *button() const { return m_button; }
    BusyIndicator *indicator() const { return m_indicator; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QPushButton *m_button;
    BusyIndicator *m_indicator;
    QIcon m_icon;
    bool m_busy = false;
};

} // namespace ui
