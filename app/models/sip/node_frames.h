#pragma once
// The types of the frames a node sends an account's link (the "type" of each JSON frame), named once. The
// texts are the node's, so they never change. What each does is the table in node_frame_handler.cpp.

#include <QLatin1String>

namespace nodeFrames {

inline constexpr QLatin1String kInvite("INVITE");
inline constexpr QLatin1String kGetExtension200("GET_EXTENSION 200");
inline constexpr QLatin1String kCkAnswer200("CK_ANSWER 200");
inline constexpr QLatin1String kCkHangup("CK_HANGUP");
inline constexpr QLatin1String kNewMessageAvailable("NEW_MESSAGE_AVAILABLE");
inline constexpr QLatin1String kMoreExtensions200("MORE_EXTENSIONS 200");
inline constexpr QLatin1String kContactStatus("CONTACT_STATUS");
inline constexpr QLatin1String kCoreShowChannel("ON_AMI_CORESHOWCHANNEL");
// These two go on to the screens under the same name (bus::actions::kCoreShowChannelsComplete, kAorListComplete).
inline constexpr QLatin1String kCoreShowChannelsComplete("ON_AMI_CORESHOWCHANNELSCOMPLETE");
inline constexpr QLatin1String kAorListComplete("AMI_AOR_LIST_COMPLETE");
inline constexpr QLatin1String kJoin200("JOIN 200");
inline constexpr QLatin1String kDisjoined("DISJOINED");

} // namespace nodeFrames
