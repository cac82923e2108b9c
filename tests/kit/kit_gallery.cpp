// Not a test: shows every part of the kit, page by page, for a look by eye.
//
//   kit_gallery --list                  names of the pages
//   kit_gallery --out DIR [NAME...]     saves DIR/<name>.png for every page (or the named ones)
//   kit_gallery --show NAME             shows one page in a window
//
// Saving works on the offscreen platform (QT_QPA_PLATFORM=offscreen) as on a real display.
#include "gallery_registry.h"

#include "kit/theme/kit_fonts.h"
#include "ui/toolkit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTextStream>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace gallery {

std::vector<GalleryPage> &pages()
{
    static std::vector<GalleryPage> all;
    return all;
}

} // namespace gallery

namespace {

const GalleryPage *find(const QString &name)
{
    for (const GalleryPage &page : gallery::pages()) {
        if (page.name == name)
            return &page;
    }
    return nullptr;
}

// A white root window holding the page edge to edge, as tall as the page asks for at the page width.
std::unique_ptr<QWidget> windowFor(const GalleryPage &page)
{
    auto root = std::make_unique<QWidget>();
    ui::installRootView(root.get());
    root->setObjectName(QStringLiteral("galleryRoot"));
    root->setAttribute(Qt::WA_StyledBackground);
    root->setStyleSheet(QStringLiteral("#galleryRoot { background: white; }"));
    auto *layout = new QVBoxLayout(root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *content = page.make();
    content->setParent(root.get());
    layout->addWidget(content);
    const int width = page.size.width() > 0 ? page.size.width() : std::max(200, content->sizeHint().width());
    int height = page.size.height();
    if (height <= 0) {
        height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        height = std::max({height, content->minimumSizeHint().height(), 80});
    }
    root->resize(width, height);
    return root;
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    kit::registerFonts();
    std::sort(gallery::pages().begin(), gallery::pages().end(),
              [](const GalleryPage &a, const GalleryPage &b) { return a.name < b.name; });
    QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);

    if (args.value(0) == QLatin1String("--list")) {
        for (const GalleryPage &page : gallery::pages())
            out << page.name << '\n';
        return 0;
    }
    if (args.value(0) == QLatin1String("--show") && args.size() == 2) {
        const GalleryPage *page = find(args[1]);
        if (!page) {
            err << "no page " << args[1] << '\n';
            return 2;
        }
        std::unique_ptr<QWidget> window = windowFor(*page);
        window->setWindowTitle(QStringLiteral("kit gallery: ") + page->name);
        window->show();
        return app.exec();
    }
    if (args.value(0) == QLatin1String("--out") && args.size() >= 2) {
        const QString dir = args[1];
        QDir().mkpath(dir);
        const QStringList wanted = args.mid(2);
        int saved = 0;
        for (const GalleryPage &page : gallery::pages()) {
            if (!wanted.isEmpty() && !wanted.contains(page.name))
                continue;
            std::unique_ptr<QWidget> window = windowFor(page);
            window->show();
            settle(150);
            const QString path = dir + QLatin1Char('/') + page.name + QStringLiteral(".png");
            if (!window->grab().save(path)) {
                err << "could not save " << path << '\n';
                return 1;
            }
            out << path << '\n';
            ++saved;
        }
        if (!wanted.isEmpty() && saved != wanted.size()) {
            err << "some named pages do not exist\n";
            return 2;
        }
        return 0;
    }
    err << "usage: kit_gallery --list | --out DIR [NAME...] | --show NAME\n";
    return 2;
}
