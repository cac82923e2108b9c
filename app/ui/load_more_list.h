#pragma once
// A scrolling column of rows that asks for more when the user reaches its end (or its start, for lists that
// grow upwards such as a conversation), and also while its rows do not fill the view yet. It asks once and
// then waits: the owner appends what it loaded and calls finishLoading(), saying whether more exist.

#include <QScrollArea>

class QVBoxLayout;

namespace ui {

// When to ask: plain numbers, so the rule is tested without any widget.
struct LoadMoreRule {
    // How close (in pixels) to the edge counts as "at the end".
    int threshold = 120;
    // value/maximum: the scroll bar's; viewport and content: heights.
    bool shouldLoad(bool atStartEdge, int value, int maximum, int viewportHeight, int contentHeight) const;
};

class LoadMoreList : public QScrollArea {
    Q_OBJECT
public:
    enum class Edge { End, Start };

    explicit LoadMoreList(QWidget *parent = nullptr, Edge edge = Edge::End);

    // Rows go after the existing ones or before them; prepending keeps the view where it was, and in a list
    // that grows upwards appending keeps a view that was at the bottom there.
    void appendRow(QWidget *row);
    void prependRow(QWidget *row);
    void clearRows();
    int rowCount() const;
    QWidget *rowAt(int index) const;
    QVBoxLayout *rowsLayout() const { return m_rows; }

    void setHasMore(bool more);
    bool hasMore() const { return m_hasMore; }
    bool isLoading() const { return m_loading; }
    // The owner's answer to loadMore(): the rows are in, and whether more can be asked for.
    void finishLoading(bool hasMore);
    // Asks now when the rule says so (after the rows changed, the list does it by itself).
    void checkEdge();

    LoadMoreRule rule;

Q_SIGNALS:
    void loadMore();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleCheck();
    void updateBusy();

    Edge m_edge;
    QWidget *m_content;
    QVBoxLayout *m_rows;
    QWidget *m_busy;
    bool m_hasMore = true;
    bool m_loading = false;
    bool m_checkPending = false;
    int m_keepFromBottom = -1;
    int m_rowsAtAsk = -1;
};

} // namespace ui
