#include "secret_store_keychain.h"

#include <qt6keychain/keychain.h>

#include <platform/one_shot.h>

#include <memory>

namespace platform {

namespace {

struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template<class JobT>
void prepare(JobT *job, const QString &key)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
}

std::string describe(const QKeychain::Job *job)
{
    return QStringLiteral("secret store error %1: %2").arg(int(job->error())).arg(job->errorString()).toStdString();
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(const QString &key)
{
    std::unique_ptr<QKeychain::ReadPasswordJob, JobDeleter> owned(new QKeychain::ReadPasswordJob(m_service));
    auto *job = owned.get();
    prepare(job, key);
    auto finished = platform::nextSignal(job, &QKeychain::Job::finished);
    job->start();
    co_await finished;
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw SecretStoreError(describe(job));
    co_return job->textData();
}

QCoro::Task<void> KeychainSecretStore::write(const QString &key, const QString &value)
{
    std::unique_ptr<QKeychain::WritePasswordJob, JobDeleter> owned(new QKeychain::WritePasswordJob(m_service));
    auto *job = owned.get();
    prepare(job, key);
    job->setTextData(value);
    auto finished = platform::nextSignal(job, &QKeychain::Job::finished);
    job->start();
    co_await finished;
    if (job->error() != QKeychain::NoError)
        throw SecretStoreError(describe(job));
}

QCoro::Task<void> KeychainSecretStore::remove(const QString &key)
{
    std::unique_ptr<QKeychain::DeletePasswordJob, JobDeleter> owned(new QKeychain::DeletePasswordJob(m_service));
    auto *job = owned.get();
    prepare(job, key);
    auto finished = platform::nextSignal(job, &QKeychain::Job::finished);
    job->start();
    co_await finished;
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecretStoreError(describe(job));
}

} // namespace platform

QString platform::KeychainSecretStore::defaultService()
{
    const QByteArray env = qgetenv("CORVANE_KEYCHAIN_SERVICE");
    return env.isEmpty() ? QStringLiteral("corvane") : QString::fromLocal8Bit(env);
}
