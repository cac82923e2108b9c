#pragma once
// The window of one call. The home hub makes one per call and keeps it in its stack of call windows under
// the window's uuid; the screen tells the hub (home bus) when the user shrinks or enlarges it and when
// the call is over.
//
// It shows a title bar (size control, the peer's number over the running clock, a close control that hangs
// up), the call's video on black (the peer's picture centred, the own preview in the top-right corner) and
// the rows of round buttons that fit the call's state. The logic is CallScreenState; this widget draws it.
//
// Buttons are ActionButtons named by CallButton::name() (their objectName): "Accept", "hangup",
// "hangupInactive", "mute", "speaker on", "camera off", "keypad", "switch camera", "hold", "back",
// "complete xfer", "transfer", "key_0".."key_9", "key_*", "key_#". The title bar's controls are
// "sizeButton" and "closeButton"; the transfer dialog's route is named "attendedTransferDialog".

#include "widgets/hub_pages.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>

namespace sip {
class Call;
}
namespace ui {
class VideoRenderer;
}
class ActionButton;
class CallScreenState;
class QLabel;
class QPushButton;
class SipModel;

class CallScreenWidget : public QWidget {
    Q_OBJECT
public:
    // context: see CallScreenState.
    CallScreenWidget(QPointer<sip::Call> call, QString uuid, bool autoAnswer, std::shared_ptr<SipModel> sip,
                     HomePageContext context, QWidget *parent = nullptr);
    ~CallScreenWidget() override;

    QString uuid() const;

    // The hub shrinks a window itself when a managed transfer starts; the screen then draws its
    // miniature layout. The screen's own controls also change this (and tell the hub).
    void setMaximised(bool maximised);
    bool isMaximised() const;

    CallScreenState *state() const;
    // The buttons shown now, row by row, top row first.
    QList<QList<ActionButton *>> buttonRows() const;
    // The shown button with this name (see above), or null.
    ActionButton *button(const QString &name) const;
    QLabel *titleLabel() const;
    QLabel *timeLabel() const;
    QPushButton *sizeButton() const;
    QPushButton *closeButton() const;
    ui::VideoRenderer *localRenderer() const;
    ui::VideoRenderer *remoteRenderer() const;

    // The transfer dialog: "Enter extension#", one field, "Txfer Now", "Managed Txfer", "Cancel".
    QCoro::Task<void> showAttendedTransferDialog();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // While the pad is shown, typed digits, * and # send their tones as the pad's keys do.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildTitleBar();
    QWidget *buildBody(const QPalette &black);
    void buildButtonsPanel();
    // Draws the state: the button rows, the title bar, the video and the buttons' place.
    void redraw();
    void rebuildButtonRowsIfChanged();
    void drawVideo();
    void placeButtons(bool maximised);

    struct Private;
    std::unique_ptr<Private> d;
};
