/*
 * Holds the selected tab, the one before it and the progress of the move between them, and
 * announces changes to bars and listeners. An animated change sets the index at once and lets a
 * QVariantAnimation drive only the progress; finishAnimation closes it with a second changed().
 */
#include "kit/components/bars/tab_controller.h"

#include <QEasingCurve>

#include <algorithm>

// A length below 1 becomes 1, so the clamp's upper bound never falls below 0. m_length is declared
// before m_index and is therefore ready when the clamp reads it.
BKTabController::BKTabController(int length, int initialIndex, QObject *parent)
    : QObject(parent), m_length(std::max(1, length)), m_index(std::clamp(initialIndex, 0, m_length - 1)),
      m_previousIndex(m_index)
{
}

void BKTabController::animateTo(int value)
{
    if (value < 0 || value >= m_length || value == m_index)
        return;
    const bool interrupting = m_animation != nullptr;
    if (interrupting) {
        // Once disconnected, the old animation can no longer write the progress or clear
        // m_animation, which will soon point to its successor.
        m_animation->disconnect(this);
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    m_previousIndex = m_index;
    m_index = value;
    // An interrupting change raises this from 1 to 2; closing the old one brings it back to 1, so
    // indexIsChanging() stays true until the new one ends.
    ++m_changing;
    m_progress = 0.0;
    Q_EMIT progressChanged(m_progress);

    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(std::max(1, m_durationMs));
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        Q_EMIT progressChanged(m_progress);
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_animation->deleteLater();
        m_animation = nullptr;
        finishAnimation();
    });
    Q_EMIT changed();
    if (interrupting)
        finishAnimation();
    if (m_animation)
        m_animation->start();
}

void BKTabController::setIndex(int value)
{
    if (value < 0 || value >= m_length || value == m_index)
        return;
    m_previousIndex = m_index;
    m_index = value;
    if (!m_animation) {
        m_progress = 1.0;
        Q_EMIT progressChanged(m_progress);
    }
    Q_EMIT changed();
}

void BKTabController::finishAnimation()
{
    // Lowered before changed() goes out, so that listeners see the controller at rest on the last
    // notification.
    m_changing = std::max(0, m_changing - 1);
    if (!m_animation) {
        m_progress = 1.0;
        Q_EMIT progressChanged(m_progress);
    }
    Q_EMIT changed();
}

TabListener::TabListener(BKTabController *controller, std::function<void(int)> action)
    : QObject(controller), m_action(std::move(action))
{
    connect(controller, &BKTabController::changed, this, [this, controller] {
        const int current = controller->index();
        // An animation cut short by a newer tap closes while the newer one still runs: only the change that
        // comes to rest acts, so a tap during an animation acts once.
        if (current == m_lastTabIndex && m_action && !controller->indexIsChanging())
            m_action(current);
        m_lastTabIndex = current;
    });
}

