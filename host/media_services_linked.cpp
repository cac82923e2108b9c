#include "media_services.h"

#include <audio_player_qt.h>
#include <gst_media_engine.h>
#include <location_qt.h>
#include <media_warm_start.h>
#include <speech_recognition_gst.h>

#include <cstring>

namespace {

class LinkedMediaServices : public MediaServices {
public:
    void *service(const char *key) override
    {
        if (!std::strcmp(key, platform::AudioPlayers::kKey))
            return made<platform::AudioPlayers>(m_audio, [] { return new platform::QtAudioPlayers; });
        if (!std::strcmp(key, platform::DeviceLocation::kKey))
            return made<platform::DeviceLocation>(m_location, [] { return new platform::QtDeviceLocation; });
        // Checks for its model and a microphone only when the app asks; loads the model when it listens.
        if (!std::strcmp(key, platform::SpeechRecognition::kKey))
            return made<platform::SpeechRecognition>(m_speech, [] { return new platform::GstSpeechRecognition; });
        // GStreamer itself starts with the first call's capture (or the warm start): a machine without a
        // microphone or camera starts as usual and only that call fails with a media error.
        if (!std::strcmp(key, platform::MediaEngine::kKey))
            return made<platform::MediaEngine>(m_engine, [] { return platform::createGstMediaEngine().release(); });
        return nullptr;
    }

    QStringList warmUp() override { return platform::warmUpMediaLibraries(); }
    void warmUpUi() override { platform::warmUpMediaUi(); }
    QStringList warmUpSounds() override { return platform::warmUpSoundLibraries(); }

private:
    template<class Interface, class Make>
    static void *made(std::unique_ptr<Interface> &slot, Make make)
    {
        if (!slot)
            slot.reset(make());
        return static_cast<void *>(slot.get());
    }

    // Destroyed in reverse: the engine first, as before, when the registry went.
    std::unique_ptr<platform::AudioPlayers> m_audio;
    std::unique_ptr<platform::DeviceLocation> m_location;
    std::unique_ptr<platform::SpeechRecognition> m_speech;
    std::unique_ptr<platform::MediaEngine> m_engine;
};

} // namespace

std::unique_ptr<MediaServices> makeLinkedMediaServices() { return std::make_unique<LinkedMediaServices>(); }
