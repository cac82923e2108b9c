#pragma once
// In-memory stand-ins for the platform services that the core reaches through services::get<>: the plain
// preferences store, the secret store and connectivity. For tests that need neither the real keyring nor a
// preferences file.
//
//   doubles::PlatformDoubles platform;   // installs itself into services:: for its lifetime
//   platform.secrets.failing = true;     // every secret-store call throws SecretStoreError
//   platform.secrets.comeBack();         // works again, and says so (onAvailable)
//   platform.connectivity.set(platform::ConnectivityKind::None);

#include <platform/connectivity.h>
#include <platform/file_selector.h>
#include <platform/key_value_store.h>
#include <platform/location.h>
#include <platform/map_view.h>
#include <platform/registry.h>
#include <platform/secret_store.h>
#include <platform/speech_recognition.h>
#include <platform/standard_paths.h>
#include <platform/window_control.h>
#include <qcoro/qcorotask.h>

#include <QMap>
#include <QPointer>
#include <QWidget>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace doubles {

class MemoryKeyValueStore : public platform::KeyValueStore {
public:
    QMap<QString, QVariant> values;
    bool syncFails = false;
    int syncCount = 0;

    QVariant value(const QString &key) const override { return values.value(key); }
    void setValue(const QString &key, const QVariant &value) override { values.insert(key, value); }
    void remove(const QString &key) override { values.remove(key); }
    QStringList keys() const override { return values.keys(); }
    bool sync() override
    {
        ++syncCount;
        return !syncFails;
    }
};

// Each call completes on a later turn of the event loop, as the real service's do.
class MemorySecretStore : public platform::SecretStore {
public:
    QMap<QString, QString> values;
    bool failing = false;
    // What a failing call says it is (a locked keyring, a stopped service...).
    platform::SecretStoreFailure failure = platform::SecretStoreFailure::Failed;
    // Only reads throw; writes and removals still work (a keyring that failed one read at start).
    bool readsFail = false;
    // How long a write or a removal takes (a desktop keyring that is slow to answer).
    int writeDelayMs = 0;
    int reads = 0;
    int writes = 0;
    int removes = 0;

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<void> write(const QString &key, const QString &value) override;
    QCoro::Task<void> remove(const QString &key) override;

    // The keyring was unlocked or the service started: calls work again and the store tells its user.
    void comeBack()
    {
        failing = false;
        readsFail = false;
        if (onAvailable)
            onAvailable();
    }
};

class FakeConnectivity : public platform::Connectivity {
public:
    platform::ConnectivityKind kind = platform::ConnectivityKind::Wifi;
    platform::ConnectivityKind current() const override { return kind; }
    // Changes the state and tells the observer, as a real change would.
    void set(platform::ConnectivityKind next)
    {
        kind = next;
        if (onChanged)
            onChanged(next);
    }
};

// The desktop window control, counting what the program asks of it.
class CountingWindow : public platform::WindowControl {
public:
    int shows = 0;
    int focuses = 0;
    void waitUntilReadyToShow(std::function<void()> then) override { then(); }
    void setPreventClose(bool prevent) override { m_prevent = prevent; }
    bool isPreventClose() const override { return m_prevent; }
    void show() override { ++shows; }
    void focus() override { ++focuses; }
    void setContent(QWidget *) override {}
    QWidget *window() const override { return nullptr; }

private:
    bool m_prevent = false;
};

// The device position as a test sets it: the permission it reports, what a request for it answers, the
// fix it gives (or the error instead), and the one observer the program set.
class FakeDeviceLocation : public platform::DeviceLocation {
public:
    platform::LocationPermission status = platform::LocationPermission::Granted;
    bool grantOnRequest = false;
    std::optional<platform::GeoPosition> fix;   // none: currentPosition() throws
    int permissionRequests = 0;
    int fixesAsked = 0;
    std::function<void(platform::GeoPosition)> observer;

