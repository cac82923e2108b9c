/*
 * Fills the edit form from the loaded account, turns it back into a save request and uploads a new
 * avatar. A save goes from _handleUpdateMyAccount() through buildUpdateData() to the POST; an
 * upload goes from the file dialog through checkAvatarFile() to the uploads service and ends in
 * refreshPictures(). The flags saving and uploading keep a second run of the same kind from
 * starting. The page may close during a co_await, so code that uses members after one first tests
 * a QPointer to the object. The loaded account stays the baseline against which edits are
 * compared.
 */
#include "widgets/account/my_account_edit_page_state.h"

#include "core/async.h"
#include "core/console.h"
#include "models/user/signed_in_reads.h"
#include "core/net.h"
#include "globals/services.h"
#include "core/settings.h"
#include "models/user/session_model.h"
#include "ui/image_store.h"
#include "ui/snack_bar.h"
#include "widgets/account/account_requests.h"

#include <platform/file_selector.h>

#include <QAbstractNetworkCache>
#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace {

const QString kProcessingData = QStringLiteral("Processing Data");
constexpr int kProcessingDataMs = 4000;
// An upload that moves no byte for this long is given up.
constexpr int kUploadStallMs = 60000;
// The eight bytes that begin a PNG file. checkAvatarFile() compares them with the content, because
// a file name proves nothing about it.
const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Wraps an address in the shape the wallpaper and photo members have in the request: "p/1.png"
// becomes {"url": "p/1.png"}.
Json urlRecord(const QString &url)
{
    Json j = Json::object();
    j["url"] = json::s(url);
    return j;
}

} // namespace

MyAccountEditPageState::MyAccountEditPageState(std::shared_ptr<SessionModel> session, QObject *parent)
    : AccountLoadState(std::move(session), QStringLiteral("my_account_edit_page: loadMyAccount"), parent)
{
}

QString MyAccountEditPageState::saveFailedText()
{
    return QStringLiteral("Your changes could not be saved. Please try again.");
}

QString MyAccountEditPageState::uploadFailedText()
{
    return QStringLiteral("The picture could not be uploaded. Please try again.");
}

// Runs when an account has loaded and overwrites whatever the controllers hold. That is why
// refreshPictures() copies single records into the account instead of calling this again, which
// would wipe what the user has typed.
void MyAccountEditPageState::initFormControllers()
{
    if (!_myaccount)
        return;
    const MyAccountModel &a = *_myaccount;
    const UserProfileModel &p = a.profile;
    address.setText(p.address.address);
    email.setText(p.email.address);
    // The account brings no passwords to show, so both fields start out empty.
    oldPassword.clear();
    newPassword.clear();
    phoneNumber.setText(p.phone.number);
    companyName.setText(p.company.name);
    companyAddress.setText(p.company.address.address);
    companyAddress2.setText(p.company.address.address2);
    companyEmail.setText(p.company.email.address);
    companyPhone.setText(p.company.phone.number);
    companyJobTitle.setText(p.company.job_title);
    paypal.setText(a.paypal.username);
    zelle.setText(a.zelle.username);
    venmo.setText(a.venmo.username);
    applepay.setText(a.applepay.username);
    googlepay.setText(a.googlepay.username);
    cardType = a.creditCard.type;
    cardNumber.setText(a.creditCard.number);
    cardName.setText(a.creditCard.name);
    cardExpire.setText(a.creditCard.expire);
    cardCode.setText(a.creditCard.code);
    cardAddress.setText(a.creditCard.address);
    cardPhone.setText(a.creditCard.phone);
    cardEmail.setText(a.creditCard.email);
    firstName = p.name.firstName;
    lastName = p.name.lastName;
    address2 = p.address.address2;
    dob = p.dob;
}

