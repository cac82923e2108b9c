#include "widgets/myContact/exten_detail_page.h"

#include "core/async.h"
#include "globals/common.h"
#include "core/console.h"
#include "globals/globals.h"
#include "core/net.h"
#include "globals/services.h"
#include "models/myContact/cv_user_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/node_http.h"
#include "models/sip/sip_join_model.h"
#include "models/user/session_model.h"
#include "ui/avatar.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/scroll_column.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <platform/file_selector.h>

#include <QCheckBox>
#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHttpMultiPart>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 430;
constexpr int kAvatarRadius = 50;
const QColor kDanger(0xD3, 0x2F, 0x2F);

QString sessionUsername() { return Globals::session ? Globals::session->user.username : QString(); }
QString sessionId() { return Globals::session ? Globals::session->sessionId : QString(); }

QPushButton *cardButton(const QString &text, const char *name, QWidget *parent, bool danger)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(52);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 16px; background: %1; border: none;"
                                         " border-radius: 12px; color: %2; font-size: 16px; }"
                                         "QPushButton:hover { background: %3; }")
                              .arg(theme::scheme().surfaceContainerLow.name(),
                                   danger ? kDanger.name() : theme::scheme().onSurface.name(),
                                   theme::scheme().surfaceContainerHigh.name()));
    return button;
}

QWidget *infoCard(const QString &title, const QString &subtitle, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("extensionCard"));
    card->setProperty("surface", QStringLiteral("card"));
    auto *lines = new QVBoxLayout(card);
    lines->setContentsMargins(16, 10, 16, 10);
    auto *t = new ui::Label(title, card);
    theme::setTextStyle(t, theme::TextStyle::TitleMedium);
    auto *s = new ui::Label(card);
    s->setTextFormat(Qt::PlainText);
    s->setText(subtitle);
    theme::setTextStyle(s, theme::TextStyle::BodyMedium);
    lines->addWidget(t);
    lines->addWidget(s);
    return card;
}

} // namespace

ExtenDetailPage::Controls ExtenDetailPage::controlsFor(bool admin, bool own)
{
    Controls c;
    c.upload = admin || own;
    c.nameField = admin || own;
    c.deleteCard = admin;
    c.publicBox = admin;
    return c;
}