    QCoro::Task<platform::LocationPermission> permissionStatus() override { co_return status; }
    QCoro::Task<bool> requestPermission() override
    {
        ++permissionRequests;
        if (grantOnRequest)
            status = platform::LocationPermission::Granted;
        co_return grantOnRequest;
    }
    QCoro::Task<platform::GeoPosition> currentPosition() override
    {
        ++fixesAsked;
        if (!fix)
            throw platform::LocationError("location double: no fix");
        co_return *fix;
    }
    void setPositionObserver(std::function<void(platform::GeoPosition)> next) override { observer = std::move(next); }
    // A change of position, as the platform reports one.
    void move(platform::GeoPosition to)
    {
        fix = to;
        if (observer)
            observer(to);
    }
};

// A recogniser the test speaks through: say() delivers words, status() a status, as the real one would
// while listening. Not in PlatformDoubles' registry: a test that wants speech adds it.
class FakeSpeechRecognition : public platform::SpeechRecognition {
public:
    // What initialize() finds (false: it also reports kNotAvailable, as the real one does).
    bool available = true;
    int initializations = 0;
    int listens = 0;
    int stops = 0;

    QCoro::Task<bool> initialize(ErrorCallback onError, StatusCallback onStatus) override;
    void listen(ResultCallback onResult) override
    {
        ++listens;
        m_onResult = std::move(onResult);
        m_listening = true;
    }
    void stop() override
    {
        ++stops;
        m_listening = false;
        m_onResult = nullptr;
    }
    bool isListening() const override { return m_listening; }

    void say(const QString &words, bool final = false)
    {
        if (m_onResult)
            m_onResult(platform::SpeechResult{words, final});
    }
    void status(const QString &text)
    {
        if (m_onStatus)
            m_onStatus(text);
    }

private:
    ErrorCallback m_onError;
    StatusCallback m_onStatus;
    ResultCallback m_onResult;
    bool m_listening = false;
};

// The documents folder is whatever the test says (empty: the platform names none).
class FolderStandardPaths : public platform::StandardPaths {
public:
    QString documents;
    QString documentsDirectory() const override { return documents; }
};

// The open-file dialog, answering with a prepared path (nothing: the user cancelled) and recording what it
// was asked for. Not in the registry of PlatformDoubles: a test adds it where it wants a dialog.
class FileSelectorDouble : public platform::FileSelector {
public:
    std::optional<QString> answer;
    QList<QList<TypeGroup>> asked;
    QCoro::Task<std::optional<QString>> openFile(QList<TypeGroup> groups) override
    {
        asked << groups;
        co_return answer;
    }
};

// A map view that draws nothing: it keeps what each view was made with, and the test plays the map's part
// (ready, a tap on the map, a tap on a marker). Not in PlatformDoubles' registry: a test adds it.
class FakeMapViews : public platform::MapViews {
public:
    struct View {
        QPointer<QWidget> widget;
        platform::MapViewOptions options;
    };
    QList<View> made;

    QWidget *create(platform::MapViewOptions options, QWidget *parent = nullptr) override;
    // The newest view still alive; null when none.
    View *latest();
    // What the real view does once it is ready: onMapCreated with a controller (null here).
    void ready();
    void tapMap(platform::GeoPosition where = {});
    // False when the newest view has no marker of that id.
    bool tapMarker(const QString &id);
};

// The three doubles in a registry installed for the app while this object lives (the previous registry
// comes back afterwards).
class PlatformDoubles {
public:
    PlatformDoubles();
    ~PlatformDoubles();
    PlatformDoubles(const PlatformDoubles &) = delete;
    PlatformDoubles &operator=(const PlatformDoubles &) = delete;

    MemoryKeyValueStore preferences;
    MemorySecretStore secrets;
    FakeConnectivity connectivity;
    platform::ServiceRegistry registry;

private:
    platform::ServiceRegistry *m_previous;
};

} // namespace doubles
