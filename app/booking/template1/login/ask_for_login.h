#pragma once
// The logged-out landing screen: the splash picture over the whole window and a bottom panel with the
// heading and the Login button, which asks the root page for the login screen.

#include <QWidget>

class NetworkImage;
class QFrame;

class AskForLoginHotelBookingTemplate1 : public QWidget {
    Q_OBJECT
public:
    explicit AskForLoginHotelBookingTemplate1(QWidget *parent = nullptr);

    NetworkImage *splash() const { return m_splash; }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    NetworkImage *m_splash;
    QFrame *m_panel;
};