ExtenDetailPage::ExtenDetailPage(std::shared_ptr<ExtensionModel> exten, QWidget *parent)
    : QWidget(parent), m_exten(exten ? std::move(exten) : std::make_shared<ExtensionModel>()), m_join(Globals::sipjoinSelected)
{
    setObjectName(QStringLiteral("ExtenDetailPage"));
    m_nodeAddress = (m_join ? m_join->hostname : QString()) + QStringLiteral(":8180");
    m_shownName = m_exten->name.isEmpty() ? m_exten->number : m_exten->name;
    m_own = !m_exten->username.isEmpty() && m_exten->username == sessionUsername();
    m_admin = m_join && m_join->nodeUser && m_join->nodeUser->roleid == QLatin1String("admin");
    const Controls controls = controlsFor(m_admin, m_own);

    auto *body = new QWidget;
    QVBoxLayout *column = ui::centredColumn(body, kMaxWidth, QMargins(16, 16, 16, 16));
    QWidget *columnHost = column->parentWidget();
    column->setSpacing(12);

    auto *head = new QFrame(columnHost);
    head->setProperty("surface", QStringLiteral("card"));
    auto *headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(16, 16, 16, 16);
    headColumn->setSpacing(8);
    m_avatar = new ui::Avatar(kAvatarRadius, head);
    m_avatar->setBackground(QColor(0xBD, 0xBD, 0xBD));
    headColumn->addWidget(m_avatar, 0, Qt::AlignHCenter);
    if (controls.upload) {
        m_upload = ui::makeButton(ui::ButtonVariant::Tonal, QStringLiteral("Upload"), head);
        m_upload->setObjectName(QStringLiteral("uploadButton"));
        headColumn->addWidget(m_upload, 0, Qt::AlignHCenter);
        connect(m_upload, &QPushButton::clicked, this, [this] {
            async::detached(_showCvPickerMacOs(), QStringLiteral("exten_detail_page"));
        });
    }
    headColumn->addSpacing(20);
    if (controls.nameField) {
        m_nameField = new QLineEdit(m_shownName, head);
        m_nameField->setObjectName(QStringLiteral("nameField"));
        m_nameField->setAlignment(Qt::AlignCenter);
        m_nameField->setStyleSheet(QStringLiteral("QLineEdit { font-size: 16px; border: 2px solid #FF9800; border-radius: 12px;"
                                                  " padding: 8px; }"));
        headColumn->addWidget(m_nameField);
        connect(m_nameField, &QLineEdit::editingFinished, this, [this] {
            async::detached(_onNameEdited(), QStringLiteral("exten_detail_page"));
        });
    } else {
        auto *name = new ui::Label(head);
        name->setObjectName(QStringLiteral("shownName"));
        name->setTextFormat(Qt::PlainText);
        name->setText(m_shownName);
        name->setAlignment(Qt::AlignCenter);
        theme::setTextStyle(name, theme::TextStyle::TitleLarge);
        headColumn->addWidget(name);
    }
    column->addWidget(head);

    column->addSpacing(8);
    auto *actions = new QHBoxLayout;
    QPushButton *chat = ui::makeButton(ui::ButtonVariant::Outlined, QStringLiteral("Chat"), columnHost);
    chat->setObjectName(QStringLiteral("chatButton"));
    chat->setIcon(ui::svgIcon(QStringLiteral(":/assets/icons/chat.svg"), 20, theme::scheme().primary));
    QPushButton *call = ui::makeButton(ui::ButtonVariant::Outlined, QStringLiteral("Call"), columnHost);
    call->setObjectName(QStringLiteral("callButton"));
    call->setIcon(ui::svgIcon(QStringLiteral(":/assets/icons/call.svg"), 20, theme::scheme().primary));
    actions->addWidget(chat);
    actions->addWidget(call);
    column->addLayout(actions);
    column->addSpacing(8);

    column->addWidget(infoCard(QStringLiteral("Extension"), m_exten->number, columnHost));
    m_blockCard = cardButton(blockText(), "blockCard", columnHost, true);
    column->addWidget(m_blockCard);
    connect(m_blockCard, &QPushButton::clicked, this, [this] {
        async::detached(_toggleBlock(), QStringLiteral("exten_detail_page"));
    });
    m_deleteCard = cardButton(controls.deleteCard ? QStringLiteral("Delete this Extension") : QStringLiteral("Remove from list"),
                              controls.deleteCard ? "deleteCard" : "removeCard", columnHost, true);
    column->addWidget(m_deleteCard);
    connect(m_deleteCard, &QPushButton::clicked, this, [this] {
        async::detached(_deleteOrRemove(), QStringLiteral("exten_detail_page"));
    });
    if (controls.publicBox) {
        m_public = new QCheckBox(QStringLiteral("Public"), columnHost);
        m_public->setObjectName(QStringLiteral("publicBox"));
        m_public->setChecked(m_exten->public_ == QLatin1String("1"));
        column->addWidget(m_public);
        connect(m_public, &QCheckBox::clicked, this, [this](bool on) {
            async::detached(_setPublic(on), QStringLiteral("exten_detail_page"));
        });
    }
    column->addStretch();

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ui::PageScaffold(m_shownName, scroll, this));
    refreshAvatar();
}

QString ExtenDetailPage::blockText() const
{
    return m_exten->isblocked ? QStringLiteral("Unblock this Caller") : QStringLiteral("Block this Caller");
}

QString ExtenDetailPage::avatarAddress() const
{
    return QStringLiteral("https://%1/images/exten-%2.png")
        .arg(m_nodeAddress, QString::fromLatin1(QUrl::toPercentEncoding(m_exten->number)));
}

