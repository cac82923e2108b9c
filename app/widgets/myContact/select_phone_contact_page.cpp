/*
 * Lists phone contacts, filters them by name, dials a tapped one and adds new ones through a
 * bottom sheet. Loaded and saved contacts collect in contacts, while shown holds what the rows
 * draw and is refilled from contacts by each search. Code that changes shown emits rowsChanged()
 * afterwards, which makes render() rebuild the cards; a tap comes back as an index into shown.
 * Network work runs in detached coroutines that check whether the page still exists before they
 * touch it.
 */
#include "widgets/myContact/select_phone_contact_page.h"

#include "core/async.h"
#include "models/user/central_requests.h"
#include "core/console.h"
#include "globals/globals.h"
#include "models/sip/sip_actions.h"
#include "ui/dialogs.h"
#include "ui/form_keys.h"
#include "ui/navigator.h"
#include "ui/scroll_column.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "widgets/myContact/contact_rows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 430;

// Uses nothing of the page and owns its copy of the number, so a dial goes on when the page
// closes. A failure ends as a console line.
QCoro::Task<void> dialVoice(QString number)
{
    try {
        co_await sipActions::doDial(std::move(number), false);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("contacts: dial: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace

SelectPhoneContactPage::SelectPhoneContactPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SelectPhoneContactPage"));
    setAutoFillBackground(true);
    QVBoxLayout *column = ui::centredColumn(this, kMaxWidth, QMargins(16, 8, 16, 8));
    QWidget *columnHost = column->parentWidget();
    m_search = new QLineEdit(columnHost);
    m_search->setObjectName(QStringLiteral("contactSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setFrame(false);
    QFont f = m_search->font();
    f.setPixelSize(20);
    m_search->setFont(f);
    column->addWidget(m_search);
    auto *scroll = new QScrollArea(columnHost);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget;
    m_rowsLayout = new QVBoxLayout(list);
    // The bottom margin equals the add button's height plus its gap to the page's edge, 56 + 24 =
    // 80, so the last row can be scrolled clear of the button.
    m_rowsLayout->setContentsMargins(0, 0, 0, 80);
    // The stretch must stay the last item: it pushes the cards to the top, and render() inserts in
    // front of it.
    m_rowsLayout->addStretch();
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    // A child of the page and in no layout, so that it floats over the list; resizeEvent() places
    // it.
    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("addContact"));
    m_add->setFixedSize(56, 56);
    m_add->setIcon(ui::svgIcon(QStringLiteral(":/assets/icons/person_add.svg"), 26, theme::scheme().onPrimaryContainer));
    m_add->setIconSize(QSize(26, 26));
    m_add->setCursor(Qt::PointingHandCursor);
    // The radius is half of the 56 pixel side, which makes the button a circle.
    m_add->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 28px; }")
                             .arg(theme::scheme().primaryContainer.name()));
    connect(m_add, &QToolButton::clicked, this, [this] {
        async::detached(_showAddContactModal(), QStringLiteral("select_phone_contact_page"));
    });

    searchController.bind(m_search);
    connect(&searchController, &ui::TextController::textChanged, this, &SelectPhoneContactPage::_typeaheadContacts);
    connect(this, &SelectPhoneContactPage::rowsChanged, this, &SelectPhoneContactPage::render);
    // Typing goes to the search as the page opens.
    ui::focusWhenShown(m_search);
    // Started after rowsChanged is connected: a coroutine runs at once up to its first wait, and a
    // load that ended without waiting would otherwise announce its rows to nobody.
    async::detached(_fetchContacts(), QStringLiteral("select_phone_contact_page"));
}

void SelectPhoneContactPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the button 24 pixels from the right and bottom edges: on a page of 430 by 800 it goes
    // to 350, 720.
    m_add->move(width() - m_add->width() - 24, height() - m_add->height() - 24);
    m_add->raise();
}

