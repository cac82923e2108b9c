#pragma once
// The pieces of the contact-like result pages (extension search, phone contacts, the compose screen): a card
// that reports a click, a plain-text line of a given size (names and numbers come from servers: never rich
// text), and the type-ahead page around them.

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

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

// A type-ahead page (extension search, the compose screen): a "To:" field over a scrolling column of result
// rows, under an app bar titled title, filling page. Rows go into rows before its last item (a stretch).
struct TypeAheadLayout {
    QLineEdit *field;
    QVBoxLayout *rows;
};
TypeAheadLayout buildTypeAheadPage(QWidget *page, const QString &title, const QString &fieldName);
