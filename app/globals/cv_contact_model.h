#pragma once
#include <QString>

// The chat peer to open; built in memory only.
class CvContactModel {
public:
    QString to;
    QString name;
    QString photo;
};
