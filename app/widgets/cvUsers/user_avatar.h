#pragma once
// Where a node user's picture is on the uploads service. The list and a user's detail show the same picture;
// this leaf is what both read, so the detail does not reach into the list that opens it.

#include <QString>

namespace users {

// "<uploads>/images/<user name>.png", the name one path segment whatever it holds; the placeholder picture
// for an empty name.
QString avatarAddress(const QString &username);

} // namespace users
