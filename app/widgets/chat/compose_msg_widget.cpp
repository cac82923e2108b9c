/*
 * Turns typing in a text field into a node search and its reply into tappable rows. Each
 * textChanged starts a detached _loadMore, which fills rows and emits rowsChanged; render then
 * rebuilds the cards, and a tap hands choose an index into that same list. choose packs the
 * contact into a map that contactFrom unpacks for the opener, so both must agree on the key and
 * the type.
 */
#include "widgets/chat/compose_msg_widget.h"

#include "widgets/chat/chat_node.h"
#include "widgets/myContact/contact_rows.h"

#include "core/async.h"
#include "core/console.h"
#include "ui/navigator.h"
#include "ui/widgets.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

CvComposeMsgWidget::CvComposeMsgWidget(HomePageContext context, QWidget *parent)
    : QWidget(parent), m_context(std::move(context))
{
    setObjectName(QStringLiteral("CvComposeMsgWidget"));
    const TypeAheadLayout layout = buildTypeAheadPage(this, QStringLiteral("New Message"), QStringLiteral("toField"));
    m_field = layout.field;
    m_rowsLayout = layout.rows;

    field.bind(m_field);
    connect(&field, &ui::TextController::textChanged, this, [this](const QString &q) {
        async::detached(_loadMore(q), QStringLiteral("compose: type-ahead"));
    });
    connect(this, &CvComposeMsgWidget::rowsChanged, this, &CvComposeMsgWidget::render);
    // The "To:" field takes the keyboard as the page opens.
    ui::focusWhenShown(m_field);
}

QCoro::Task<void> CvComposeMsgWidget::_loadMore(QString q)
{
    // The widget may be destroyed during a co_await, so self is tested after each one before a
    // member is touched.
    QPointer<CvComposeMsgWidget> self(this);
    const quint64 sequence = ++m_sent;
    co_await async::nextTurn();
    if (!self)
        co_return;
    // Read anew for each search; when the keys are incomplete the search ends and the rows on
    // screen stay.
    const chat::NodeKeys node = chat::keysOf(m_context.live.joinNow());
    if (!node.complete())
        co_return;
    try {
        Json request = Json::object();
        request["type"] = "TYPEAHEAD_CONTACTS";
        request["q"] = json::s(q);
        request["username"] = json::s(chat::userOf(m_context.live.sessionNow()));
        const http::RawReply reply = co_await chat::post(node, request, QPointer<QObject>(this));
        if (!self || reply.status != 200)
            co_return;
        ++m_arrived;
        // An older query answered late never replaces the rows of a newer one.
        if (sequence < m_answered)
            co_return;
        const Json decoded = json::parseObject(reply.body);
        QList<TypeAheadContactModel> fresh;
        // Without "data" the fresh list stays empty and the rows are cleared; a "data" that is not
        // a list throws, which leaves them as they were.
        if (json::present(decoded, "data")) {
            const Json &data = decoded["data"];
            if (!data.is_array())
                throw json::TypeError("\"data\" is not a list");
            for (const Json &item : data)
                fresh.append(TypeAheadContactModel::fromJson(item));
        }
        // Set only once the body has parsed, so a malformed reply does not outrank an earlier
        // query. With replies arriving in the order 2, 3, 1, the first two replace the rows and 1
        // is dropped because 1 < 3.
        m_answered = sequence;
        rows = fresh;
        Q_EMIT rowsChanged();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("TYPEAHEAD_CONTACTS: ex= %1").arg(QString::fromUtf8(e.what())));
    }
}

CvContactModel CvComposeMsgWidget::contactOf(const TypeAheadContactModel &row)
{
    return CvContactModel{row.username, row.name, row.photo};
}

void CvComposeMsgWidget::choose(int index)
{
    if (index < 0 || index >= rows.size())
        return;
    QVariantMap result;
    result.insert(QStringLiteral("data"), QVariant::fromValue(contactOf(rows.at(index))));
    ui::Navigator::popFrom(this, QVariant(result));
}

std::optional<CvContactModel> CvComposeMsgWidget::contactFrom(const std::optional<QVariant> &result)
{
    if (!result)
        return std::nullopt;
    const QVariant data = result->toMap().value(QStringLiteral("data"));
    // canConvert alone would also accept a type with a registered conversion, so the exact type is
    // required. A result that is no map yields an invalid variant here and fails too.
    if (!data.canConvert<CvContactModel>() || data.metaType() != QMetaType::fromType<CvContactModel>())
        return std::nullopt;
    return data.value<CvContactModel>();
}

void CvComposeMsgWidget::render()
{
    for (QWidget *w : std::as_const(m_rowWidgets))
        delete w;
    // The cards were just deleted, which also took them out of the layout; pointers kept here
    // would be deleted again by the next render.
    m_rowWidgets.clear();
    QWidget *list = m_rowsLayout->parentWidget();
    for (int i = 0; i < rows.size(); ++i) {
        // The card keeps an index, not a contact, so any change to rows must be followed by
        // rowsChanged or a tap picks the wrong entry.
        auto *card = new TapCard([this, i] { choose(i); }, list);
        card->setObjectName(QStringLiteral("contactRow"));
        auto *lines = new QVBoxLayout(card);
        lines->setContentsMargins(16, 10, 16, 10);
        lines->addWidget(plainRowLabel(ellipsized(rows.at(i).name, kMaxTextLength), 20, card, "rowTitle"));
        lines->addWidget(plainRowLabel(ellipsized(rows.at(i).info, kMaxTextLength), 14, card, "rowSubtitle"));
        // Inserts before the layout's last item, which therefore stays at the end while the cards
        // keep the order of rows.
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, card);
        m_rowWidgets.append(card);
    }
}
