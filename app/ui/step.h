#pragma once
// What a stepper shows of each step, as data: screen logic keeps a list of these and a current index, the
// stepper widget (ui/stepper.h) draws them, and tests compare them without a window.

#include <QString>

namespace ui {

// The mark in a step's circle: its number, a pencil, a check mark, greyed out, or an error sign.
enum class StepState { Indexed, Editing, Complete, Disabled, Error };

enum class StepperType { Vertical, Horizontal };

struct StepInfo {
    QString title;
    // Shown under the title when not empty.
    QString subtitle;
    StepState state = StepState::Indexed;
    // An active step has its circle in the primary colour; an inactive one is grey.
    bool isActive = false;

    friend bool operator==(const StepInfo &, const StepInfo &) = default;
};

} // namespace ui
