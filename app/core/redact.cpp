/*
 * Masks secret values with "***" in texts meant for output. line() splits a JSON tail from the
 * prefix before it and hands the prefix to text(); without such a tail the whole line goes there.
 * text() tries its input as JSON first and otherwise looks for key=value pairs. Parsed JSON goes
 * through scrub(), and isSecretName() decides for JSON members and pairs alike.
 */
#include "core/redact.h"

#include "core/json_util.h"

#include <QRegularExpression>

namespace redact {

bool isSecretName(QStringView name)
{
    static const char *const kSecret[] = {
        "password", "auth_password", "sessionid", "session", "token", "voiptoken", "device_token", "devicetoken",
        "logintoken", "key", "iv", "authorization", "secret", "access_token", "id_token", "identitytoken",
        "authorizationcode", "code",
    };
    const QString lower = name.toString().toLower();
    for (const char *s : kSecret)
        if (lower == QLatin1String(s))
            return true;
    // The endings catch longer names: "refreshToken" is lowered to "refreshtoken" and matches
    // "token".
    return lower.endsWith(QLatin1String("password")) || lower.endsWith(QLatin1String("token"))
        || lower.endsWith(QLatin1String("secret"));
}

static void scrub(Json &j)
{
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            // An array under a secret name is masked whole, while an object is searched member by
            // member; null stays visible.
            if (isSecretName(QString::fromStdString(it.key())) && !it.value().is_object() && !it.value().is_null())
                it.value() = "***";
            else
                scrub(it.value());
        }
    } else if (j.is_array()) {
        for (auto &item : j)
            scrub(item);
    }
}

QString text(const QString &input)
{
    const QString trimmed = input.trimmed();
    if (trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['))) {
        try {
            Json j = json::parse(trimmed.toUtf8());
            scrub(j);
            return QString::fromStdString(j.dump());
        } catch (const json::TypeError &) {
            // Not JSON after all: fall through to the key=value form.
        }
    }
    static const QRegularExpression pair(QStringLiteral("([A-Za-z_]+)=([^&\\s]*)"));
    QString out = input;
    qsizetype offset = 0;
    auto it = pair.globalMatch(input);
    while (it.hasNext()) {
        const auto m = it.next();
        if (!isSecretName(m.captured(1)))
            continue;
        const qsizetype start = m.capturedStart(2) + offset;
        out.replace(start, m.capturedLength(2), QStringLiteral("***"));
        // Match positions refer to input, but out has changed by now: masking a 5-letter value
        // moves what follows by 3 - 5 = -2.
        offset += 3 - m.capturedLength(2);
    }
    return out;
}

QString line(const QString &input)
{
    const qsizetype brace = input.indexOf(QLatin1Char('{'));
    const qsizetype bracket = input.indexOf(QLatin1Char('['));
    // The earlier of the two openers, or -1 when neither occurs; for "<- {}" it is 3.
    const qsizetype start = brace < 0 ? bracket : (bracket < 0 ? brace : qMin(brace, bracket));
    if (start > 0 && !input.left(start).trimmed().isEmpty()) {
        const QString tail = input.mid(start).trimmed();
        try {
            Json j = json::parse(tail.toUtf8());
            scrub(j);
            return text(input.left(start)) + QString::fromStdString(j.dump());
        } catch (const json::TypeError &) {
            // Not a JSON tail: the line as a whole.
        }
    }
    return text(input);
}

} // namespace redact
