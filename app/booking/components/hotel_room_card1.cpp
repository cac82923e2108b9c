/*
 * Lays out a room photo above a row with the name and price on the left and the button on the
 * right. The room is used only while building, apart from its id, which the button's callback
 * keeps together with onSelect.
 */
#include "booking/components/hotel_room_card1.h"

#include "booking/template1/generic_components/app_theme_button.h"
#include "booking/template1/main/road_flow_standin.h"
#include "booking/template1/main/road_kit_standins.h"
#include "ui/network_image.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace road_standin;

HotelRoomCard1::HotelRoomCard1(HotelRoomModel room, std::function<void(int, const QString &)> onSelect, QWidget *parent)
    : QWidget(parent)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto *photo = new NetworkImage(QUrl(room.coverImage), this);
    photo->setObjectName(QStringLiteral("roomImage"));
    photo->setFit(NetworkImage::Fit::Cover);
    photo->setCornerRadius(kRadius);
    photo->setPlaceholderColor(QColor::fromRgb(0xFFD9D9D9));
    photo->setFixedHeight(kImageHeight);
    col->addWidget(photo);

    auto *row = new QHBoxLayout;
    auto *info = new QVBoxLayout;
    auto *name = text(room.name, 16, 900);
    name->setObjectName(QStringLiteral("roomName"));
    info->addWidget(name);
    info->addWidget(priceTag(room.pricePerNight, room.salePricePerNight, QStringLiteral("$")));
    // The stretch gives the spare width to the name and price, so the button stays at the right
    // edge.
    row->addLayout(info, 1);
    // The callback owns onSelect and a copy of the id, so it does not depend on the constructor's
    // arguments. onSelect must hold a callable, since it is called without a check.
    auto *next = new AppThemeButton(lookedUp(QStringLiteral("Next")),
                                    [onSelect = std::move(onSelect), id = room.id] { onSelect(1, id); });
    next->setObjectName(QStringLiteral("next"));
    next->setMinimumWidth(110);
    row->addWidget(next, 0, Qt::AlignVCenter);
    col->addLayout(row);
}
