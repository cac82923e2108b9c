#pragma once
// The uploads service for tests: HTTPS on 127.0.0.1 (a free port) serving pictures and taking uploads.
// start() points the app's uploads address (CORVANE_UPLOADS_URL) at it; the app trusts it as it trusts
// the central double. Uploads arrive as multipart bodies: read them with Request::formParts().
//
//   doubles::UploadsDouble uploads;
//   QVERIFY(uploads.start());
//   uploads.on(QString(), doubles::Reply::raw(png, 200, "image/png"), "/images/carol.png");
//   uploads.on(QString(), doubles::Reply::json({{"ok", true}}), "/api/uploadmyavatar");
//   ... run the code under test ...
//   const QList<doubles::FormPart> parts = uploads.received().last().formParts();

#include "https_double.h"

#include <QUrl>

namespace doubles {

class UploadsDouble : public HttpsDouble {
    Q_OBJECT
public:
    explicit UploadsDouble(QObject *parent = nullptr);
    ~UploadsDouble() override;

    bool start();
    // "https://127.0.0.1:<port>" while started.
    QUrl url() const;
    // The requests for one path, oldest first.
    QList<Request> receivedAt(const QString &path) const;
    // Points the app's uploads address at url (and re-reads the settings).
    static void pointAppAt(const QUrl &url);
};

} // namespace doubles