void ExtenDetailPage::refreshAvatar()
{
    const QString address = avatarAddress();
    auto probe = [](QPointer<ExtenDetailPage> self, QString address) -> QCoro::Task<void> {
        const std::optional<QString> found = co_await Globals::getImgUrl(address);
        if (self && found)
            self->m_avatar->setImageUrl(QUrl(*found));
    };
    async::detached(probe(QPointer<ExtenDetailPage>(this), address), QStringLiteral("exten_detail_page"));
}

void ExtenDetailPage::closeWithReload() { ui::Navigator::popFrom(this, QVariant(kReload)); }

void ExtenDetailPage::setBusy(bool on)
{
    m_busy = on;
    for (QWidget *control : {static_cast<QWidget *>(m_blockCard), static_cast<QWidget *>(m_deleteCard),
                             static_cast<QWidget *>(m_public)})
        if (control)
            control->setEnabled(!on);
}

QCoro::Task<bool> ExtenDetailPage::nodeRequest(QString type, QString member, QString value)
{
    QPointer<ExtenDetailPage> self(this);
    const std::shared_ptr<SipJoinModel> join = m_join;
    if (m_exten->number.isEmpty() || !join || m_busy)
        co_return false;
    setBusy(true);
    Json body = Json::object();
    body["type"] = json::s(type);
    if (type == QLatin1String("UNLIST_EXTENSION"))
        body["username"] = json::s(sessionUsername());
    else
        body["admin"] = json::s(sessionUsername());
    body["session"] = json::s(sessionId());
    body["exten"] = json::s(m_exten->number);
    if (!member.isEmpty())
        body[json::s(member)] = json::s(value);
    const std::optional<Json> reply = co_await join->doHttp(std::move(body), this);
    const bool ok = reply && reply->is_object() && reply->contains("statusCode") && (*reply)["statusCode"] == 200;
    if (self) {
        setBusy(false);
        Q_EMIT requestFinished(type, ok);
        if (ok)
            closeWithReload();
    }
    co_return ok;
}

QCoro::Task<void> ExtenDetailPage::_onNameEdited()
{
    if (!m_nameField)
        co_return;
    const QString text = m_nameField->text().trimmed();
    m_nameField->setText(text);
    // While another request runs the name stays as typed and goes out when the field is left again.
    if (text.isEmpty() || text == m_shownName || m_busy)
        co_return;
    m_shownName = text;
    co_await nodeRequest(QStringLiteral("ADMIN_EDIT_EXTENSION"), QStringLiteral("displayname_val"), text);
}

QCoro::Task<void> ExtenDetailPage::_setPublic(bool on)
{
    if (m_busy) {
        // One request at a time: the box shows what was last asked of the node.
        if (m_public)
            m_public->setChecked(m_exten->public_ == QLatin1String("1"));
        co_return;
    }
    m_exten->public_ = on ? QStringLiteral("1") : QStringLiteral("0");
    co_await nodeRequest(QStringLiteral("ADMIN_EDIT_EXTENSION"), QStringLiteral("public_val"), m_exten->public_);
}

