#pragma once
// The account edit form's logic, without a window: loading the settings and the account, the form's values,
// the save request (which members always go, which only when changed), and the avatar upload to the
// uploads service. MyAccountEditPage draws it and hands the presses back.
//
// One save and one upload at a time: Submit is off while a save runs, the avatar takes no tap while an upload
// runs. A failed save keeps everything typed; an upload refreshes the avatar only, never the fields.
//
// Lives on the UI thread, owned by the page. Requests it started are cut off when it goes.

#include "ui/text_controller.h"
#include "widgets/account/my_account_model.h"
#include "widgets/account/my_account_page_state.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class MyAccountEditPageState : public AccountLoadState {
    Q_OBJECT
public:
    // The largest avatar picture sent.
    static constexpr qint64 kMaxAvatarBytes = 10 * 1024 * 1024;

    // session: the signed-in user whose account is edited.
    explicit MyAccountEditPageState(std::shared_ptr<SessionModel> session, QObject *parent = nullptr);

    bool saving = false;
    bool uploading = false;
    AccountEditSettings settings = AccountEditSettings::empty();

    // The form, each filled from the loaded account.
    ui::TextController address, email, oldPassword, newPassword, phoneNumber;
    ui::TextController companyName, companyAddress, companyAddress2, companyEmail, companyPhone, companyJobTitle;
    ui::TextController paypal, zelle, venmo, applepay, googlepay;
    QString cardType;
    ui::TextController cardNumber, cardName, cardExpire, cardCode, cardAddress, cardPhone, cardEmail;
    // Kept with the form; nothing on the page changes them.
    QString firstName, lastName, address2;
    DOBModel dob;

    // The form's fields as the loaded account holds them.
    void initFormControllers();
    // Bumped by each finished upload: the avatar is fetched again.
    int avatarGeneration() const { return m_avatarGeneration; }

    // The save request's "data": trims the fields (writing the trimmed text back, except the card's), the
    // members always sent and those whose trimmed text differs from the loaded value. A member whose value
    // could not be read is not sent (the pictures, the card) unless the user typed one: an empty value
    // would replace the one the service keeps.
    Json buildUpdateData();
    // Submit: "Processing Data", then POST_UPDATE_MYACCOUNT. Success emits saved(); a failure says so in a
    // snack bar and leaves the form as it is. Does nothing while a save runs.
    QCoro::Task<void> _handleUpdateMyAccount();
    // True exactly when the service answered 200.
    QCoro::Task<bool> postUpdateMyAccount(Json data);

    // The avatar tap: the open-file dialog for a PNG picture, then the upload. Does nothing while one runs.
    QCoro::Task<void> _showPickerMacOs();
    // Checks the file and posts it; true when the service took it (a 2xx answer).
    QCoro::Task<bool> _uploadAvatar(QString path);
    // Why a chosen file is not sent (not a PNG picture, too big, unreadable), or nothing. bytes gets its content.
    static std::optional<QString> checkAvatarFile(const QString &path, QByteArray *bytes);

    static QString saveFailedText();
    static QString uploadFailedText();

Q_SIGNALS:
    // The account was saved: the page closes.
    void saved();
    // A new avatar may be on the uploads service.
    void avatarChanged();

protected:
    void settingsLoaded(const AccountEditSettings &loaded) override { settings = loaded; }
    void accountLoaded() override { initFormControllers(); }

private:
    QCoro::Task<void> refreshPictures();

    int m_avatarGeneration = 0;
};
