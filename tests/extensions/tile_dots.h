#pragma once
// What a tiles view shows, read from its pixels: the tiles whose presence dot is drawn green.

#include "widgets/myContact/extension_tiles_view.h"

#include <QColor>
#include <QImage>
#include <QList>

namespace exttest {

inline QList<int> greenDots(ExtensionTilesView &tiles)
{
    const QImage image = tiles.grab().toImage();
    const qreal scale = image.devicePixelRatio();
    QList<int> green;
    for (int i = 0; i < tiles.entries().size(); ++i) {
        const QRect tile = tiles.tileRect(i);
        bool found = false;
        for (int y = tile.top(); y <= tile.bottom() && !found; ++y)
            for (int x = tile.left(); x <= tile.right() && !found; ++x)
                found = image.pixelColor(QPoint(int(x * scale), int(y * scale))) == QColor(0x8B, 0xE0, 0x8B);
        if (found)
            green << i;
    }
    return green;
}

} // namespace exttest
