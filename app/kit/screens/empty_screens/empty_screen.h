#pragma once
// A full page for an empty result: teal fading to black, an image, a title, a message and two buttons. The
// primary button calls onPrimary; the secondary one is always shown and calls onSecondary when there is one,
// else does nothing. The texts are shown as given (plain text).

#include <QString>
#include <QWidget>

#include <functional>

class BKButton;

struct BKEmptyScreenData {
    QString title;
    QString message;
    QString image; // an asset path
    QString primaryButtonText;
    QString secondaryButtonText;
};

class BKEmptyScreen5 : public QWidget {
    Q_OBJECT
public:
    BKEmptyScreen5(BKEmptyScreenData data, std::function<void()> onPrimary,
                   std::function<void()> onSecondary = nullptr, QWidget *parent = nullptr);

    const BKEmptyScreenData &data() const { return m_data; }
    // The buttons' bars (what a tap lands on).
    QWidget *primaryButton() const;
    QWidget *secondaryButton() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BKEmptyScreenData m_data;
    BKButton *m_primary;
    BKButton *m_secondary;
};
