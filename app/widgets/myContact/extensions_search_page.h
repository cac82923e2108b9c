#pragma once
// The "Contacts" search of one node's extensions: every change of the "To:" field asks the node
// (TYPEAHEAD_EXTENSIONS); a chosen row is fetched in full (GET_EXTENSION) and closes the page with
// {"data": <std::shared_ptr<ExtensionModel>>}. Going back gives no result.
//
// Searches overlap while the user types. Each carries a sequence number and a reply only replaces the rows
// when no newer query has been answered, so the rows always belong to the newest text answered so far.
//
// Controls by objectName: "searchField", "searchRow" (each row; title "rowTitle", subtitle "rowSubtitle").

#include "models/myContact/contact_phone_model.h"
#include "ui/text_controller.h"

#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>

class QLineEdit;
class QVBoxLayout;
class SipJoinModel;

class ExtensionsSearchPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTextLength = 50;

    explicit ExtensionsSearchPage(std::shared_ptr<SipJoinModel> join, QWidget *parent = nullptr);

    ui::TextController field;
    QList<TypeAheadExtensionModel> rows;

    // One search for q (the field calls it on every change).
    QCoro::Task<void> _loadMore(QString q);
    // Fetches the row's extension and closes the page with it, or says why not.
    QCoro::Task<void> choose(int index);

    QList<QWidget *> rowWidgets() const { return m_rowWidgets; }
    QLineEdit *searchField() const { return m_field; }
    quint64 answeredSequence() const { return m_answered; }

Q_SIGNALS:
    void rowsChanged();

private:
    void render();

    std::shared_ptr<SipJoinModel> m_sipj;
    QLineEdit *m_field = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<QWidget *> m_rowWidgets;
    quint64 m_sent = 0;
    quint64 m_answered = 0;
};
