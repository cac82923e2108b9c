#pragma once
// Where a node user's picture is on the uploads service. The users list, a user's detail and the chat show the
// same picture; this leaf is what they all read, so none reaches into another's files for it.

#include <QString>

namespace users {

// "<uploads>/images/<user name>.png", the name one path segment whatever it holds; the placeholder picture
// for an empty name.
QString avatarAddress(const QString &username);

} // namespace users
