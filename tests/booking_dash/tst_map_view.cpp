// The program's own map view: markers placed by Web-Mercator around the camera (offsets from the view's
// centre checked against values worked out apart from the code), taps that go to the marker whose picture
// holds the point or else to the map, drags that are no tap, and the created callback.
#include "map_view_plain.h"

#include "support/testenv.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using platform::CameraPosition;
using platform::GeoPosition;
using platform::MapMarker;
using platform::MapViewOptions;
using platform::PlainMapView;

namespace {

constexpr double kLongitude = -122.085749655962;
const CameraPosition kCamera{{37.42796133580664, kLongitude}, 14.4746};
constexpr QSize kViewSize{400, 600};

MapMarker marker(const QString &id, double latitude, double longitude = kLongitude)
{
    MapMarker m;
    m.id = id;
    m.position = {latitude, longitude};
    return m;
}

QList<MapMarker> fourMarkers()
{
    return {marker(QStringLiteral("1"), 37.41796133580664), marker(QStringLiteral("2"), 37.45796133580664),
            marker(QStringLiteral("3"), 37.48796133580664), marker(QStringLiteral("4"), 37.42196133580664)};
}

} // namespace

class TestMapView : public QObject {
    Q_OBJECT

    struct Taps {
        QStringList markers;
        QList<GeoPosition> map;
    };

