#pragma once
// Pictures from the network, fetched once and kept: in memory (decoded) and on disk (the replies, through
// the process's network cache). Only http and https addresses are fetched: a peer-supplied "file:" or
// resource address never reads local files. Requests for one address that overlap share one fetch.

#include <QCache>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

namespace ui {

class ImageStore : public QObject {
    Q_OBJECT
public:
    // Largest reply body accepted for one picture.
    static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;

    static ImageStore &instance();
    static bool isAllowedUrl(const QUrl &url);

    // Calls done once with the picture, or with a null pixmap when it cannot be had. A cached picture is given
    // at once (inside this call); nothing is called once receiver is gone.
    void fetch(const QUrl &url, QObject *receiver, std::function<void(const QPixmap &)> done);

    std::optional<QPixmap> cached(const QUrl &url) const;
    void clearMemory();
    // Network requests started since the process began (tests check that caching and sharing work).
    int networkFetches() const { return m_networkFetches; }

private:
    ImageStore();
    void finish(const QString &key, const QPixmap &pixmap);

    struct Waiter {
        QPointer<QObject> receiver;
        std::function<void(const QPixmap &)> done;
    };
    QCache<QString, QPixmap> m_memory;
    QHash<QString, QList<Waiter>> m_waiting;
    int m_networkFetches = 0;
};

} // namespace ui
