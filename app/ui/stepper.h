#pragma once
// A stepper: numbered steps, each with a header (a circle with the step's mark, its title and subtitle) and a
// content widget, and the standard "Continue" and "Cancel" controls under the current step's content.
//
// Vertical: the headers stand one under the other, joined by a line, and the current step's content opens
// under its header. Horizontal: the headers stand in one row, joined by lines, and the current step's content
// fills the area under the row.
//
// The stepper decides nothing: a tap on a header, Continue and Cancel only emit their signals, and the
// screen's logic answers by setting the steps and the current index again. While busy, Continue is off and
// turns a busy indicator (one request per press).
//
//   auto *stepper = new ui::Stepper(this);
//   stepper->addStep(state->steps().at(0), emailForm);
//   connect(stepper, &ui::Stepper::continuePressed, state, &MyState::next);
//   connect(state, &MyState::changed, stepper, [=] { stepper->setSteps(state->steps()); ... });

#include "ui/step.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace ui {

class BusyButton;
class StepHeader;

class Stepper : public QWidget {
    Q_OBJECT
public:
    explicit Stepper(QWidget *parent = nullptr);

    // Appends a step; the stepper takes the content widget.
    void addStep(const StepInfo &info, QWidget *content);
    // Replaces the headers' data (one entry per step; extra entries are ignored).
    void setSteps(const QList<StepInfo> &steps);
    void setCurrentStep(int index);
    void setType(StepperType type);
    void setBusy(bool busy);

    int count() const { return int(m_steps.size()); }
    int currentStep() const { return m_current; }
    StepperType type() const { return m_type; }
    StepInfo step(int index) const;
    bool isBusy() const;

    QPushButton *continueButton() const { return m_continue; }
    QPushButton *cancelButton() const { return m_cancel; }
    QWidget *header(int index) const;
    QWidget *content(int index) const;
    BusyButton *continueBusy() const { return m_continueBusy; }

Q_SIGNALS:
    void continuePressed();
    void cancelPressed();
    void stepTapped(int index);

private:
    struct Entry {
        StepInfo info;
        StepHeader *header = nullptr;
        QWidget *content = nullptr;
        QWidget *body = nullptr; // the vertical layout's frame around content and controls
    };

    void rebuild();
    QWidget *makeControls();

    QList<Entry> m_steps;
    int m_current = 0;
    StepperType m_type = StepperType::Vertical;
    QVBoxLayout *m_layout;
    QWidget *m_controls = nullptr;
    QPushButton *m_continue = nullptr;
    QPushButton *m_cancel = nullptr;
    BusyButton *m_continueBusy = nullptr;
    QWidget *m_body = nullptr;
};

} // namespace ui