// Returns an empty object when no account is loaded. Otherwise the result depends on three things:
// the controllers, the loaded values they are compared with, and readReport, which holds back
// records that could not be read.
Json MyAccountEditPageState::buildUpdateData()
{
    Json data = Json::object();
    if (!_myaccount)
        return data;
    const MyAccountModel &a = *_myaccount;
    const UserProfileModel &p = a.profile;
    auto trimmed = [](ui::TextController &field) {
        const QString text = field.text().trimmed();
        field.setText(text);
        return text;
    };
    auto always = [&](const char *key, ui::TextController &field) { data[key] = json::s(trimmed(field)); };
    // With "12 Elm St" loaded, a typed " 12 Elm St " is trimmed to the same text and left out,
    // while an emptied field differs and goes out as an empty string, so a value can be cleared. A
    // value that could not be read left the same default in the field and in the account, so an
    // untouched field stays out.
    auto whenChanged = [&](const char *key, ui::TextController &field, const QString &loaded) {
        const QString text = trimmed(field);
        if (text != loaded)
            data[key] = json::s(text);
    };

    // The keys are those MyAccountModel::fromJson() lists as unread. refreshPictures() can take a
    // picture's key off that list later, after which the picture is sent again.
    const auto read = [&](const char *key) { return readReport.wasRead(QString::fromLatin1(key)); };
    if (read("profile.wallpaper"))
        data["wallpaper"] = urlRecord(p.wallpaper.url);
    if (read("profile.photo"))
        data["photo"] = urlRecord(p.photo.url);
    whenChanged("address", address, p.address.address);
    whenChanged("email", email, p.email.address);
    always("old_password", oldPassword);
    always("new_password", newPassword);
    whenChanged("phone_number", phoneNumber, p.phone.number);
    whenChanged("company_name", companyName, p.company.name);
    whenChanged("company_address", companyAddress, p.company.address.address);
    whenChanged("company_address2", companyAddress2, p.company.address.address2);
    whenChanged("company_email", companyEmail, p.company.email.address);
    whenChanged("company_phone", companyPhone, p.company.phone.number);
    whenChanged("company_job_title", companyJobTitle, p.company.job_title);
    whenChanged("paypal", paypal, a.paypal.username);
    whenChanged("zelle", zelle, a.zelle.username);
    whenChanged("venmo", venmo, a.venmo.username);
    whenChanged("applepay", applepay, a.applepay.username);
    whenChanged("googlepay", googlepay, a.googlepay.username);

    // The card's fields keep what was typed; only the request carries them trimmed.
    CreditCardModel card;
    // The card is not compared with the loaded one: when it was read, it goes out whole with each
    // save, changed or not.
    card.type = cardType;
    card.number = cardNumber.text().trimmed();
    card.name = cardName.text().trimmed();
    card.expire = cardExpire.text().trimmed();
    card.code = cardCode.text().trimmed();
    card.address = cardAddress.text().trimmed();
    card.phone = cardPhone.text().trimmed();
    card.email = cardEmail.text().trimmed();
    // The card has no field on the page: one that could not be read is never sent.
    if (read("credit_card"))
        data["credit_card"] = card.toJson();
    return data;
}

QCoro::Task<void> MyAccountEditPageState::_handleUpdateMyAccount()
{
    // A press during a running save, or before an account is there, ends here without a message.
    if (saving || !_myaccount)
        co_return;
    QPointer<MyAccountEditPageState> self(this);
    // Set before the first co_await, so a second press that arrives while the request is under way
    // already finds it true.
    saving = true;
    const quint64 processing = ui::SnackBars::queue().show(kProcessingData, kProcessingDataMs);
    // Built before the wait, so the request carries the form as it stood at the press; later
    // typing does not reach it.
    Json data = buildUpdateData();
    redraw();
    const bool ok = co_await postUpdateMyAccount(std::move(data));
    if (!self)
        co_return;
    saving = false;
    if (ok) {
        // The page closes on this signal and owns this object, so nothing may be used after it.
        // For the same reason no redraw follows the cleared flag.
        Q_EMIT saved();
        co_return;
    }
    // The failure is news at once: it does not wait behind "Processing Data".
    const std::optional<ui::SnackBarEntry> shown = ui::SnackBars::queue().current();
    // After 4000 ms the processing bar may have given way to another message. Comparing the id
    // keeps this from hiding a bar that belongs to someone else.
    if (shown && shown->id == processing)
        ui::SnackBars::queue().hideCurrent();
    ui::SnackBars::show(saveFailedText());
    redraw();
}

