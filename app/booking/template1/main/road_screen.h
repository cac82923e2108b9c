#pragma once
// TEMPORARY stand-in for the booking flow's screen slot until the flow's own host is merged: a booking screen
// that, on every draw, shows either its own content or, in its place, the screen of the step after it. The
// successor is kept (with its state) while the step stays the same and redrawn with its host; its own
// content is made anew on every draw.

#include <QPointer>
#include <QString>
#include <QWidget>

class QVBoxLayout;

class RoadScreen : public QWidget {
    Q_OBJECT
public:
    explicit RoadScreen(QWidget *parent = nullptr);

    // Draws the screen (or its successor) from the flow values and the booking selections as they are now.
    void redraw();

    // The successor shown now (null while the screen shows itself).
    QWidget *successor() const { return m_successor; }

protected:
    // The successor's kind for the flow as it is now; empty: the screen shows itself.
    virtual QString successorKind() const = 0;
    virtual QWidget *makeSuccessor(const QString &kind) = 0;
    // The screen's own content, made anew on each draw.
    virtual QWidget *buildContent() = 0;
    // A part kept above both (the checkout's title bar); null for none. Made anew on each draw.
    virtual QWidget *buildHeader() { return nullptr; }

private:
    void drop(QPointer<QWidget> &widget);

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_successor;
    QString m_successorKind;
};

// A body with a bar fixed over its lower edge (the bar keeps its own height; the body fills the frame and
// leaves room under its content so that the bar hides nothing).
class BottomBarFrame : public QWidget {
    Q_OBJECT
public:
    BottomBarFrame(QWidget *body, QWidget *bar, QWidget *parent = nullptr);
    QWidget *bar() const { return m_bar; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_body;
    QWidget *m_bar;
};
