#pragma once
// An image loaded from the network (http/https only) and drawn with "cover" fit; empty until it arrives,
// and empty for good when it cannot be loaded. Replies arriving after the widget is gone touch nothing.

#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QNetworkReply;

class NetworkImage : public QWidget {
    Q_OBJECT
public:
    explicit NetworkImage(const QUrl &url, QWidget *parent = nullptr);
    ~NetworkImage() override;

    // Lays a gradient from transparent at the top to black at the bottom over the picture.
    void setBottomGradient(bool on);
    bool hasImage() const { return !m_pixmap.isNull(); }
    QUrl url() const { return m_url; }

Q_SIGNALS:
    void loaded();
    void failed();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void start();

    QUrl m_url;
    QPixmap m_pixmap;
    bool m_gradient = false;
    QPointer<QNetworkReply> m_reply;
};