// Turns a failed request into false, so the caller has one result to test and no exception to
// handle. A 204 counts as a failure here, unlike in the upload, which takes the whole 2xx range.
// No member is used after the wait, so no QPointer is needed.
QCoro::Task<bool> MyAccountEditPageState::postUpdateMyAccount(Json data)
{
    try {
        const http::RawReply reply = co_await account::post(session(), QString::fromLatin1(account::kPostUpdateMyAccount), std::move(data), this);
        if (reply.status == 200)
            co_return true;
        consoleLog(QStringLiteral("exception: POST_UPDATE_MYACCOUNT answered %1").arg(reply.status));
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("exception: POST_UPDATE_MYACCOUNT %1").arg(QString::fromUtf8(e.what())));
    }
    co_return false;
}

QCoro::Task<void> MyAccountEditPageState::_showPickerMacOs()
{
    if (uploading)
        co_return;
    QPointer<MyAccountEditPageState> self(this);
    platform::FileSelector *selector = services::get<platform::FileSelector>();
    if (!selector) {
        consoleLog(QStringLiteral("1065: ex=no open-file dialog on this desktop"));
        co_return;
    }
    platform::FileSelector::TypeGroup images;
    images.label = QStringLiteral("images");
    images.extensions = QStringList{QStringLiteral("png")};
    QList<platform::FileSelector::TypeGroup> groups;
    groups.append(images);
    std::optional<QString> path;
    try {
        path = co_await selector->openFile(std::move(groups));
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("1065: ex=%1").arg(QString::fromUtf8(e.what())));
        co_return;
    }
    // An empty path means that the dialog gave no file, which ends the matter without a message.
    if (!self || !path)
        co_return;
    // Yields once before the upload starts. The page can close in the meantime, so self is tested
    // a second time.
    co_await async::nextTurn();
    if (!self)
        co_return;
    co_await _uploadAvatar(*path);
}

// Runs the cheap checks on name, kind and size before it opens the file. The output is written
// when the file has passed the last check, so a refusal leaves bytes as it was; bytes may be null
// when just the verdict is wanted.
std::optional<QString> MyAccountEditPageState::checkAvatarFile(const QString &path, QByteArray *bytes)
{
    const QFileInfo info(path);
    // The dialog's filter is a wish the desktop may not honour (or the user typed a name): the picture is
    // checked here, before anything is sent.
    if (info.suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("Please choose a PNG picture.");
    if (!info.isFile() || !info.isReadable())
        return QStringLiteral("The picture could not be read.");
    // The limit itself is allowed: 10485760 bytes pass, 10485761 are refused.
    if (info.size() > kMaxAvatarBytes)
        return QStringLiteral("The picture is larger than 10 MB. Please choose a smaller one.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The picture could not be read.");
    // Read once and sent as read: a file that grows after the check is still refused.
    QByteArray content = file.read(kMaxAvatarBytes + 1);
    // The read asked for one byte more than the limit, so getting that extra byte proves the file
    // is too big without reading the rest.
    if (content.size() > kMaxAvatarBytes)
        return QStringLiteral("The picture is larger than 10 MB. Please choose a smaller one.");
    // A JPEG renamed to photo.png passes the suffix test and stops here. So does an empty file or
    // a failed read, since both give an empty content.
    if (!content.startsWith(kPngSignature))
        return QStringLiteral("Please choose a PNG picture.");
    if (bytes)
        *bytes = std::move(content);
    return std::nullopt;
}

QCoro::Task<bool> MyAccountEditPageState::_uploadAvatar(QString path)
{
    // The flag is still false while the file dialog is open, so it has to be tested here again and
    // not just before the dialog.
    if (uploading)
        co_return false;
    QPointer<MyAccountEditPageState> self(this);
    QByteArray bytes;
    if (const std::optional<QString> refused = checkAvatarFile(path, &bytes)) {
        ui::SnackBars::show(*refused);
        co_return false;
    }
    const QUrl base = DeploymentSettings::current().uploadsUrl;
    if (base.isEmpty()) {
        consoleLog(QStringLiteral("1065: ex=no uploads service is set"));
        ui::SnackBars::show(uploadFailedText());
        co_return false;
    }

    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    auto field = [&](const char *name, const QString &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(name)));
        part.setBody(value.toUtf8());
        multi->append(part);
    };
    // Without a session the part is still sent, with an empty value.
    field("sessionId", session() ? session()->sessionId : QString());
    field("username", sessionUsername());
    // Keeps what follows the last slash: in "/home/a/me.png" that slash is at 7, so the name
    // starts at 8 and is "me.png". Without a slash lastIndexOf() gives -1, the start becomes 0 and
    // the whole text is kept.
    QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // A quote or a line break in the name would end the part's header early.
    fileName.remove(QLatin1Char('"')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"uploadfile\"; filename=\"%1\"").arg(fileName));
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    filePart.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
    filePart.setBody(bytes);
    multi->append(filePart);

    QNetworkRequest request = net::request(net::join(base, QStringLiteral("api/uploadmyavatar")));
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(int(net::timeLimit(std::chrono::milliseconds(kUploadStallMs)).count()));
    // Set after the early returns above, so none of them has to reset it. There is no co_await
    // between the test at the top and this line, so two uploads cannot both get through.
    uploading = true;
    redraw();
    // The reply is released with deleteLater() on each way out of the coroutine. The code below
    // resumes from the reply's own finished signal, where deleting it directly would destroy the
    // sender in the middle of its signal.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(net::post(request, multi),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    // Leaving the page gives the upload up.
    net::abortWhenGone(this, reply.get());
    // The -1 sets no limit on the whole upload, so a slow one may take as long as it needs while
    // bytes move. A stalled one is ended by the transfer timeout set on the request.
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(-1));
    if (!self)
        co_return false;
    uploading = false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer came, for example after a refused connection or a
    // timeout. The pictures are not fetched again in that case.
    if (!status.isValid()) {
        consoleLog(QStringLiteral("1065: ex=%1").arg(reply->errorString()));
        ui::SnackBars::show(uploadFailedText());
        redraw();
        co_return false;
    }
    const int code = status.toInt();
    consoleLog(QStringLiteral("uploadmyavatar: %1 %2").arg(code).arg(QString::fromUtf8(reply->readAll().left(300))));
    const bool ok = code >= 200 && code < 300;
    if (!ok)
        ui::SnackBars::show(uploadFailedText());
    // Whatever the answer, the picture shown is fetched again; the fields keep what was typed.
    co_await refreshPictures();
    // refreshPictures() waits for a request, so the page may have closed since the last test. The
    // flag fell before that wait, and this redraw brings it to the page if no other did so first.
    if (self)
        redraw();
    co_return ok;
}

