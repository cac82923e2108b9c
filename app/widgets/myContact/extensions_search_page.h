#pragma once
// The "Contacts" search of one node's extensions, the page of ExtensionsSearchPageState: the "To:" field's
// changes go to the state, which asks the node; a chosen row closes the page with
// {"data": <std::shared_ptr<ExtensionModel>>}. Going back gives no result.
//
// Controls by objectName: "searchField", "searchRow" (each row; title "rowTitle", subtitle "rowSubtitle").

#include "ui/text_controller.h"
#include "widgets/myContact/extensions_search_page_state.h"

#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>

class QLineEdit;
class QVBoxLayout;
class SessionModel;
class SipJoinModel;

class ExtensionsSearchPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTextLength = ExtensionsSearchPageState::kMaxTextLength;

    // join: the node searched; session: the user the searches name (the opener's).
    ExtensionsSearchPage(std::shared_ptr<SipJoinModel> join, std::shared_ptr<SessionModel> session, QWidget *parent = nullptr);

    ExtensionsSearchPageState *state() const { return m_state; }
    ui::TextController field;

    QList<QWidget *> rowWidgets() const { return m_rowWidgets; }
    QLineEdit *searchField() const { return m_field; }

private:
    void render();

    ExtensionsSearchPageState *m_state;
    QLineEdit *m_field = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<QWidget *> m_rowWidgets;
};
