#pragma once
// Page-top bars. BackNavigationBar: 60 high, a back arrow and an optional title, both going back one page on
// the root navigator. Its row sits 60 below the bar's top, so the row lies just under the bar's own 60, over
// the top of the page, and is not clipped: the bar keeps its own 60 in a layout and draws the row in a
// child that floats over what follows (see rowArea()). TitleNavigationBar: 40 high, a centred title at its
// bottom. Titles are shown as plain text.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace ui {
class Label;
}

class BackNavigationBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 60;
    static constexpr int kRowTop = 60;

    explicit BackNavigationBar(std::optional<QString> title = std::nullopt, bool unused = false,
                               std::optional<bool> centerTitle = std::nullopt, QWidget *parent = nullptr);
    ~BackNavigationBar() override;

    QSize sizeHint() const override { return {0, kHeight}; }
    // The arrow and the title (null without a title); a tap on either goes back one page.
    QWidget *backArrow() const { return m_arrow; }
    ui::Label *titleLabel() const { return m_title; }
    // The floating child that holds the row.
    QWidget *rowArea() const { return m_row; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeRow();

    QPointer<QWidget> m_row;
    QWidget *m_arrow;
    ui::Label *m_title = nullptr;
};

class TitleNavigationBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;

    explicit TitleNavigationBar(const QString &title, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {0, kHeight}; }
    ui::Label *titleLabel() const { return m_title; }

private:
    ui::Label *m_title;
};