    // A shown view of kViewSize whose markers and map report their taps into taps.
    std::unique_ptr<PlainMapView> makeView(QList<MapMarker> markers, Taps &taps, CameraPosition camera = kCamera)
    {
        for (MapMarker &m : markers)
            m.onTap = [&taps, id = m.id] { taps.markers << id; };
        MapViewOptions options;
        options.initialCamera = camera;
        options.markers = std::move(markers);
        options.onTap = [&taps](GeoPosition where) { taps.map << where; };
        auto view = std::make_unique<PlainMapView>(std::move(options));
        view->resize(kViewSize);
        view->show();
        return view;
    }

private Q_SLOTS:
    // Offsets in pixels from the view's centre: dy = 256*2^z/(2*pi) * (ln tan(pi/4+phi_c/2) - ln tan(pi/4+phi/2)),
    // dx = 256*2^z * dlon/360 (worked out with a calculator, not with this code).
    void markersAtTheirPositions_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::newRow("marker 1, south") << 37.41796133580664 << kLongitude << 0.0 << 203.85;
        QTest::newRow("marker 2, north") << 37.45796133580664 << kLongitude << 0.0 << -611.72;
        QTest::newRow("marker 3, far north") << 37.48796133580664 << kLongitude << 0.0 << -1223.68;
        QTest::newRow("marker 4, near south") << 37.42196133580664 << kLongitude << 0.0 << 122.31;
        QTest::newRow("east") << kCamera.target.latitude << kLongitude + 0.01 << 161.89 << 0.0;
        QTest::newRow("the centre") << kCamera.target.latitude << kLongitude << 0.0 << 0.0;
    }
    void markersAtTheirPositions()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, dx);
        QFETCH(double, dy);
        Taps taps;
        auto view = makeView({marker(QStringLiteral("m"), latitude, longitude)}, taps);
        const QPointF centre(kViewSize.width() / 2.0, kViewSize.height() / 2.0);
        const QPointF at = view->screenCoordinate({latitude, longitude}) - centre;
        QVERIFY2(std::abs(at.x() - dx) <= 1 && std::abs(at.y() - dy) <= 1,
                 qPrintable(QStringLiteral("offset %1, %2").arg(at.x()).arg(at.y())));
        // The picture stands on its anchor (0.5, 1.0): its bottom-centre tip is the position.
        const QRectF area = view->markerArea(QStringLiteral("m")).boundingRect();
        QVERIFY(std::abs(area.center().x() - (centre.x() + dx)) <= 1);
        QVERIFY(std::abs(area.bottom() - (centre.y() + dy)) <= 1);
        QVERIFY(std::abs(area.height() - PlainMapView::kMarkerSize.height()) <= 1);
        // And a position read back from the screen is the one placed there.
        const GeoPosition back = view->positionAt(view->screenCoordinate({latitude, longitude}));
        QVERIFY(std::abs(back.latitude - latitude) < 1e-9 && std::abs(back.longitude - longitude) < 1e-9);
    }

    // Where a click lands, relative to marker 4's position (which is on screen), and what it reaches.
    void tapsGoToTheMarkerUnderThePoint_data()
    {
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<QString>("marker");
        QTest::newRow("marker 4's head") << QPointF(0, -30) << QStringLiteral("4");
        QTest::newRow("just above its tip") << QPointF(0, -3) << QStringLiteral("4");
        QTest::newRow("below its tip: the map") << QPointF(0, 4) << QString();
        QTest::newRow("beside the head: the map") << QPointF(20, -30) << QString();
        QTest::newRow("far away: the map") << QPointF(-150, -200) << QString();
        QTest::newRow("marker 1's head") << QPointF(0, 81.54 - 30) << QStringLiteral("1");
    }
    void tapsGoToTheMarkerUnderThePoint()
    {
        QFETCH(QPointF, offset);
        QFETCH(QString, marker);
        Taps taps;
        auto view = makeView(fourMarkers(), taps);
        const QPointF at = view->screenCoordinate({37.42196133580664, kLongitude}) + offset;
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, at.toPoint());
        if (marker.isEmpty()) {
            QVERIFY(taps.markers.isEmpty());
            QCOMPARE(taps.map.size(), 1);
            // The map's tap says where it was.
            const GeoPosition expected = view->positionAt(at.toPoint());
            QVERIFY(std::abs(taps.map[0].latitude - expected.latitude) < 1e-9);
            QVERIFY(std::abs(taps.map[0].longitude - expected.longitude) < 1e-9);
        } else {
            QCOMPARE(taps.markers, QStringList{marker});
            QVERIFY(taps.map.isEmpty());
        }
    }

    // Overlapping pictures: the one drawn on top takes the tap; a hidden marker takes none.
    void topmostVisibleMarkerTakesTheTap_data()
    {
        QTest::addColumn<double>("zA");
        QTest::addColumn<double>("zB");
        QTest::addColumn<bool>("bVisible");
        QTest::addColumn<QString>("hit");
        QTest::newRow("same z: the later one") << 0.0 << 0.0 << true << QStringLiteral("b");
        QTest::newRow("higher z first in the list") << 1.0 << 0.0 << true << QStringLiteral("a");
        QTest::newRow("the top one hidden") << 0.0 << 0.0 << false << QStringLiteral("a");
    }
    void topmostVisibleMarkerTakesTheTap()
    {
        QFETCH(double, zA);
        QFETCH(double, zB);
        QFETCH(bool, bVisible);
        QFETCH(QString, hit);
        MapMarker a = marker(QStringLiteral("a"), kCamera.target.latitude);
        MapMarker b = marker(QStringLiteral("b"), kCamera.target.latitude);
        a.zIndex = zA;
        b.zIndex = zB;
        b.visible = bVisible;
        Taps taps;
        auto view = makeView({a, b}, taps);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(kViewSize.width() / 2, kViewSize.height() / 2 - 20));
        QCOMPARE(taps.markers, QStringList{hit});
    }

    // A press that travels is a drag: it moves the camera with the pointer and taps nothing.
    void dragPansAndIsNoTap()
    {
        Taps taps;
        auto view = makeView(fourMarkers(), taps);
        const QPointF before = view->screenCoordinate({37.42196133580664, kLongitude});
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(200, 300));
        QMouseEvent move(QEvent::MouseMove, QPointF(260, 340), view->mapToGlobal(QPointF(260, 340)), Qt::NoButton,
                         Qt::LeftButton, {});
        QCoreApplication::sendEvent(view.get(), &move);
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(260, 340));
        QVERIFY(taps.markers.isEmpty() && taps.map.isEmpty());
        const QPointF after = view->screenCoordinate({37.42196133580664, kLongitude});
        QVERIFY(std::abs(after.x() - before.x() - 60) <= 1 && std::abs(after.y() - before.y() - 40) <= 1);
    }

    // The map reports itself ready once, after the turn that made it, with its own controller; the
    // zoom controls change the zoom by one level.
    void createdOnceThenZoomControls()
    {
        int created = 0;
        platform::MapController *controller = nullptr;
        MapViewOptions options;
        options.initialCamera = kCamera;
        options.onMapCreated = [&](platform::MapController *c) {
            ++created;
            controller = c;
        };
        PlainMapView view(options);
        view.resize(kViewSize);
        view.show();
        QCOMPARE(created, 0);
        QTRY_COMPARE(created, 1);
        QCOMPARE(controller, static_cast<platform::MapController *>(&view));
        testenv::nothingMoreWithin(50);
        QCOMPARE(created, 1);
        auto *zoomIn = view.findChild<QWidget *>(QStringLiteral("mapZoomIn"));
        QVERIFY(zoomIn);
        QTest::mouseClick(zoomIn, Qt::LeftButton);
        QVERIFY(std::abs(view.camera().zoom - (kCamera.zoom + 1)) < 1e-9);
    }
};

QTEST_MAIN(TestMapView)
#include "tst_map_view.moc"
