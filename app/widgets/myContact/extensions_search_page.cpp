/*
 * Draws the search field and the result rows and leaves the decisions to its state object. A text
 * change starts a search there, rowsChanged() comes back to rebuild the rows, a tap hands the
 * row's index to choose(), and closeRequested() pops the page with the result. The state is a
 * child of the page and goes with it.
 */
#include "widgets/myContact/extensions_search_page.h"

#include "widgets/myContact/contact_rows.h"

#include "core/async.h"
#include "ui/navigator.h"
#include "ui/widgets.h"

#include <QLineEdit>
#include <QVBoxLayout>

ExtensionsSearchPage::ExtensionsSearchPage(std::shared_ptr<SipJoinModel> join, std::shared_ptr<SessionModel> session,
                                           QWidget *parent)
    : QWidget(parent), m_state(new ExtensionsSearchPageState(std::move(join), std::move(session), this))
{
    setObjectName(QStringLiteral("ExtensionsSearchPage"));
    const TypeAheadLayout layout = buildTypeAheadPage(this, QStringLiteral("Contacts"), QStringLiteral("searchField"));
    m_field = layout.field;
    m_rowsLayout = layout.rows;

    field.bind(m_field);
    connect(&field, &ui::TextController::textChanged, this, [this](const QString &q) {
        async::detached(m_state->search(q), QStringLiteral("extensions_search_page"));
    });
    connect(m_state, &ExtensionsSearchPageState::rowsChanged, this, &ExtensionsSearchPage::render);
    connect(m_state, &ExtensionsSearchPageState::closeRequested, this,
            [this](const QVariant &result) { ui::Navigator::popFrom(this, result); });
    // The "To:" field takes the keyboard as the page opens.
    ui::focusWhenShown(m_field);
}

void ExtensionsSearchPage::render()
{
    // Deleting a card also takes it out of the layout at once, so the count used below no longer
    // includes the old rows.
    for (QWidget *w : std::as_const(m_rowWidgets))
        delete w;
    m_rowWidgets.clear();
    QWidget *list = m_rowsLayout->parentWidget();
    const QList<ExtensionsSearchPageState::Row> rows = m_state->shownRows();
    for (int i = 0; i < rows.size(); ++i) {
        // The card keeps only its index, so the cards must be rebuilt whenever the state's rows
        // change, or a tap would choose another extension.
        auto *card = new TapCard([this, i] {
            async::detached(m_state->choose(i), QStringLiteral("extensions_search_page"));
        }, list);
        card->setObjectName(QStringLiteral("searchRow"));
        auto *lines = new QVBoxLayout(card);
        lines->setContentsMargins(16, 10, 16, 10);
        lines->addWidget(plainRowLabel(rows.at(i).title, 20, card, "rowTitle"));
        lines->addWidget(plainRowLabel(rows.at(i).subtitle, 14, card, "rowSubtitle"));
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, card);
        m_rowWidgets.append(card);
    }
}
