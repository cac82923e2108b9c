// How the toolkit looks and loads: the colour scheme from the seed (tones, hue, legible role pairs), the shipped
// font and the one style sheet actually in effect, network pictures (http/https only, each read by its own
// decoder, shared and cached fetches, placeholder, the bottom gradient over a loaded picture only, bad replies, a widget gone before its
// reply), round avatars with a status dot, badges.
#include "central_double.h"
#include "support/screen_fixture.h"
#include "support/testenv.h"

#include "core/net.h"
#include "kit/theme/kit_fonts.h"
#include "ui/font_files.h"
#include "ui/scroll_column.h"
#include "ui/toolkit.h"
#include "widgets/account/account_parts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

double luminance(const QColor &c)
{
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QByteArray png(const QColor &color, QSize size = QSize(40, 40))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG put together by hand: Qt's own writer would ask every decoder plugin first, and so load them all.
QByteArray handMadePng(const QColor &color, int side = 4)
{
    const auto crc = [](const QByteArray &bytes) {
        quint32 c = 0xffffffffu;
        for (const char byte : bytes) {
            c ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    const auto be32 = [](quint32 v) { const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(b, 4);
    };
    const auto chunk = [&](const char *type, const QByteArray &data) {
        const QByteArray typed = QByteArray(type) + data;
        return be32(quint32(data.size())) + typed + be32(crc(typed));
    };
    QByteArray rows;
    for (int y = 0; y < side; ++y) {
        rows += char(0);
        for (int x = 0; x < side; ++x)
            rows += char(color.red()), rows += char(color.green()), rows += char(color.blue());
    }
    const QByteArray header = be32(quint32(side)) + be32(quint32(side)) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", qCompress(rows).mid(4))
         + chunk("IEND", {});
}

// Qt's decoder plugins this process has mapped.
QSet<QString> decoderPlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    QSet<QString> found;
    if (!maps.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (line.contains("/imageformats/"))
            found.insert(QString::fromLatin1(line.mid(line.lastIndexOf('/') + 1)));
    }
    return found;
}

QColor pixelAt(QWidget *w, QPoint p)
{
    const QImage image = w->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
}

bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestUiLook : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_server;
    int m_run = 0;

    // A fresh address per case, so the caches of earlier cases never answer.
    QUrl imageUrl(const QString &name) const
    {
        return QUrl(m_server.url().toString() + QStringLiteral("/img/%1-%2.png").arg(name).arg(m_run));
    }
    int servedCount(const QUrl &url) const
    {
        int n = 0;
        for (const auto &request : m_server.received())
            n += request.path == url.path() ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
        theme::install();
        QVERIFY(m_server.start());
    }

    // The process's TLS configuration is a static; drop it while the TLS backend still exists.
    void cleanupTestCase() { net::resetSslConfiguration(); }

    void init()
    {
        ++m_run;
        m_server.reset();
    }

    // ------------------------------------------------------------------------------------------ pictures

    // A picture is read by the decoder its bytes name, and a reply that is no picture by none: Qt, left to find
    // the format itself, loads all ten of its decoder plugins (libtiff, libwebp, libmng...) for the rest of the
    // run, even for a PNG, which it reads itself. First of all cases: the PNGs and screenshots of the others are
    // written by Qt's writer, which loads every plugin too.
    void picturesLoadOnlyTheirOwnDecoder_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QStringList>("decoders");
        QFile jpeg(testenv::sourceDir() + QStringLiteral("/tests/ui/data/green-2x2.jpg"));
        QVERIFY(jpeg.open(QIODevice::ReadOnly));
        const QByteArray green = handMadePng(QColor(0, 200, 0));
        QTest::newRow("PNG") << green << QByteArray("image/png") << true << QStringList();
        QTest::newRow("PNG served as text") << green << QByteArray("text/plain") << true << QStringList();
        QTest::newRow("JSON answer") << QByteArray(R"({"ok": true})") << QByteArray("application/json") << false << QStringList();
        QTest::newRow("HTML error page") << QByteArray("<html>Not here</html>") << QByteArray("text/html") << false << QStringList();
        QTest::newRow("JPEG") << jpeg.readAll() << QByteArray("image/jpeg") << true << QStringList{QStringLiteral("libqjpeg.so")};
    }

    void picturesLoadOnlyTheirOwnDecoder()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(bool, shown);
        QFETCH(QStringList, decoders);
        const QSet<QString> before = decoderPlugins();
        QVERIFY2(!before.contains(QStringLiteral("libqtiff.so")), "an earlier case loaded every decoder; this one must run first");
        const QUrl url = imageUrl(QStringLiteral("decoder"));
        m_server.on(QString(), doubles::Reply::raw(body, 200, type), url.path());
        NetworkImage image(url);
        image.resize(40, 40);
        QSignalSpy loaded(&image, &NetworkImage::loaded), failed(&image, &NetworkImage::failed);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size() + failed.size(), 1, 10000);
        QCOMPARE(image.hasImage(), shown);
        const QSet<QString> added = decoderPlugins() - before;
        QVERIFY2(added - QSet<QString>(decoders.begin(), decoders.end()) == QSet<QString>{},
                 qPrintable(QStringList(added.begin(), added.end()).join(QLatin1String(", "))));
        if (shown)
            QVERIFY(near(pixelAt(&image, QPoint(20, 20)), QColor(0, 200, 0), 24));
    }

    // ------------------------------------------------------------------------------------------ theme

    void tonesHaveTheirLightness_data()
    {
        QTest::addColumn<double>("tone");
        for (double t : {0.0, 10.0, 20.0, 40.0, 50.0, 80.0, 90.0, 95.0, 99.0, 100.0})
            QTest::addRow("tone %g", t) << t;
    }

    void tonesHaveTheirLightness()
    {
        QFETCH(double, tone);
        const theme::TonalPalette primary(theme::TonalPalette::fromColor(QColor::fromRgba(theme::kSeed)).hue(), 48);
        for (const theme::TonalPalette &palette : {primary, theme::TonalPalette(primary.hue(), 4)}) {
            const theme::Lab lab = theme::toLab(palette.tone(tone));
            // 8-bit channels round, so a lightness within one unit.
            QVERIFY2(qAbs(lab.l - tone) < 1.0, qPrintable(QStringLiteral("L* %1").arg(lab.l)));
        }
    }

    void schemeKeepsTheSeedHue()
    {
        const theme::Lab seed = theme::toLab(QColor::fromRgba(theme::kSeed));
        const theme::Scheme &s = theme::scheme();
        for (const QColor &c : {s.primary, s.primaryContainer, s.onPrimaryContainer}) {
            double d = std::fabs(theme::hueOf(theme::toLab(c)) - theme::hueOf(seed));
            d = std::min(d, 360.0 - d);
            QVERIFY2(d < 4.0, qPrintable(QStringLiteral("%1 is %2 degrees off the seed's hue").arg(c.name()).arg(d)));
        }
        // The seed is a deep blue: the primary role must stay a clearly coloured, dark-enough blue.
        QVERIFY(theme::chromaOf(theme::toLab(s.primary)) > 30);
        QVERIFY(s.primary.blue() > s.primary.red());
    }

    void rolePairsAreLegible_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("foreground");
        const theme::Scheme &s = theme::scheme();
        QTest::newRow("primary") << s.primary << s.onPrimary;
        QTest::newRow("primary container") << s.primaryContainer << s.onPrimaryContainer;
        QTest::newRow("secondary container") << s.secondaryContainer << s.onSecondaryContainer;
        QTest::newRow("tertiary") << s.tertiary << s.onTertiary;
        QTest::newRow("error") << s.error << s.onError;
        QTest::newRow("surface") << s.surface << s.onSurface;
        QTest::newRow("surface variant") << s.surfaceVariant << s.onSurfaceVariant;
        QTest::newRow("inverse surface (snack bar)") << s.inverseSurface << s.inverseOnSurface;
        QTest::newRow("text field") << s.surfaceContainerLowest << s.onSurface;
    }

    void rolePairsAreLegible()
    {
        QFETCH(QColor, background);
        QFETCH(QColor, foreground);
        QVERIFY2(contrast(background, foreground) >= 4.5,
                 qPrintable(QStringLiteral("%1 on %2: %3").arg(foreground.name(), background.name()).arg(contrast(background, foreground))));
    }

    void shippedFontAndStyleSheetAreInEffect()
    {
        QVERIFY(theme::fontsLoaded());
        QCOMPARE(QApplication::font().family(), QString::fromLatin1(theme::kFontFamily));
        QVERIFY(!qApp->styleSheet().isEmpty());

        QWidget host;
        host.resize(300, 200);
        auto *title = new QLabel(QStringLiteral("Login"), &host);
        theme::setTextStyle(title, theme::TextStyle::HeadlineMedium);
        auto *button = ui::makeButton(ui::ButtonVariant::Filled, QStringLiteral("Continue"), &host);
        button->setGeometry(10, 100, 200, 40);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        title->ensurePolished();
        const QFontInfo info(title->font());
        QCOMPARE(info.family(), QString::fromLatin1(theme::kFontFamily));
        QCOMPARE(info.pixelSize(), 28);
        // The filled button's background is the scheme's primary colour (left of its centred text).
        QVERIFY(near(pixelAt(button, QPoint(20, 20)), theme::scheme().primary));
    }

    // A machine's copy of a shipped face is used only when it holds the shipped bytes: the same size and the
    // same whole-font checksum; the figures kept in the program are those of the assets.
    void machineCopyOfAFaceIsKnownByItsBytes_data()
    {
        QTest::addColumn<int>("face");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("holds");
        for (int i = 0; i < 2; ++i) {
            QFile shipped(QString::fromLatin1(theme::kShippedFaces[i].resource));
            QVERIFY(shipped.open(QIODevice::ReadOnly));
            const QByteArray bytes = shipped.readAll();
            QFile other(QString::fromLatin1(theme::kShippedFaces[1 - i].resource));
            QVERIFY(other.open(QIODevice::ReadOnly));
            const QByteArray name = QFileInfo(shipped.fileName()).fileName().toLatin1();
            QTest::addRow("%s: the same bytes", name.constData()) << i << bytes << true;
            QTest::addRow("%s: the other face", name.constData()) << i << other.readAll() << false;
            QTest::addRow("%s: cut short", name.constData()) << i << bytes.left(bytes.size() / 2) << false;
            // Another release of the face, as long by chance: its whole-font checksum differs.
            QByteArray release = bytes;
            const qsizetype at = release.indexOf(QByteArray::fromHex("5f0f3cf5")) - 4; // head's magic follows the checksum
            QVERIFY(at > 0);
            release[at] = char(release[at] ^ 0x01);
            QTest::addRow("%s: another release, as long", name.constData()) << i << release << false;
            QTest::addRow("%s: no font at all", name.constData()) << i << QByteArray(bytes.size(), 'x') << false;
        }
    }

    void machineCopyOfAFaceIsKnownByItsBytes()
    {
        QFETCH(int, face);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, holds);
        const theme::ShippedFace &shipped = theme::kShippedFaces[face];
        QFile resource(QString::fromLatin1(shipped.resource));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QCOMPARE(resource.size(), shipped.size);
        QCOMPARE(theme::fontChecksum(resource), std::optional<quint32>(shipped.checksum));
        QTemporaryDir dir;
        QFile copy(dir.filePath(QStringLiteral("face.ttf")));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(bytes);
        copy.close();
        QCOMPARE(theme::holdsFace(copy.fileName(), shipped), holds);
        QVERIFY(!theme::holdsFace(dir.filePath(QStringLiteral("missing.ttf")), shipped));
    }

    // A font file the machine's configuration lists, as the only file of its face, is in the font database without
    // being registered; any other is registered: a copy elsewhere, or a face the machine also has in another
    // file (the icon font's WOFF copies), which the database could draw instead.
    void machineFontFilesAreKnownByTheConfiguration_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("alone");
        QTest::newRow("Lato Regular") << QStringLiteral("/usr/share/fonts/truetype/lato/Lato-Regular.ttf") << true;
        QTest::newRow("Lato Semibold") << QStringLiteral("/usr/share/fonts/truetype/lato/Lato-Semibold.ttf") << true;
        QTest::newRow("DejaVu Sans Bold") << QString::fromLatin1(theme::kShippedFaces[1].machineCopy) << true;
        QTest::newRow("icon font beside its WOFF copies")
            << QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf") << false;
        QTest::newRow("a copy elsewhere") << QStringLiteral("copy") << false;
        QTest::newRow("a link to a listed file") << QStringLiteral("link") << true;
        QTest::newRow("no file") << QStringLiteral("/usr/share/fonts/truetype/lato/Lato-Missing.ttf") << false;
        QTest::newRow("a folder") << QStringLiteral("/usr/share/fonts/truetype/lato") << false;
    }

    void machineFontFilesAreKnownByTheConfiguration()
    {
        QFETCH(QString, path);
        QFETCH(bool, alone);
        const QString listed = QStringLiteral("/usr/share/fonts/truetype/lato/Lato-Regular.ttf");
        QVERIFY2(QFile::exists(listed), "fonts-lato is needed");
        QTemporaryDir dir;
        if (path == QLatin1String("copy")) {
            path = dir.filePath(QStringLiteral("Lato-Regular.ttf"));
            QVERIFY(QFile::copy(listed, path));
        } else if (path == QLatin1String("link")) {
            path = dir.filePath(QStringLiteral("Lato-Regular.ttf"));
            QVERIFY(QFile::link(listed, path));
        }
        QCOMPARE(ui::machineListsFontFileAlone(path), alone);
    }

    // The kit's faces as a screen gets them: the text weights from the Lato files, and the icons, whose font is
    // registered at the first icon, from the TTF file rather than the machine's WOFF copy (which the font engine
    // unpacks onto the heap).
    void kitFacesAreDrawnFromTheirFiles()
    {
        QVERIFY(kit::textFontLoaded());
        for (const auto &[weight, style] : {std::pair{QFont::Normal, "Regular"}, std::pair{QFont::DemiBold, "Semibold"},
                                            std::pair{QFont::Bold, "Bold"}, std::pair{QFont::Black, "Black"}}) {
            QFont font(QString::fromLatin1(kit::kTextFamily));
            font.setPixelSize(16);
            font.setWeight(weight);
            const QFontInfo info(font);
            QCOMPARE(info.family(), QString::fromLatin1(kit::kTextFamily));
            QCOMPARE(info.styleName(), QString::fromLatin1(style));
        }
        const QPixmap glyph = kit::materialPixmap(QStringLiteral("home"), 24, Qt::black);
        QVERIFY(!glyph.isNull());
        const QImage image = glyph.toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 128;
        QVERIFY2(inked > image.width() * image.height() / 10, qPrintable(QString::number(inked)));
        QVERIFY(kit::iconFontLoaded());
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("MaterialIcons-Regular.ttf"));
        QVERIFY(!mapped.contains("MaterialIcons-Regular.woff"));
    }

    // The scroll areas of the pages (the call records' centred column, the account pages' column, a plain
    // area as the user forms have it): the thumb is drawn where the bar's position is, at the top while the
    // page shows its top, and it follows the page down and back.
    void scrollThumbFollowsThePosition_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("centred column (call records)") << QStringLiteral("column");
        QTest::newRow("account column (my account, account edit)") << QStringLiteral("account");
        QTest::newRow("plain area (user forms)") << QStringLiteral("plain");
    }
    void scrollThumbFollowsThePosition()
    {
        QFETCH(QString, kind);
        std::unique_ptr<QWidget> window = testenv::rootWindow(QSize(420, 360));
        auto *page = new QWidget;
        auto *outer = new QVBoxLayout(page);
        outer->setContentsMargins(0, 0, 0, 0);
        QScrollArea *scroll = nullptr;
        QVBoxLayout *column = nullptr;
        if (kind == QLatin1String("column")) {
            const ui::ScrollColumn made = ui::scrollColumn(page, 600, QMargins(8, 8, 8, 80));
            scroll = made.scroll;
            column = made.column;
        } else if (kind == QLatin1String("account")) {
            const account::ScrollColumn made = account::makeScrollColumn(20, page);
            scroll = qobject_cast<QScrollArea *>(made.scroll);
            column = made.layout;
        } else {
            auto *canvas = new QWidget;
            column = new QVBoxLayout(canvas);
            scroll = new QScrollArea(page);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidget(canvas);
        }
        for (int i = 0; i < 30; ++i)
            column->addWidget(new QLabel(QStringLiteral("Row %1").arg(i)));
        outer->addWidget(scroll);
        testenv::showPage(window.get(), page);
        QScrollBar *bar = scroll->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);

        const auto shownInThumb = [bar] {
            const QRect thumb = testenv::thumbRect(bar);
            const int shown = testenv::shownThumbCentre(bar);
            if (shown < thumb.top() || shown > thumb.bottom()) {
                qWarning("thumb drawn around %d, the bar's thumb is %d..%d (value %d of %d)", shown, thumb.top(),
                         thumb.bottom(), bar->value(), bar->maximum());
                return false;
            }
            return true;
        };
        // The page's top: the thumb at the top of the bar.
        QCOMPARE(bar->value(), 0);
        QVERIFY(testenv::thumbRect(bar).top() < bar->height() / 4);
        QVERIFY(!testenv::screenshot(window.get(), QStringLiteral("ui_scroll_top_") + kind, 50).isEmpty());
        QVERIFY(shownInThumb());
        // Paged down to the end, then half way back.
        for (int i = 0; i < 40 && bar->value() < bar->maximum(); ++i)
            QTest::keyClick(bar, Qt::Key_PageDown);
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(testenv::thumbRect(bar).bottom() > bar->height() * 3 / 4);
        QVERIFY(!testenv::screenshot(window.get(), QStringLiteral("ui_scroll_bottom_") + kind, 50).isEmpty());
        QVERIFY(shownInThumb());
        bar->setValue(bar->maximum() / 2);
        QVERIFY(shownInThumb());
    }

    // ------------------------------------------------------------------------------- network images

    void onlyWebAddressesAreFetched_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://uploads.example.org/images/a.png" << true;
        QTest::newRow("http") << "http://uploads.example.org/images/a.png" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://uploads.example.org/a.png" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("resource") << "qrc:/assets/images/no-image.png" << false;
        QTest::newRow("resource path") << ":/assets/images/no-image.png" << false;
        QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=" << false;
        QTest::newRow("ftp") << "ftp://uploads.example.org/a.png" << false;
        QTest::newRow("no host") << "https:///a.png" << false;
        QTest::newRow("empty") << "" << false;
    }

    void onlyWebAddressesAreFetched()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(ui::ImageStore::isAllowedUrl(QUrl(url)), allowed);
        if (allowed)
            return;
        const int before = ui::ImageStore::instance().networkFetches();
        NetworkImage image{QUrl(url)};
        QSignalSpy failed(&image, &NetworkImage::failed);
        if (!url.isEmpty())
            QVERIFY(failed.wait(5000));
        QCOMPARE(ui::ImageStore::instance().networkFetches(), before);
        QVERIFY(!image.hasImage());
    }

    void imageShowsPlaceholderThenPicture()
    {
        const QUrl url = imageUrl(QStringLiteral("red"));
        m_server.on(QString(), doubles::Reply::raw(png(Qt::red), 200, "image/png").after(std::chrono::milliseconds(300)), url.path());
        NetworkImage image(url);
        image.setPlaceholderColor(Qt::blue);
        image.setBottomGradient(true);
        image.resize(80, 60);
        QSignalSpy loaded(&image, &NetworkImage::loaded);
        // The gradient waits for the picture: the placeholder's foot keeps its colour.
        QVERIFY(near(pixelAt(&image, QPoint(40, 2)), Qt::blue));
        QVERIFY(near(pixelAt(&image, QPoint(40, 58)), Qt::blue));
        QVERIFY(loaded.wait(10000));
        QVERIFY(image.hasImage());
        QVERIFY(near(pixelAt(&image, QPoint(40, 2)), Qt::red, 12));
        const QColor foot = pixelAt(&image, QPoint(40, 58));
        QVERIFY2(foot.red() < 40 && foot.green() < 10 && foot.blue() < 10, qPrintable(foot.name()));
        QCOMPARE(servedCount(url), 1);
    }

    void oneFetchPerAddress()
    {
        const QUrl url = imageUrl(QStringLiteral("shared"));
        m_server.on(QString(), doubles::Reply::raw(png(Qt::green), 200, "image/png").after(std::chrono::milliseconds(200)), url.path());
        NetworkImage first(url), second(url);
        QSignalSpy a(&first, &NetworkImage::loaded), b(&second, &NetworkImage::loaded);
        QTRY_VERIFY_WITH_TIMEOUT(a.size() == 1 && b.size() == 1, 10000);
        QCOMPARE(servedCount(url), 1);
        // A later widget, an avatar included, is served from memory.
        const int fetches = ui::ImageStore::instance().networkFetches();
        NetworkImage third(url);
        ui::Avatar avatar(20);
        avatar.setImageUrl(url);
        QVERIFY(avatar.hasImage());
        QSignalSpy c(&third, &NetworkImage::loaded);
        QVERIFY(c.wait(5000));
        QCOMPARE(ui::ImageStore::instance().networkFetches(), fetches);
        QCOMPARE(servedCount(url), 1);
    }

    void badRepliesKeepThePlaceholder_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not found") << 404 << png(Qt::red);
        QTest::newRow("not a picture") << 200 << QByteArray("<html>oops</html>");
        QTest::newRow("truncated picture") << 200 << png(Qt::red).left(30);
        QTest::newRow("empty body") << 200 << QByteArray();
    }

    void badRepliesKeepThePlaceholder()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const QUrl url = imageUrl(QStringLiteral("bad"));
        m_server.on(QString(), doubles::Reply::raw(body, status, "image/png"), url.path());
        NetworkImage image(url);
        image.setPlaceholderColor(Qt::blue);
        image.setBottomGradient(true);
        image.resize(40, 40);
        QSignalSpy failed(&image, &NetworkImage::failed);
        QVERIFY(failed.wait(10000));
        QVERIFY(image.hasFailed());
        QVERIFY(!image.hasImage());
        // No gradient over a picture that never came.
        QVERIFY(near(pixelAt(&image, QPoint(20, 20)), Qt::blue));
        QVERIFY(near(pixelAt(&image, QPoint(20, 38)), Qt::blue));
        QVERIFY(!ui::ImageStore::instance().cached(url));
    }

    // The picture widgets' own fetch keeps to the same rule as the image probe: a redirect within the
    // picture's https origin is followed, one to another server is not (the placeholder stays, and that
    // server hears nothing).
    void imageRedirectsStayOnTheOrigin_data()
    {
        QTest::addColumn<bool>("sameOrigin");
        QTest::newRow("302 within the origin") << true;
        QTest::newRow("302 to another port") << false;
    }

    void imageRedirectsStayOnTheOrigin()
    {
        QFETCH(bool, sameOrigin);
        doubles::CentralDouble other;
        QVERIFY(other.start({.pointAppHere = false}));
        other.setFallback(doubles::Reply::raw(png(Qt::red), 200, "image/png"));
        const QUrl url = imageUrl(QStringLiteral("moved"));
        const QUrl target = sameOrigin ? imageUrl(QStringLiteral("moved-here")) : other.url().resolved(QUrl(QStringLiteral("/img/x.png")));
        m_server.on(QString(), doubles::Reply::redirect(302, target), url.path());
        m_server.on(QString(), doubles::Reply::raw(png(Qt::green), 200, "image/png"), target.path());
        NetworkImage image(url);
        QSignalSpy loaded(&image, &NetworkImage::loaded), failed(&image, &NetworkImage::failed);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size() + failed.size(), 1, 10000);
        QCOMPARE(image.hasImage(), sameOrigin);
        QCOMPARE(servedCount(url), 1);
        QCOMPARE(servedCount(target), sameOrigin ? 1 : 0);
        QCOMPARE(other.connectionsAccepted(), 0);
    }

    void widgetGoneBeforeItsReplyIsLeftAlone()
    {
        const QUrl url = imageUrl(QStringLiteral("late"));
        m_server.on(QString(), doubles::Reply::raw(png(Qt::yellow), 200, "image/png").after(std::chrono::milliseconds(300)), url.path());
        auto *image = new NetworkImage(url);
        auto *avatar = new ui::Avatar(30);
        avatar->setImageUrl(url);
        QVERIFY(m_server.waitForRequests(QString(), 1));
        delete image;
        delete avatar;
        // The reply still lands in the cache, and nothing touches the deleted widgets (AddressSanitizer).
        QTRY_VERIFY_WITH_TIMEOUT(ui::ImageStore::instance().cached(url).has_value(), 10000);
    }

    void fittedRect_data()
    {
        QTest::addColumn<int>("fit");
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QRect>("expected");
        // Target 200x100.
        QTest::newRow("cover, square") << int(NetworkImage::Fit::Cover) << QSize(50, 50) << QRect(0, -50, 200, 200);
        QTest::newRow("contain, square") << int(NetworkImage::Fit::Contain) << QSize(50, 50) << QRect(50, 0, 100, 100);
        QTest::newRow("fit height, wide") << int(NetworkImage::Fit::FitHeight) << QSize(400, 50) << QRect(-300, 0, 800, 100);
        QTest::newRow("fit width, tall") << int(NetworkImage::Fit::FitWidth) << QSize(100, 100) << QRect(0, -50, 200, 200);
    }

    void fittedRect()
    {
        QFETCH(int, fit);
        QFETCH(QSize, source);
        QFETCH(QRect, expected);
        QCOMPARE(::fittedRect(source, QRect(0, 0, 200, 100), NetworkImage::Fit(fit)), expected);
    }

    // -------------------------------------------------------------------------------- avatar, badge

    void avatarIsRoundWithAStatusDot()
    {
        ui::Avatar avatar(30);
        QCOMPARE(avatar.size(), QSize(60, 60));
        QImage picture(40, 40, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        avatar.setPixmap(QPixmap::fromImage(picture));
        const QColor green(0x4C, 0xAF, 0x50);
        avatar.setStatus(green);

        const int d = avatar.statusDiameter();
        QVERIFY(near(pixelAt(&avatar, QPoint(30, 30)), Qt::red));
        // Round: the picture does not reach the corner.
        QVERIFY(!near(pixelAt(&avatar, QPoint(1, 1)), Qt::red));
        // The dot at the lower right, its rim white.
        QVERIFY(near(pixelAt(&avatar, QPoint(60 - d / 2, 60 - d / 2)), green));
        QVERIFY(near(pixelAt(&avatar, QPoint(60 - d + 1, 60 - d / 2)), Qt::white, 40));

        avatar.setStatus(std::nullopt);
        QVERIFY(near(pixelAt(&avatar, QPoint(60 - d / 2 - 2, 60 - d / 2 - 2)), Qt::red));
        // Without a picture the plain circle shows its colour.
        avatar.setImageUrl(QUrl());
        QVERIFY(!avatar.hasImage());
        QVERIFY(near(pixelAt(&avatar, QPoint(30, 30)), avatar.background()));
    }

    void badgeSitsAtTheTopRightAndHidesWhenEmpty()
    {
        QWidget host;
        auto *icon = new QLabel(QStringLiteral("icon"), &host);
        icon->setGeometry(10, 10, 48, 48);
        auto *badge = new ui::Badge(icon);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(!badge->isVisible());
        QCOMPARE(ui::Badge::of(icon), badge);

        badge->setText(QStringLiteral("7"));
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->geometry().right(), icon->width() - 1);
        QCOMPARE(badge->geometry().top(), 0);
        const int narrow = badge->width();
        badge->setText(QStringLiteral("100+"));
        QVERIFY(badge->width() > narrow);
        QCOMPARE(badge->geometry().right(), icon->width() - 1);
        icon->resize(80, 48);
        QCOMPARE(badge->geometry().right(), 79);
        badge->setText(QString());
        QVERIFY(!badge->isVisible());
    }
};

QTEST_MAIN(TestUiLook)
#include "tst_ui_look.moc"
