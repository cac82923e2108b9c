#pragma once
// Pages of the kit gallery (kit_gallery, not shipped). Each gallery_*.cpp file in this folder adds its own
// pages, without touching any other file:
//
//     #include "gallery_registry.h"
//     KIT_GALLERY_PAGE("buttons")
//     {
//         auto *page = new QWidget;
//         ...
//         return page;
//     }
//
// A page is made on demand, shown in a 480-wide root window (theme, root navigator and snack bars bound) as
// tall as it asks, and saved as <name>.png. Names are unique; lower case with dashes reads best as a file name.

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

struct GalleryPage {
    QString name;
    std::function<QWidget *()> make;
    // The window size; a zero height (or width) takes the page's own size hint.
    QSize size{480, 0};
};

namespace gallery {

std::vector<GalleryPage> &pages();

struct Registrar {
    Registrar(const char *name, std::function<QWidget *()> make, QSize size = QSize(480, 0))
    {
        pages().push_back({QString::fromUtf8(name), std::move(make), size});
    }
};

} // namespace gallery

#define KIT_GALLERY_CAT2(a, b) a##b
#define KIT_GALLERY_CAT(a, b) KIT_GALLERY_CAT2(a, b)
// Defines a page; the body that follows returns a new QWidget. An optional second argument gives the window
// size (QSize(w, h)).
#define KIT_GALLERY_PAGE(name, ...)                                                                               \
    static QWidget *KIT_GALLERY_CAT(galleryMake_, __LINE__)();                                                    \
    static const gallery::Registrar KIT_GALLERY_CAT(galleryRegistrar_, __LINE__)(                                 \
        name, &KIT_GALLERY_CAT(galleryMake_, __LINE__) __VA_OPT__(, ) __VA_ARGS__);                               \
    static QWidget *KIT_GALLERY_CAT(galleryMake_, __LINE__)()