// Works in two steps: first the stale copies are dropped and the page is told to reload the
// avatar, then the account is read again for the pictures' addresses. The order matters, as a
// reload started before the caches are cleared could be served the old picture.
QCoro::Task<void> MyAccountEditPageState::refreshPictures()
{
    QPointer<MyAccountEditPageState> self(this);
    const QUrl avatar = account::avatarUrl(sessionUsername());
    if (!avatar.isEmpty()) {
        // The new picture has the old address: neither the decoded pictures nor the disk copy may answer for it.
        ui::ImageStore::instance().clearMemory();
        if (QAbstractNetworkCache *disk = net::manager()->cache())
            disk->remove(avatar);
        // A picture that was missing before the upload is not missing any more.
        signedIn::forgetMissingPicture(avatar.toString());
    }
    // Raised before the signal, so a listener that asks for avatarGeneration() already gets the
    // new number.
    ++m_avatarGeneration;
    Q_EMIT avatarChanged();
    // The service may have given the picture a new address: a later save sends the pictures' addresses
    // back, so they are taken from the account again (the rest of the form stays as typed).
    const account::LoadedAccount loaded = co_await account::getEdit(session(), this);
    // When the account could not be fetched, the addresses already held stay in place and a later
    // save sends those.
    if (!self || !_myaccount || !loaded.account)
        co_return;
    // Only a picture address that was read replaces the one held (and is then sent back by a save).
    if (loaded.report.wasRead(QStringLiteral("profile.photo"))) {
        _myaccount->profile.photo = loaded.account->profile.photo;
        // With the key off the unread list, buildUpdateData() sends the photo from now on, even if
        // the first load could not read it. If this reading fails instead, the earlier photo and
        // its standing in the list are left alone.
        readReport.unread.removeAll(QStringLiteral("profile.photo"));
    }
    if (loaded.report.wasRead(QStringLiteral("profile.wallpaper"))) {
        _myaccount->profile.wallpaper = loaded.account->profile.wallpaper;
        readReport.unread.removeAll(QStringLiteral("profile.wallpaper"));
    }
}
