#pragma once
// The signed-in user of the tests that log in through the screens: the central service's sign-in reply for
// "carol" (full name "Carol Example") and her avatar picture.

#include "core/json_util.h"
#include "support/screen_fixture.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

namespace doubles {

inline QByteArray carolAvatarPng()
{
    QImage image(96, 96, QImage::Format_ARGB32);
    image.fill(QColor(0xF4, 0xB4, 0x00));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x05, 0x43, 0x85));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(48, 36), 18, 18);
    p.drawEllipse(QRectF(18, 58, 60, 50));
    p.end();
    return testenv::pngBytes(image);
}

// The central service's answer to carol's sign-in: the one every test serves for it. loginToken is the
// "remember me" token of the reply (none when empty).
inline Json carolSignInReply(const QString &sessionId = QStringLiteral("sess-1"), const QString &loginToken = {})
{
    Json user = Json::object();
    user["username"] = "carol";
    user["id"] = "u-1";
    user["fullName"] = "Carol Example";
    Json device = Json::object();
    device["id"] = "dev-from-server";
    device["type"] = "macos";
    device["version"] = "14";
    device["token"] = "push-token";
    Json body = Json::object();
    body["sessionId"] = json::s(sessionId);
    body["expire"] = 1893456000;
    body["user"] = user;
    body["device"] = device;
    if (!loginToken.isEmpty())
        body["logintoken"] = json::s(loginToken);
    return body;
}

} // namespace doubles