QCoro::Task<void> ExtenDetailPage::_toggleBlock()
{
    QPointer<ExtenDetailPage> self(this);
    if (m_busy)
        co_return;
    setBusy(true);
    const bool block = !m_exten->isblocked;
    Json data = Json::object();
    data["isblock"] = block;
    data["extension"] = json::s(m_exten->number);
    data["username"] = json::s(m_exten->username);
    Json body = Json::object();
    body["action"] = "BLOCK_CALLER";
    body["session"] = Globals::session ? Globals::session->toJson() : Json::object();
    body["data"] = data;
    bool ok = false;
    try {
        // The HTTP status only says that the node was reached; its own statusCode says whether it blocked.
        const Json result = co_await httpCv(m_exten->hostname, body, this);
        const bool reached = result.contains("statusCode") && result["statusCode"] == 200;
        const Json *answer = result.contains("data") ? &result["data"] : nullptr;
        ok = reached && answer && answer->is_object() && answer->contains("statusCode") && (*answer)["statusCode"] == 200;
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("BLOCK_CALLER: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self)
        co_return;
    // The node did what was asked: the label says so now, not only after the list reloads.
    if (ok)
        m_exten->isblocked = block;
    setBusy(false);
    m_blockCard->setText(blockText());
    Q_EMIT requestFinished(QStringLiteral("BLOCK_CALLER"), ok);
}

QCoro::Task<void> ExtenDetailPage::_deleteOrRemove(bool confirmed)
{
    QPointer<ExtenDetailPage> self(this);
    if (m_busy)
        co_return;
    // Asked first: a delete on the node cannot be undone, and a stray tap on a red card should not do it.
    if (!confirmed) {
        const QString question = m_admin ? QStringLiteral("Delete extension %1 from the node?").arg(m_exten->number)
                                         : QStringLiteral("Remove extension %1 from your list?").arg(m_exten->number);
        const QString yes = m_admin ? QStringLiteral("Delete") : QStringLiteral("Remove");
        QStringList choices;
        choices << QStringLiteral("Cancel") << yes;
        const std::optional<QString> answer = co_await ui::showAlert(m_shownName, question, choices);
        if (!self || answer != yes || self->m_busy)
            co_return;
    }
    if (m_admin)
        co_await nodeRequest(QStringLiteral("ADMIN_DELETE_EXTENSION"), QString(), QString());
    else
        co_await nodeRequest(QStringLiteral("UNLIST_EXTENSION"), QString(), QString());
}

QCoro::Task<bool> ExtenDetailPage::_showCvPickerMacOs()
{
    QPointer<ExtenDetailPage> self(this);
    platform::FileSelector *selector = services::get<platform::FileSelector>();
    if (!selector) {
        consoleLog(QStringLiteral("1065: ex=no open-file dialog on this desktop"));
        co_return false;
    }
    try {
        platform::FileSelector::TypeGroup images;
        images.label = QStringLiteral("images");
        images.extensions = QStringList{QStringLiteral("png")};
        QList<platform::FileSelector::TypeGroup> groups;
        groups.append(images);
        const std::optional<QString> path = co_await selector->openFile(std::move(groups));
        if (!self || !path)
            co_return false;
        const bool ok = co_await _uploadAvatarCv(*path);
        if (self && ok) {
            // The new picture has the old address: every cache still holds the old one for it.
            Globals::forgetImage(self->avatarAddress());
            self->refreshAvatar();
        }
        co_return ok;
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("1065: ex=%1").arg(QString::fromUtf8(e.what())));
    }
    co_return false;
}

QCoro::Task<bool> ExtenDetailPage::_uploadAvatarCv(QString path)
{
    QPointer<ExtenDetailPage> self(this);
    const QString host = m_join ? m_join->hostname : QString();
    if (m_exten->number.isEmpty() || host.isEmpty())
        co_return false;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        consoleLog(QStringLiteral("1065: ex=cannot read %1").arg(path));
        co_return false;
    }
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    auto field = [&](const QString &name, const QString &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(value.toUtf8());
        multi->append(part);
    };
    field(QStringLiteral("sessionId"), sessionId());
    field(QStringLiteral("username"), sessionUsername());
    field(QStringLiteral("exten_num"), m_exten->number);
    QHttpPart filePart;
    // Quotes and line breaks of a file name would end the header early.
    QString fileName = QFileInfo(path).fileName();
    fileName.remove(QLatin1Char('"')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(fileName));
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/png"));
    filePart.setBodyDevice(file.get());
    file.release()->setParent(multi);
    multi->append(filePart);

    QNetworkRequest request = net::request(http::nodeUrl(host, QStringLiteral("uploadextensionavatar")));
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(net::post(request, multi),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    // Leaving the page gives the upload up.
    net::abortWhenGone(this, reply.get());
    const bool finished = co_await qCoro(reply.get()).waitForFinished(net::timeLimit(http::kTimeout));
    if (!finished) {
        reply->abort();
        // Any other failure of the upload goes unsaid (the old picture stays), but a node that never answered
        // would otherwise look like an upload still on its way.
        if (self)
            ui::SnackBars::show(http::noAnswerText());
        co_return false;
    }
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}
