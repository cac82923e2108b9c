#pragma once
// A badge: a small count pill at the top-right corner of another widget (a menu icon, a tab). An empty text
// hides it. The pill follows the widget's size and stays above it.

#include <QLabel>
#include <QPointer>

namespace ui {

class Badge : public QLabel {
    Q_OBJECT
public:
    // Attaches a badge to target (a child of it); the target keeps its own layout.
    explicit Badge(QWidget *target, const QString &text = {});

    void setText(const QString &text);
    // The badge attached to target, or null.
    static Badge *of(const QWidget *target);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    QPointer<QWidget> m_target;
};

} // namespace ui
