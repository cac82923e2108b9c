#pragma once
// The pieces of the contact-like result rows (extension search, phone contacts): a card that reports a
// click, and a plain-text line of a given size (names and numbers come from servers: never rich text).

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;

class TapCard : public QFrame {
    Q_OBJECT
public:
    TapCard(std::function<void()> onTap, QWidget *parent);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onTap;
};

QLabel *plainRowLabel(const QString &text, int pixelSize, QWidget *parent, const char *objectName);

// text cut to max characters followed by "..." when longer.
QString ellipsized(const QString &text, int max);
