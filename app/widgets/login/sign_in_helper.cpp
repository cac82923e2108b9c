/*
 * Sends the helper requests of both sign-ins and builds the addresses that go with them. A flow
 * makes its poll address once with withQuery() and awaits get() on it in each round. The Apple
 * flow also draws a stateToken() and puts it into the browser's address and the poll address
 * alike. Nothing is kept between calls.
 */
#include "widgets/login/sign_in_helper.h"

#include "globals/common.h"
#include "core/net.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

#include <memory>

namespace signin {

bool isAllowedAddress(const QUrl &url) { return net::isSecureAddress(url); }

QCoro::Task<Reply> get(QUrl url, QPointer<QObject> owner, std::chrono::milliseconds timeLimit)
{
    QNetworkRequest request = net::request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // deleteLater() rather than delete, as this coroutine may be resumed from one of the reply's
    // own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(net::get(request),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    // Noted before the wait: a null owner now means none was given, a null owner later means it
    // was destroyed.
    const bool owned = !owner.isNull();
    if (owned)
        net::abortWhenGone(owner.data(), reply.get());
    const bool finished = co_await qCoro(reply.get()).waitForFinished(net::timeLimit(timeLimit));
    if (!finished) {
        reply->abort();
        throw HttpError(QStringLiteral("no answer from the sign-in helper within %1 s").arg(timeLimit.count() / 1000.0).toStdString());
    }
    if (owned && !owner)
        throw HttpError("the sign-in was given up");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer came at all; a 404 has one and is returned like a 200.
    if (!status.isValid())
        throw HttpError(reply->errorString().toStdString());
    co_return Reply{status.toInt(), reply->readAll()};
}

QUrl withQuery(const QUrl &base, const QString &path, const QString &name, const QString &value)
{
    QUrl url = net::join(base, path);
    // A value of "a&b" is sent as "a%26b"; StrictMode keeps setQuery() from reinterpreting the
    // escapes.
    url.setQuery(name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value)), QUrl::StrictMode);
    return url;
}

QUrl appleAuthorizationUrl(const QUrl &helper, const QString &clientId, const QString &state)
{
    const auto enc = [](const QString &v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    const QString redirect = net::join(helper, QStringLiteral("callback")).toString(QUrl::FullyEncoded);
    QUrl url(QString::fromLatin1(kAppleAuthorizeEndpoint));
    // One arg() call with all four values replaces them in a single pass. Chained calls would take
    // the "%3" of an encoded "%3A" in the redirect address for a placeholder.
    url.setQuery(QStringLiteral("response_type=code&response_mode=form_post&client_id=%1&redirect_uri=%2&scope=%3&state=%4")
                     .arg(enc(clientId), enc(redirect), enc(QStringLiteral("name email")), enc(state)),
                 QUrl::StrictMode);
    return url;
}

QString stateToken()
{
    // The system generator reads the kernel's cryptographically secure source; bounded() keeps the
    // digits uniform.
    QString token;
    token.reserve(kStateTokenDigits);
    for (int i = 0; i < kStateTokenDigits; ++i)
        token.append(QChar(char16_t(u'0' + QRandomGenerator::system()->bounded(10))));
    return token;
}

} // namespace signin
