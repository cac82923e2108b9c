#pragma once
// The kit's icon catalogue: BKIcon names 198 icons by position, and every position has one row saying what
// it shows — a glyph of the Material icon font (one turned a quarter turn), or a picture from the assets.
// Positions are fixed: several icons appear more than once and each position keeps its own row.

#include <QString>

#include <array>

enum class BKIcon : int {
    home, // 0
    homeOutlined, // 1
    cart, // 2
    settingsOutlined, // 3
    account, // 4
    personOff, // 5
    group, // 6
    cameraAltOutlined, // 7
    photo, // 8
    switchAccountOutlined, // 9
    nowWallpaper, // 10
    switchCameraRounded, // 11
    videocamOff, // 12
    videocam, // 13
    volumeOff, // 14
    volumeUp, // 15
    checkBoxOutlineBlank, // 16
    checkBox, // 17
    keyboardArrowDown, // 18
    arrowUpIos, // 19
    star, // 20
    checkMark, // 21
    errorOutlineOutlined, // 22
    done, // 23
    doneAll, // 24
    doneAll25, // 25
    editOutlined, // 26
    removeRedEye, // 27
    filter, // 28
    sort, // 29
    logoutOutlined, // 30
    libraryBooksOutlined, // 31
    circle, // 32
    circleOutlined, // 33
    collectionsRounded, // 34
    fav, // 35
    favFilled, // 36
    close, // 37
    emojiEmotionsRounded, // 38
    gifBox, // 39
    cardGiftcard, // 40
    checkCircleOutline, // 41
    security, // 42
    deliveryDiningOutlined, // 43
    categoryOutlined, // 44
    timerOutlined, // 45
    calendar, // 46
    localOfferOutlined, // 47
    listAltOutlined, // 48
    policyOutlined, // 49
    info, // 50
    verifiedUserOutlined, // 51
    add, // 52
    radioButtonChecked, // 53
    keyboardControl, // 54
    moreVert, // 55
    accountBalanceWalletOutlined, // 56
    dashboard, // 57
    nextArrow, // 58
    nextArrow1, // 59
    fileDownload, // 60
    pause, // 61
    backArrow, // 62
    arrowBackOutlined, // 63
    menu, // 64
    passwordOutlined, // 65
    emailOutlined, // 66
    visibilityOffOutlined, // 67
    phoneEnabledOutlined, // 68
    callEnd, // 69
    alternateEmail, // 70
    personOutline, // 71
    visibilityOutlined, // 72
    notificationsNone, // 73
    localOfferOutlined74, // 74
    shareOutlined, // 75
    contentCopy, // 76
    locationCityOutlined, // 77
    addressPin, // 78
    plus, // 79
    minus, // 80
    personOutline81, // 81
    creditCard, // 82
    thumbsUp, // 83
    micNoneOutlined, // 84
    micOff, // 85
    libraryBooksOutlined86, // 86
    bookmarkAddedOutlined, // 87
    liveHelpOutlined, // 88
    infoOutline, // 89
    contactPhoneRounded, // 90
    fileCopyOutlined, // 91
    location, // 92
    draw, // 93
    openInFullOutlined, // 94
    playArrowRounded, // 95
    stopCircle, // 96
    videoCollectionRounded, // 97
    deleteOutline, // 98
    addCommentOutlined, // 99
    chat, // 100
    chatBubbleOutline, // 101
    personSearch, // 102
    highlightOffOutlined, // 103
    bed, // 104
    map, // 105
    listAltOutlined106, // 106
    homeOutlined107, // 107
    bathtubOutlined, // 108
    calculateOutlined, // 109
    send, // 110
    send111, // 111
    reply, // 112
    bookmarkBorderOutlined, // 113
    bookmark, // 114
    lockOpenRounded, // 115
    fileCopyOutlined116, // 116
    reportProblemOutlined, // 117
    visibilityOffOutlined118, // 118
    addCircle, // 119
    supervisorAccountOutlined, // 120
    publicIcon, // 121
    taskSharp, // 122
    radioButtonOffOutlined, // 123
    diamond, // 124
    musicNote, // 125
    localFireDepartmentOutlined, // 126
    call, // 127
    callEnd128, // 128
    business, // 129
    language, // 130
    darkMode, // 131
    storefront, // 132
    event, // 133
    search, // 134
    calendarMonth, // 135
    textFields, // 136
    textFieldsRounded, // 137
    boomerang, // 138
    formatAlignLeftOutlined, // 139
    formatAlignCenter, // 140
    formatAlignRightOutlined, // 141
    colorLens, // 142
    formatColorText, // 143
    done144, // 144
    campaign, // 145
    homeRepairServiceSharp, // 146
    help, // 147
    stripeLogo, // 148
    razorpayLogo, // 149
    paystackLogo, // 150
    paypalLogo, // 151
    walletLogo, // 152
    codLogo, // 153
    paytmLogo, // 154
    arrowUpward, // 155
    arrowDownward, // 156
    attachMoney, // 157
    trendingUp, // 158
    star159, // 159
    payment, // 160
    workspacePremium, // 161
    gridViewOutlined, // 162
    list, // 163
    shuffle, // 164
    skipPrevious, // 165
    skipNext, // 166
    eventSeat, // 167
    directionsBusOutlined, // 168
    directionsCar, // 169
    sell, // 170
    playlistAdd, // 171
    schoolOutlined, // 172
    libraryBooksOutlined173, // 173
    medicalServicesOutlined, // 174
    pets, // 175
    interests, // 176
    workOutline, // 177
    attachMoney178, // 178
    web, // 179
    attachFile, // 180
    contentCopy181, // 181
    localShippingOutlined, // 182
    loop, // 183
    fastfood, // 184
    shoppingBag, // 185
    personAddAlt, // 186
    verified, // 187
    block, // 188
    personAddAlt189, // 189
    frontHandOutlined, // 190
    headsetOutlined, // 191
    directionsBus, // 192
    zoomOutMap, // 193
    confirmationNumOutlined, // 194
    speed, // 195
    localGasStation, // 196
    directionsCar197, // 197
};

// "BKIcon." followed by the value's name ("BKIcon.cart"); empty for a value outside the catalogue.
QString toString(BKIcon icon);

namespace kit {

inline constexpr int kIconCount = 198;

struct BKIconRow {
    enum class Kind {
        glyph,       // a Material glyph
        turnedGlyph, // the glyph turned a quarter turn clockwise about its centre
        image,       // an asset picture tinted with the icon colour
    };
    // The style the row names. The shipped icon font has the filled faces only, so every style draws the
    // filled glyph of the same name (the outline variants with their own names, such as person_outline and
    // favorite_border, are distinct glyphs).
    enum class Style { filled, outlined, rounded, sharp };
    // How an image row takes the icon size s.
    enum class ImageSize {
        none,       // glyph rows
        heightOnly, // s high, as wide as offered
        square,     // s x s
        unbounded,  // the size is ignored: the picture takes the space it is offered
    };

    int position;
    const char *name;
    Kind kind;
    const char *material; // Material icon name (glyph rows)
    Style style;
    char16_t codepoint;   // in the Material icon font (glyph rows)
    const char *asset;    // asset path (image rows)
    ImageSize imageSize;
};

// The row of a position (0 .. kIconCount - 1), indexed by the value's position.
const std::array<BKIconRow, kIconCount> &iconCatalogue();
// The row of icon; the row of position 0 for a value outside the catalogue.
const BKIconRow &iconRow(BKIcon icon);

// The codepoint of a Material icon by its name (those the catalogue and the screens use); 0 when unknown.
char16_t materialCodepoint(const QString &name);

} // namespace kit
