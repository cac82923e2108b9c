#pragma once
// Pictures from the network, fetched once and kept: in memory (decoded) and on disk (the replies, through
// the process's network cache). Only http and https addresses are fetched: a peer-supplied "file:" or
// resource address never reads local files. Requests for one address that overlap share one fetch.
// A picture replaced at its address (an upload) is forgotten: the next request fetches it anew, and whatever
// shows it is told to ask again.

#include <QCache>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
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
    // Drops what is kept for the address (the decoded picture, the disk copy) and tells the widgets showing
    // it (forgotten). A fetch of it still under way gives its waiters nothing: its bytes may be the old ones.
    void forget(const QUrl &url);
    // The form under which an address is kept: two spellings of one address compare equal.
    static QString keyOf(const QUrl &url);
    // Network requests started since the process began (tests check that caching and sharing work).
    int networkFetches() const { return m_networkFetches; }

Q_SIGNALS:
    // The picture at the address (in keyOf form) changed: what shows it fetches it again.
    void forgotten(const QString &key);

private:
    ImageStore();

    struct Waiter {
        QPointer<QObject> receiver;
        std::function<void(const QPixmap &)> done;
    };
    // One fetch under way and those who wait for it.
    struct Flight {
        QList<Waiter> waiters;
        bool stale = false; // the address was forgotten meanwhile
    };
    void finish(const std::shared_ptr<Flight> &flight, const QPixmap &pixmap);

    QCache<QString, QPixmap> m_memory;
    QHash<QString, std::shared_ptr<Flight>> m_flights;
    int m_networkFetches = 0;
};

} // namespace ui
