#pragma once
// The search of one node's extensions, without a window: every change of the "To:" text asks the node
// (TYPEAHEAD_EXTENSIONS); a chosen row is fetched in full (GET_EXTENSION) and asks the page to close with
// {"data": <std::shared_ptr<ExtensionModel>>}.
//
// Searches overlap while the user types. Each carries a sequence number and a reply only replaces the rows
// when no newer query has been answered, so the rows always belong to the newest text answered so far.

#include "models/myContact/contact_phone_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <memory>

class SessionModel;
class SipJoinModel;

class ExtensionsSearchPageState : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxTextLength = 50;

    // A row as the page draws it.
    struct Row {
        QString title;
        QString subtitle;
        bool operator==(const Row &) const = default;
    };

    // join: the node searched (none: nothing is asked); session: the user the searches name.
    ExtensionsSearchPageState(std::shared_ptr<SipJoinModel> join, std::shared_ptr<SessionModel> session,
                              QObject *parent = nullptr);

    QList<TypeAheadExtensionModel> rows;
    QList<Row> shownRows() const;

    // One search for q (the page calls it on every change of the text).
    QCoro::Task<void> search(QString q);
    // Fetches the row's extension and asks to close with it, or says why not.
    QCoro::Task<void> choose(int index);

    quint64 answeredSequence() const { return m_answered; }

Q_SIGNALS:
    void rowsChanged();
    void closeRequested(const QVariant &result);

private:
    std::shared_ptr<SipJoinModel> m_join;
    std::shared_ptr<SessionModel> m_session;
    quint64 m_sent = 0;
    quint64 m_answered = 0;
};