// Adds to the lists instead of replacing them, so a contact saved while the request was out is
// kept. A second call would add the loaded contacts again.
QCoro::Task<void> SelectPhoneContactPage::_fetchContacts()
{
    QPointer<SelectPhoneContactPage> self(this);
    // Stays empty when the request throws, which is then handled like a reply without a list: no
    // contacts are added.
    std::optional<QList<ContactPhoneModel>> list;
    try {
        list = co_await httpGetContactPhoneList();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("GET_CONTACTPHONELIST: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self)
        co_return;
    if (list) {
        for (const ContactPhoneModel &contact : *list) {
            contacts.append(contact);
            shown.append({contact.number, contact.name});
        }
    }
    // Set after a failure too: it says that the attempt is over, not that there are contacts.
    m_loaded = true;
    Q_EMIT rowsChanged();
}

void SelectPhoneContactPage::_typeaheadContacts(const QString &text)
{
    shown.clear();
    // Both sides are lowercased and only the start of the name counts: "AN" finds "Anna" but not
    // "Joanna". An empty text is a prefix of any name and brings the whole list back.
    const QString needle = text.toLower();
    for (const ContactPhoneModel &contact : std::as_const(contacts))
        if (contact.name.toLower().startsWith(needle))
            shown.append({contact.number.toLower(), contact.name});
    Q_EMIT rowsChanged();
}

void SelectPhoneContactPage::tapRow(int index)
{
    // A contact without a number still has a row, but tapping it does nothing.
    if (index < 0 || index >= shown.size() || shown.at(index).number.isEmpty())
        return;
    async::detached(dialVoice(shown.at(index).number), QStringLiteral("select_phone_contact_page"));
}

// An empty message means that the field passed. Both fields are checked each time, so two errors
// can show together.
SelectPhoneContactPage::FormErrors SelectPhoneContactPage::validate(const QString &name, const QString &phone)
{
    FormErrors errors;
    if (name.isEmpty())
        errors.name = QStringLiteral("Enter name");
    if (phone.isEmpty())
        errors.phone = QStringLiteral("Enter phone number");
    return errors;
}

// Gives true only when the request succeeded and the page is still there to show the contact. An
// exception, a refusal and a closed page all give false, and the lists then stay as they were.
QCoro::Task<bool> SelectPhoneContactPage::save(QString name, QString phone)
{
    QPointer<SelectPhoneContactPage> self(this);
    // Surrounding spaces are dropped before sending, and the lists get the same trimmed contact: "
    // 555 " is kept as "555".
    ContactPhoneModel contact(phone.trimmed(), name.trimmed());
    bool ok = false;
    try {
        ok = co_await httpUpsertContactPhone(contact);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("UPSERT_CONTACTPHONE: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self || !ok)
        co_return false;
    contacts.append(contact);
    shown.append({contact.number, contact.name});
    Q_EMIT rowsChanged();
    co_return true;
}

// Builds the form as one widget whose fields, labels and button are its children, so they live
// exactly as long as the sheet. The outcome of a save is handled by the button's own coroutine,
// not here.
QCoro::Task<void> SelectPhoneContactPage::_showAddContactModal()
{
    QPointer<SelectPhoneContactPage> self(this);
    auto *sheet = new QWidget;
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    auto *title = new ui::Label(QStringLiteral("Add New Contact"), sheet);
    QFont tf = title->font();
    tf.setPixelSize(18);
    tf.setBold(true);
    title->setFont(tf);
    column->addWidget(title);
    auto *name = new ui::TextField(QStringLiteral("Name"), sheet);
    name->setObjectName(QStringLiteral("nameField"));
    auto *nameError = new ui::Label(sheet);
    nameError->setObjectName(QStringLiteral("nameError"));
    auto *phone = new ui::TextField(QStringLiteral("Phone Number"), sheet);
    phone->setObjectName(QStringLiteral("phoneField"));
    auto *phoneError = new ui::Label(sheet);
    phoneError->setObjectName(QStringLiteral("phoneError"));
    for (QLabel *error : {nameError, phoneError}) {
        error->setStyleSheet(QStringLiteral("color: %1;").arg(theme::scheme().error.name()));
        // Hidden labels take no room in the layout, so the form is compact until there is an
        // error.
        error->hide();
    }
    column->addWidget(name);
    column->addWidget(nameError);
    column->addWidget(phone);
    column->addWidget(phoneError);
    auto *failure = new ui::Label(sheet);
    failure->setObjectName(QStringLiteral("saveFailure"));
    failure->setStyleSheet(QStringLiteral("color: %1;").arg(theme::scheme().error.name()));
    failure->setWordWrap(true);
    failure->hide();
    column->addWidget(failure);
    QPushButton *saveButton = ui::makeButton(ui::ButtonVariant::Filled, QStringLiteral("Save"), sheet);
    saveButton->setObjectName(QStringLiteral("saveContact"));
    column->addWidget(saveButton);

    QPointer<QWidget> guard(sheet);
    connect(saveButton, &QPushButton::clicked, sheet, [=] {
        const FormErrors errors = validate(name->text(), phone->text());
        // Both labels are set again on each press, so the message of a field corrected since then
        // disappears.
        nameError->setText(errors.name);
        nameError->setVisible(!errors.name.isEmpty());
        phoneError->setText(errors.phone);
        phoneError->setVisible(!errors.phone.isEmpty());
        if (!errors.ok() || !self)
            return;
        // One save at a time: the button waits for the answer.
        saveButton->setEnabled(false);
        failure->hide();
        // This coroutine captures nothing and gets what it needs as parameters. Parameters are
        // copied into the coroutine's frame, while captures would live in the lambda object, which
        // is gone when the click handler returns, long before the save is answered.
        auto run = [](QPointer<SelectPhoneContactPage> page, QPointer<QWidget> sheet, QString n, QString p,
                      QPushButton *button, QLabel *failure) -> QCoro::Task<void> {
            const bool ok = page ? co_await page->save(n, p) : false;
            // The button and the failure label are children of the sheet, so after the wait they
            // may be used only if it still exists.
            if (!sheet)
                co_return;
            if (ok) {
                ui::Navigator::popFrom(sheet);
                co_return;
            }
            // Only a failed save gets here; the typed text is still in the fields for another try.
            button->setEnabled(true);
            failure->setText(QStringLiteral("The contact could not be saved. Please try again."));
            failure->show();
        };
        async::detached(run(self, guard, name->text(), phone->text(), saveButton, failure), QStringLiteral("select_phone_contact_page"));
    });
    ui::FormKeys::install(sheet, {name, phone}, saveButton);
    ui::RouteOptions options;
    options.fullHeight = true;
    options.name = QStringLiteral("addContactSheet");
    co_await ui::showModalBottomSheet(sheet, options);
}

// Rebuilds the cards from shown. Each card keeps only its index, so a change of shown without a
// rebuild would make a tap dial the wrong contact.
void SelectPhoneContactPage::render()
{
    for (QWidget *w : std::as_const(m_rowWidgets))
        delete w;
    m_rowWidgets.clear();
    QWidget *list = m_rowsLayout->parentWidget();
    for (int i = 0; i < shown.size(); ++i) {
        auto *card = new TapCard([this, i] { tapRow(i); }, list);
        card->setObjectName(QStringLiteral("contactRow"));
        auto *lines = new QVBoxLayout(card);
        lines->setContentsMargins(16, 10, 16, 10);
        // Only the label is shortened; tapRow() dials the full number from shown.
        lines->addWidget(plainRowLabel(ellipsized(shown.at(i).number, kMaxTextLength), 20, card, "rowTitle"));
        lines->addWidget(plainRowLabel(ellipsized(shown.at(i).name, kMaxTextLength), 14, card, "rowSubtitle"));
        // Goes in just before the stretch. With the old cards deleted the layout holds 1 item, so
        // new cards land at 0, 1, 2 and keep the order of shown.
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, card);
        m_rowWidgets.append(card);
    }
}
