#pragma once
// Fixtures of the AI chat tests: a signed-in state with the node double selected and an account on a fake
// user agent, the speech and folder doubles in the app's registry, a recording player, and the speech
// service double with a throw-away service account.

#include "extensions/ext_test_util.h"

#include "fake_media.h"
#include "helpers/helpers_test_util.h"
#include "tts_double.h"

#include "core/settings.h"
#include "helper/service_account.h"
#include "test_pki.h"

#include <QDir>
#include <QTemporaryDir>

namespace aitest {

// The deployment's key file setting (empty: none set).
inline void setKeyFile(const QString &path) { doubles::TestPki::setEnvAndReload("CORVANE_TTS_SERVICE_ACCOUNT_FILE", path); }

// The AI_CHAT2 requests the central double received.
inline QList<doubles::Request> aiRequests(const doubles::CentralDouble &central)
{
    return central.received(QStringLiteral("AI_CHAT2"));
}

// The names of an object's members in order.
inline QStringList memberNames(const Json &object)
{
    QStringList out;
    if (object.is_object())
        for (auto it = object.begin(); it != object.end(); ++it)
            out << QString::fromStdString(it.key());
    return out;
}

// Everything the AI chat needs from the platform, added to the registry of the app state's doubles.
struct Platform {
    doubles::FakeSpeechRecognition speech;
    doubles::FolderStandardPaths paths;
    ht::PlayerFactoryDouble players;
    sipdouble::FakeMediaEngine media;

    void addTo(platform::ServiceRegistry &registry, bool withSpeech = true)
    {
        if (withSpeech)
            registry.add(static_cast<platform::SpeechRecognition *>(&speech));
        registry.add(static_cast<platform::StandardPaths *>(&paths));
        registry.add(static_cast<platform::AudioPlayers *>(&players));
        registry.add(static_cast<platform::MediaEngine *>(&media));
    }
};

} // namespace aitest
