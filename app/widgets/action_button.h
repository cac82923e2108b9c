#pragma once
// The round button of the call window and the keypad, in two looks: an icon with its title under it, or a
// dial key (a digit above its letters).
//
// Colours: with a fill colour the button is filled with it and the icon is white; without one it is white
// with a blue icon, or blue with a white icon while checked. Red, green and grey fills carry meaning in the
// call window (hang up, accept or call, inactive hang-up).
//
// A tap runs the press action; holding the button for the platform's press-and-hold interval runs the
// long-press action instead (and the release then does not count as a tap).

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QTimer;
class QVariantAnimation;

class ActionButton : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;       // under an icon button, or the digit of a dial key
        QString subTitle;    // the letters of a dial key
        QString icon;        // "material:<name>" (a glyph of the icon font) or an SVG asset path
        bool checked = false;
        bool number = false; // the dial-key look
        std::optional<QColor> fillColor;
        std::function<void()> onPressed;
        std::function<void()> onLongPress;
    };

    static QColor blue();
    static QColor midGrey();
    static constexpr int kIconSize = 30;
    static constexpr int kPadding = 15;
    static constexpr int kMinWidth = 88;
    static constexpr int kMinHeight = 36;

    explicit ActionButton(Options options, QWidget *parent = nullptr);
    ~ActionButton() override;

    const Options &options() const { return m_options; }
    QString title() const { return m_options.title; }
    QString subTitle() const { return m_options.subTitle; }
    bool isChecked() const { return m_options.checked; }
    bool isNumber() const { return m_options.number; }
    std::optional<QColor> fillColor() const { return m_options.fillColor; }

    // What is drawn: the fill, the splash of a press, the icon or text colour.
    QColor effectiveFill() const;
    QColor splashColor() const;
    QColor contentColor() const;

    // The round part (what a tap lands on) and the title under it (null in the dial-key look or without a
    // title).
    QAbstractButton *button() const { return m_button; }
    QLabel *titleLabel() const { return m_titleLabel; }

    // As a tap and as a long press would.
    void click();
    void longPress();

private:
    friend class ActionButtonFace;
    void onButtonPressed();
    void onButtonReleased();
    void onButtonClicked();

    Options m_options;
    QAbstractButton *m_button = nullptr;
    QLabel *m_titleLabel = nullptr;
    QTimer *m_holdTimer = nullptr;
    QVariantAnimation *m_pressAnimation = nullptr;
    bool m_longPressed = false;
};
