// Serves what the login screen needs for a manual or screenshot run of the real program: the central service's
// double (every "authenticate" succeeds, except the password "wrong", which gets 501) and the splash picture of
// the uploads service, both on loopback with a throw-away CA. Prints the environment the program needs, then
// runs until it is terminated.
#include "central_double.h"
#include "signed_in_user.h"
#include "test_pki.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// A splash of our own: a blue gradient with a round badge holding a handset outline.
QByteArray splashPng()
{
    QImage image(720, 480, QImage::Format_ARGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor(0x05, 0x43, 0x85));
    sky.setColorAt(1, QColor(0x3A, 0x8D, 0xDE));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawEllipse(QPointF(560, 90), 220, 220);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(360, 240), 110, 110);
    QPainterPath handset;
    handset.moveTo(315, 190);
    handset.cubicTo(300, 205, 305, 240, 335, 275);
    handset.cubicTo(365, 305, 400, 312, 412, 296);
    handset.lineTo(395, 272);
    handset.lineTo(375, 282);
    handset.cubicTo(360, 272, 345, 258, 336, 240);
    handset.lineTo(347, 222);
    handset.closeSubpath();
    p.setBrush(QColor(0x05, 0x43, 0x85));
    p.drawPath(handset);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

Json success()
{
    Json body = doubles::carolSignInReply(QStringLiteral("demo-session"), QStringLiteral("demo-token"));
    body["device"] = Json{{"id", "dev-1"}, {"type", "macos"}, {"version", "demo"}, {"token", ""}};
    return body;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    doubles::CentralDouble central;
    if (!central.start()) {
        std::fprintf(stderr, "cannot start the central double\n");
        return 1;
    }
    central.on(QString(), doubles::Reply::raw(splashPng(), 200, "image/png"), QStringLiteral("/splash/corvane_splash.png"));
    central.setHandler([](const doubles::Request &request) -> std::optional<doubles::Reply> {
        if (request.key != QLatin1String("authenticate"))
            return std::nullopt;
        const Json user = request.inner["data"]["user"];
        if (user.value("password", std::string()) == "wrong")
            return doubles::CentralDouble::refusedSignIn();
        return doubles::Reply::json(success());
    });
    std::printf("CORVANE_CENTRAL_URL=%s\nCORVANE_UPLOADS_URL=%s\nCORVANE_CA_BUNDLE=%s\n",
                qPrintable(central.url().toString()), qPrintable(central.url().toString()),
                qPrintable(doubles::TestPki::instance().caCertPath()));
    std::fflush(stdout);
    QObject::connect(&central, &doubles::HttpsDouble::requestReceived, [&central](int index) {
        const auto r = central.received().at(index);
        std::fprintf(stderr, "served %s %s %s\n", r.method.constData(), qPrintable(r.path), qPrintable(r.key));
    });
    return app.exec();
}
