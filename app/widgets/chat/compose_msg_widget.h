#pragma once
// The compose screen ("New Message"): every change of the "To:" field asks the selected node for matching
// users (TYPEAHEAD_CONTACTS, with the node's keys as they stand); a tapped row closes the screen with
// {"data": CvContactModel{to: username, name, photo}}. Going back gives no result.
//
// Searches overlap while the user types. Each carries a sequence number and a reply only replaces the rows
// when no newer query has been answered, so the rows always belong to the newest text answered so far.
//
// Controls by objectName: "toField", "contactRow" (each row; title "rowTitle", subtitle "rowSubtitle").

#include "globals/cv_contact_model.h"
#include "widgets/hub_pages.h"
#include "models/myContact/contact_phone_model.h"
#include "ui/text_controller.h"

#include <QList>
#include <QMetaType>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QLineEdit;
class QVBoxLayout;

Q_DECLARE_METATYPE(CvContactModel)

class CvComposeMsgWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTextLength = 50;

    // context: the node searched and the user searching, from the inbox that opens the screen.
    explicit CvComposeMsgWidget(HomePageContext context, QWidget *parent = nullptr);

    ui::TextController field;
    QList<TypeAheadContactModel> rows;

    // One search for q (the field calls it on every change).
    QCoro::Task<void> _loadMore(QString q);
    // Closes the screen with the row's contact.
    void choose(int index);

    // The contact of a result this screen closed with; nothing for any other result.
    static std::optional<CvContactModel> contactFrom(const std::optional<QVariant> &result);
    static CvContactModel contactOf(const TypeAheadContactModel &row);

    QList<QWidget *> rowWidgets() const { return m_rowWidgets; }
    QLineEdit *toField() const { return m_field; }
    // Replies of status 200 that came back, newer or not.
    int repliesArrived() const { return m_arrived; }

Q_SIGNALS:
    void rowsChanged();

private:
    void render();

    HomePageContext m_context;
    QLineEdit *m_field = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<QWidget *> m_rowWidgets;
    quint64 m_sent = 0;
    quint64 m_answered = 0;
    int m_arrived = 0;
};
