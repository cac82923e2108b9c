#include "widgets/myContact/extensions_search_page.h"

#include "widgets/myContact/contact_rows.h"

#include "core/async.h"
#include "globals/common.h"
#include "core/console.h"
#include "globals/globals.h"
#include "helper/aes_helper.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_join_model.h"
#include "models/user/session_model.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

ExtensionsSearchPage::ExtensionsSearchPage(std::shared_ptr<SipJoinModel> join, QWidget *parent)
    : QWidget(parent), m_sipj(std::move(join))
{
    setObjectName(QStringLiteral("ExtensionsSearchPage"));
    const TypeAheadLayout layout = buildTypeAheadPage(this, QStringLiteral("Contacts"), QStringLiteral("searchField"));
    m_field = layout.field;
    m_rowsLayout = layout.rows;

    field.bind(m_field);
    connect(&field, &ui::TextController::textChanged, this, [this](const QString &q) {
        async::detached(_loadMore(q), QStringLiteral("extensions_search_page"));
    });
    connect(this, &ExtensionsSearchPage::rowsChanged, this, &ExtensionsSearchPage::render);
    // The "To:" field takes the keyboard as the page opens.
    ui::focusWhenShown(m_field);
}

QCoro::Task<void> ExtensionsSearchPage::_loadMore(QString q)
{
    QPointer<ExtensionsSearchPage> self(this);
    const quint64 sequence = ++m_sent;
    co_await async::nextTurn();
    if (!self || !m_sipj)
        co_return;
    try {
        Json request = Json::object();
        request["type"] = "TYPEAHEAD_EXTENSIONS";
        request["q"] = json::s(q);
        request["username"] = json::s(Globals::session ? Globals::session->user.username : QString());
        Json envelope = Json::object();
        envelope["data"] = json::s(encryptAES(QString::fromUtf8(json::dump(request)), m_sipj->kiv_key, m_sipj->kiv_iv));
        const http::RawReply reply = co_await http::post(http::nodeUrl(m_sipj->hostname, QStringLiteral("api")),
                                                         json::dump(envelope), net::kDefaultTimeLimit, this,
                                                         http::resendFor(request));
        if (!self || reply.status != 200)
            co_return;
        // An older query answered late never replaces the rows of a newer one.
        if (sequence < m_answered)
            co_return;
        const Json decoded = json::parseObject(reply.body);
        QList<TypeAheadExtensionModel> fresh;
        if (json::present(decoded, "data")) {
            const Json &data = decoded["data"];
            if (!data.is_array())
                throw json::TypeError("\"data\" is not a list");
            for (const Json &item : data)
                fresh.append(TypeAheadExtensionModel::fromJson(item));
        }
        m_answered = sequence;
        rows = fresh;
        Q_EMIT rowsChanged();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("TYPEAHEAD_EXTENSIONS: ex= %1").arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> ExtensionsSearchPage::choose(int index)
{
    QPointer<ExtensionsSearchPage> self(this);
    if (index < 0 || index >= rows.size() || !m_sipj)
        co_return;
    const std::shared_ptr<SipJoinModel> join = m_sipj;
    const std::shared_ptr<ExtensionModel> ext = co_await join->getExten(rows.at(index).extension);
    if (!self)
        co_return;
    if (!ext) {
        ui::SnackBars::show(QStringLiteral("Unable to get extension info. Try again later."));
        co_return;
    }
    QVariantMap result;
    result.insert(QStringLiteral("data"), QVariant::fromValue(ext));
    ui::Navigator::popFrom(this, QVariant(result));
}

void ExtensionsSearchPage::render()
{
    for (QWidget *w : std::as_const(m_rowWidgets))
        delete w;
    m_rowWidgets.clear();
    QWidget *list = m_rowsLayout->parentWidget();
    for (int i = 0; i < rows.size(); ++i) {
        auto *card = new TapCard([this, i] {
            async::detached(choose(i), QStringLiteral("extensions_search_page"));
        }, list);
        card->setObjectName(QStringLiteral("searchRow"));
        auto *lines = new QVBoxLayout(card);
        lines->setContentsMargins(16, 10, 16, 10);
        lines->addWidget(plainRowLabel(ellipsized(rows.at(i).name, kMaxTextLength), 20, card, "rowTitle"));
        lines->addWidget(plainRowLabel(ellipsized(rows.at(i).extension, kMaxTextLength), 14, card, "rowSubtitle"));
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, card);
        m_rowWidgets.append(card);
    }
}
