// The real login window (offscreen) against the real orchsim under bad
// input: boxes at and past their length limits, text beyond ASCII, pasted
// line breaks, a slow server, a second press of Login while one runs, and
// each step of a login (directory lookup, authentication configuration,
// password login) answered with a dropped connection or a malformed reply.
// Every failure ends with its text, a window that takes a second try, and
// the credentials stored by an earlier sign-in as they were.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "auth/login_state.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "orch/credential_key.h"
#include "orch/server_result.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/private_home.h"
#include "tests/support/wait.h"
#include "tests/ui_login/login_window_fixture.h"
#include "tests/ui_widgets/qt_test_app.h"
#include "ui/login/login_presenter.h"
#include "ui/login/login_window.h"
#include "ui/prompts/prompt_rules.h"
#include "ui/shell/single_instance.h"
#include "ui/widgets/custom_checkbox.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/image_edit.h"
#include "updates/upgrade_check.h"

namespace login_bad_input {

using namespace vt;
using namespace vt::ui;

constexpr char kDirectory[] = "/api/mobile/v1/orchinfo";
constexpr char kAuthConfig[] = "/api/mobile/auth/config";
constexpr char kLogin[] = "/api/mobile/v2/auth";
constexpr char kPublicKey[] = "/s/mobile/pubkey/obtain";
const QString kWrongCredentials = QStringLiteral("Incorrect user name or password");

std::string shown(uint32_t number) { return promptString(number); }
std::string shownWithCode(uint32_t number, int code) { return format(promptString(number).c_str(), code); }

// What a sign-in stores, read back as one comparable text.
std::string storedCredentials()
{
    const SettingsStore& store = settings();
    std::string all;
    for (const char* name : {"Username", "Password", "CustomerId", "AuthUrl", "AuthToken"})
        all += std::string(name) + "=" + store.readProtectedString(name) + "\n";
    all += "CustomerIdStr=" + store.readBinaryText("CustomerIdStr") + "\n";
    for (const char* name : {"InnerLoginRememberPass", "InnerLoginAutoLogin", "OtpToken"})
        all += std::string(name) + "=" + std::to_string(store.readInt(name, -7)) + "\n";
    return all;
}

class LoginBadInputTest : public vt::test::LoginWindowFixture {
protected:
    // Each window starts as a new process would: no result, no login state.
    std::unique_ptr<CLoginDlg> openWindow()
    {
        result_.reset();
        loginState().reset();
        return LoginWindowFixture::openWindow();
    }

    static int promptKind(CLoginDlg& login)
    {
        CDlgTopPrompt* current = login.topPrompt().current();
        return current ? current->kind() : -1;
    }

    // A login that ended with a text and left the window ready for input.
    static bool endedWithText(CLoginDlg& login, LoginBox box)
    {
        return !promptText(login).isEmpty() && login.box(box)->isEnabled() && !login.presenter().loginRunning();
    }

    // The window's running login timer (1003), found by its period.
    static bool slowTimerRunning(CLoginDlg& login)
    {
        for (QTimer* timer : login.findChildren<QTimer*>())
            if (timer->interval() == 30000 && timer->isActive())
                return true;
        return false;
    }

    // A first good sign-in that remembers the password; the store it left.
    std::string rememberedSignIn()
    {
        auto login = openWindow();
        continueWith(*login, QStringLiteral("demo"));
        if (!login->tick(kTickRemember)->isChecked())
            login->tick(kTickRemember)->click();
        signIn(*login, QStringLiteral("alice"), QStringLiteral("Secret123"));
        EXPECT_TRUE(until([&] { return result_.has_value(); })) << promptText(*login).toStdString();
        EXPECT_EQ(result_.value_or(-1), QDialog::Accepted);
        EXPECT_FALSE(settings().readProtectedString("AuthToken").empty());
        return storedCredentials();
    }
};

TEST_F(LoginBadInputTest, CredentialLengthsAreCheckedBeforeAnyRequest)
{
    const QString cjk = QStringLiteral("用");
    struct Case {
        const char* what;
        QString user;
        QString password;
        int refusal;  // 0: the login goes to the server
    };
    const Case cases[] = {
        {"64-character user name", QString(64, QLatin1Char('u')), QStringLiteral("Secret123"), 0},
        {"65-character user name", QString(65, QLatin1Char('u')), QStringLiteral("Secret123"), 1451},
        {"64-character password", QStringLiteral("alice"), QString(64, QLatin1Char('p')), 0},
        {"65-character password", QStringLiteral("alice"), QString(65, QLatin1Char('p')), 573},
        {"both too long: the user name is named", QString(65, QLatin1Char('u')), QString(65, QLatin1Char('p')), 1451},
        {"64 CJK characters", cjk.repeated(64), QStringLiteral("Secret123"), 0},
        {"65 CJK characters", cjk.repeated(65), QStringLiteral("Secret123"), 1451},
        {"65 characters with one outside the BMP counts UTF-16 units",
         QString(63, QLatin1Char('u')) + QString::fromUcs4(U"\U0001F600"), QStringLiteral("Secret123"), 1451},
        {"64 characters inside blanks are trimmed first", QStringLiteral("  ") + QString(64, QLatin1Char('u')) +
                                                              QStringLiteral("  "),
         QStringLiteral("Secret123"), 0},
        {"65-character password of accented letters", QStringLiteral("alice"), QString(65, QChar(0xE9)), 573},
        {"a pasted page of text", QString(100000, QLatin1Char('u')), QStringLiteral("Secret123"), 1451},
    };
    auto login = openWindow();
    continueWith(*login, QStringLiteral("demo"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(orchsim_->clearJournal());
        login->topPrompt().close();
        signIn(*login, c.user, c.password);
        if (c.refusal != 0) {
            // Refused at once: no worker, no request, input back.
            EXPECT_EQ(promptText(*login).toStdString(), shown(static_cast<uint32_t>(c.refusal)));
            EXPECT_FALSE(login->presenter().loginRunning());
            EXPECT_TRUE(login->box(kBoxPassword)->isEnabled());
            EXPECT_FALSE(slowTimerRunning(*login));
            EXPECT_TRUE(orchsim_->journal().empty()) << "a refused login reached the server";
        } else {
            ASSERT_TRUE(until([&] { return endedWithText(*login, kBoxPassword); }))
                << "the login did not end; prompt: " << promptText(*login).toStdString();
            EXPECT_TRUE(promptText(*login).contains(kWrongCredentials)) << promptText(*login).toStdString();
            EXPECT_EQ(orchsim_->requestsTo(kLogin).size(), 1u);
        }
    }
    // Blanks only: Login stays in its disabled look, and pressing it anyway
    // (Enter) starts nothing and says nothing.
    ASSERT_TRUE(orchsim_->clearJournal());
    login->topPrompt().close();
    type(login->box(kBoxUser), QStringLiteral("alice"));
    type(login->box(kBoxPassword), QStringLiteral("   "));
    ASSERT_TRUE(until([&] { return !login->presenter().look().loginReady; }));
    EXPECT_FALSE(login->commandButton(CLoginDlg::kCmdLogin)->isEnabled());
    login->runCommand(CLoginDlg::kCmdLogin);
    EXPECT_FALSE(login->presenter().loginRunning());
    EXPECT_FALSE(login->topPrompt().isOpen());
    EXPECT_TRUE(orchsim_->journal().empty());

    EXPECT_FALSE(result_.has_value());
    // After all that the window still signs in.
    signIn(*login, QStringLiteral("alice"), QStringLiteral("Secret123"));
    ASSERT_TRUE(until([&] { return result_.has_value(); })) << promptText(*login).toStdString();
    EXPECT_EQ(*result_, QDialog::Accepted);
}

// The customer ID has no length limit of its own: a long one goes to the
// directory as typed, the label shows its first 12 characters, and an
// unknown one is answered with the directory's text.
TEST_F(LoginBadInputTest, LongCustomerIdsGoToTheDirectoryAsTyped)
{
    for (const int length : {64, 65, 300}) {
        SCOPED_TRACE(length);
        const std::string customer(static_cast<size_t>(length), 'c');
        auto login = openWindow();
        ASSERT_TRUE(orchsim_->clearJournal());
        pressContinue(*login, QString::fromStdString(customer));
        ASSERT_TRUE(until([&] { return endedWithText(*login, kBoxCustomer); }))
            << "no text for an unknown customer; prompt: " << promptText(*login).toStdString();
        EXPECT_EQ(login->presenter().view(), kViewCustomer);
        EXPECT_EQ(login->presenter().look().customerLabel, customer.substr(0, 12));
        const auto lookups = orchsim_->requestsTo(kDirectory);
        ASSERT_FALSE(lookups.empty());
        EXPECT_NE(lookups[0].body.find("customerId=" + customer + "&"), std::string::npos) << lookups[0].body;
        EXPECT_FALSE(result_.has_value());
    }
}

TEST_F(LoginBadInputTest, NonAsciiUserNameAndPasswordReachTheServerIntact)
{
    const QString customer = QStringLiteral("演示客户-Größe-Ärztekammer");
    const QString user = QStringLiteral("张伟-José Ñúñez");
    const QString password = QStringLiteral("Pässwort-密码/\"\\1");
    ASSERT_TRUE(orchsim_->patchScenario(nlohmann::json{
        {"customers",
         {{customer.toStdString(),
           {{"id", 10002},
            {"accounts",
             {{user.toStdString(), {{"password", password.toStdString()}, {"secondFactor", "none"}}}}}}}}}}
                                            .dump()))
        << orchsim_->lastError();
    auto login = openWindow();
    continueWith(*login, customer);
    EXPECT_EQ(login->presenter().look().customerLabel, customer.left(12).toStdString());

    // One letter off (no accent) is another account: the server's text.
    signIn(*login, QStringLiteral("张伟-Jose Ñúñez"), password);
    ASSERT_TRUE(until([&] { return endedWithText(*login, kBoxPassword); })) << promptText(*login).toStdString();
    EXPECT_TRUE(promptText(*login).contains(kWrongCredentials)) << promptText(*login).toStdString();
    EXPECT_FALSE(result_.has_value());

    signIn(*login, user, password);
    ASSERT_TRUE(until([&] { return result_.has_value(); })) << promptText(*login).toStdString();
    EXPECT_EQ(*result_, QDialog::Accepted);
    EXPECT_EQ(settings().readProtectedString("Username"), user.toStdString());
    EXPECT_EQ(settings().readProtectedString("Password"), std::string(static_cast<size_t>(password.size()), '*'));
    EXPECT_EQ(settings().readBinaryText("CustomerIdStr"), customer.toStdString());
    EXPECT_EQ(settings().readProtectedString("CustomerId"), "10002");

    // The next start shows them as they were typed.
    auto again = openWindow();
    EXPECT_EQ(again->presenter().view(), kViewPassword);
    EXPECT_EQ(again->box(kBoxCustomer)->text(), customer);
    EXPECT_EQ(again->box(kBoxUser)->text(), user);
}

// Text pasted with line breaks: the boxes keep what was pasted, blanks and
// line breaks around it are trimmed, and a line break inside is a control
// character the login drops before it sends (the password view goes on).
TEST_F(LoginBadInputTest, PastedLineBreaks)
{
    const auto paste = [](CImageEdit* box, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        box->setFocus();
        box->selectAll();
        box->paste();
        return box->text() == text;
    };
    auto login = openWindow();
    ASSERT_TRUE(paste(login->box(kBoxCustomer), QStringLiteral("demo\r\n")));
    CImageButton* next = login->commandButton(CLoginDlg::kCmdContinue);
    ASSERT_TRUE(until([&] { return pressable(next); }));
    next->click();
    ASSERT_TRUE(until([&] { return login->box(kBoxUser)->isVisible() && login->box(kBoxUser)->isEnabled(); }))
        << promptText(*login).toStdString();
    EXPECT_EQ(login->presenter().look().customerLabel, "demo");

    struct Case {
        const char* what;
        QString user;
        QString password;
        bool accepted;
        const char* storedUser;  // the user name as typed, trimmed
        size_t storedStars;
    };
    const Case cases[] = {
        {"a line break inside the password is dropped", QStringLiteral("alice"), QStringLiteral("Secret\n123"), true,
         "alice", 10},
        {"a line break inside the user name is dropped", QStringLiteral("ali\r\nce"), QStringLiteral("Secret123"),
         true, "ali\r\nce", 9},
        {"a second line is not a password of its own", QStringLiteral("alice"), QStringLiteral("Secret123\nmore"),
         false, "", 0},
        {"lines around are trimmed", QStringLiteral("\nalice\n"), QStringLiteral("Secret123\r\n"), true, "alice",
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        login->topPrompt().close();
        EXPECT_TRUE(paste(login->box(kBoxUser), c.user)) << login->box(kBoxUser)->text().toStdString();
        EXPECT_TRUE(paste(login->box(kBoxPassword), c.password));
        pressLogin(*login);
        ASSERT_TRUE(until([&] { return result_.has_value() || endedWithText(*login, kBoxPassword); }))
            << promptText(*login).toStdString();
        if (!c.accepted) {
            EXPECT_TRUE(promptText(*login).contains(kWrongCredentials)) << promptText(*login).toStdString();
            EXPECT_FALSE(result_.has_value());
            continue;
        }
        ASSERT_TRUE(result_.has_value()) << promptText(*login).toStdString();
        EXPECT_EQ(*result_, QDialog::Accepted);
        EXPECT_EQ(settings().readBinaryText("CustomerIdStr"), "demo");
        EXPECT_EQ(settings().readProtectedString("Username"), c.storedUser);
        EXPECT_EQ(settings().readProtectedString("Password"), std::string(c.storedStars, '*'));
        login = openWindow();  // the next start, at the password view
        ASSERT_TRUE(until([&] { return login->box(kBoxUser)->isVisible(); }));
    }
}

// A slow server: the 30-second timer's text shows while the login goes on;
// the answer that comes at last, good or bad, ends the wait (and its text
// replaces the warning).
TEST_F(LoginBadInputTest, SlowServerShowsTheLongWaitTextAndTheLoginGoesOn)
{
    struct Case {
        const char* what;
        const char* after;  // what the held reply is, in fault members; empty: the real reply
        std::string text;   // empty: the window ends with OK
    };
    const Case cases[] = {
        {"answers at last", "", ""},
        {"then drops the connection", R"(,"close":true)", shownWithCode(410, 12152)},
        {"then answers 500 in HTML", R"(,"status":500,"body":"<html>late</html>","contentType":"text/html")",
         shownWithCode(410, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(orchsim_->clearFaults());
        auto login = openWindow();
        if (login->presenter().view() != kViewPassword)
            continueWith(*login, QStringLiteral("demo"));
        ASSERT_TRUE(orchsim_->addFault(
            std::string(R"({"method":"POST","path":"/api/mobile/v2/auth","times":1,"delayMs":60000)") + c.after + "}"));
        signIn(*login, QStringLiteral("alice"), QStringLiteral("Secret123"));
        ASSERT_TRUE(test::eventually([&] { return orchsim_->faultUses(0) == 1; })) << "the login request never came";
        EXPECT_TRUE(slowTimerRunning(*login)) << "no 30-second timer while the login runs";

        login->presenter().onTimer(kTimerLoginSlow);  // the timer's expiry, without the 30 s
        EXPECT_EQ(promptText(*login).toStdString(), shown(1255));
        EXPECT_EQ(promptKind(*login), kPromptWarning);
        EXPECT_TRUE(login->presenter().loginRunning());
        EXPECT_FALSE(login->box(kBoxPassword)->isEnabled()) << "input came back while the login runs";
        EXPECT_FALSE(result_.has_value());

        ASSERT_TRUE(orchsim_->clearFaults());  // the held request goes on now
        if (c.text.empty()) {
            ASSERT_TRUE(until([&] { return result_.has_value(); })) << promptText(*login).toStdString();
            EXPECT_EQ(*result_, QDialog::Accepted);
        } else {
            ASSERT_TRUE(until([&] { return endedWithText(*login, kBoxPassword); }))
                << promptText(*login).toStdString();
            EXPECT_EQ(promptText(*login).toStdString(), c.text);
            EXPECT_EQ(promptKind(*login), kPromptError);
            EXPECT_FALSE(result_.has_value());
        }
        EXPECT_FALSE(slowTimerRunning(*login));
    }
}

// Login pressed again (button, Enter, the command) while a login runs and
// Continue pressed again while a lookup runs start nothing more.
TEST_F(LoginBadInputTest, SecondPressWhileALoginRunsStartsNothing)
{
    auto login = openWindow();
    ASSERT_TRUE(orchsim_->addFault(R"({"method":"POST","path":"/api/mobile/v1/orchinfo","times":1,"delayMs":60000})"));
    pressContinue(*login, QStringLiteral("demo"));
    ASSERT_TRUE(test::eventually([&] { return orchsim_->faultUses(0) == 1; })) << "no directory lookup";
    login->commandButton(CLoginDlg::kCmdContinue)->click();
    login->runCommand(CLoginDlg::kCmdContinue);
    ASSERT_TRUE(orchsim_->clearFaults());
    ASSERT_TRUE(until([&] { return login->box(kBoxUser)->isVisible() && login->box(kBoxUser)->isEnabled(); }))
        << promptText(*login).toStdString();
    EXPECT_EQ(orchsim_->requestsTo(kDirectory).size(), 1u);

    ASSERT_TRUE(orchsim_->clearJournal());
    ASSERT_TRUE(orchsim_->addFault(R"({"method":"POST","path":"/api/mobile/v2/auth","times":1,"delayMs":60000})"));
    signIn(*login, QStringLiteral("alice"), QStringLiteral("Secret123"));
    ASSERT_TRUE(test::eventually([&] { return orchsim_->faultUses(0) == 1; })) << "the login request never came";
    login->commandButton(CLoginDlg::kCmdLogin)->click();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(login.get(), &enter);
    login->runCommand(CLoginDlg::kCmdLogin);
    QCoreApplication::processEvents();
    EXPECT_TRUE(login->presenter().loginRunning());

    ASSERT_TRUE(orchsim_->clearFaults());
    ASSERT_TRUE(until([&] { return result_.has_value(); })) << promptText(*login).toStdString();
    EXPECT_EQ(*result_, QDialog::Accepted);
    EXPECT_EQ(orchsim_->requestsTo(kLogin).size(), 1u) << "a second press started another login";
    EXPECT_EQ(orchsim_->requestsTo(kDirectory).size(), 1u);
}

struct StepFault {
    const char* what;
    const char* path;
    const char* fault;  // the fault's members besides method and path
    std::string text;   // what the window shows
};

std::string faultJson(const StepFault& c)
{
    return std::string(R"({"method":"POST","path":")") + c.path + R"(",)" + c.fault + "}";
}

// The directory lookup of a first sign-in fails: its text, the customer ID
// view ready again, nothing stored, and Continue works once the server does.
TEST_F(LoginBadInputTest, DirectoryLookupFailuresLeaveTheWindowUsable)
{
    const StepFault cases[] = {
        {"connection closed", kDirectory, R"("close":true)", shownWithCode(1315, 12152)},
        {"connection reset", kDirectory, R"("reset":true)", shown(1582)},
        {"reply cut short", kDirectory, R"("truncateAfter":5)", shownWithCode(1315, 12030)},
        {"200 without customer or address", kDirectory, R"("status":200,"body":"{\"code\":0,\"message\":\"OK\"}")",
         shown(1086)},
        {"200 that is not JSON", kDirectory, R"("status":200,"body":"<html>gateway</html>","contentType":"text/html")",
         shown(1086)},
    };
    for (const StepFault& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(orchsim_->clearFaults());
        ASSERT_TRUE(orchsim_->addFault(faultJson(c))) << orchsim_->lastError();
        auto login = openWindow();
        const std::string before = storedCredentials();
        pressContinue(*login, QStringLiteral("demo"));
        ASSERT_TRUE(until([&] { return endedWithText(*login, kBoxCustomer); }))
            << "no result; prompt: " << promptText(*login).toStdString();
        EXPECT_EQ(promptText(*login).toStdString(), c.text);
        EXPECT_EQ(login->presenter().view(), kViewCustomer);
        EXPECT_EQ(storedCredentials(), before) << "a failed lookup changed the store";

        ASSERT_TRUE(orchsim_->clearFaults());
        continueWith(*login, QStringLiteral("demo"));
        EXPECT_FALSE(result_.has_value());
        // The next row starts at the customer ID again.
        settings().writeProtectedString("CustomerId", "");
        settings().writeBinaryText("CustomerIdStr", "");
        settings().writeProtectedString("AuthUrl", "");
    }
}

// After a good sign-in that remembered the password, a later login fails
// at one of its steps: the text, the password view ready again, the stored
// credentials as they were, and a second try that signs in.
TEST_F(LoginBadInputTest, FailedStepsKeepTheStoredCredentials)
{
    const StepFault cases[] = {
        {"lookup: 200 without customer or address", kDirectory,
         R"("status":200,"body":"{\"code\":0,\"message\":\"OK\"}")", shown(1086)},
        {"lookup: 200 that is not JSON", kDirectory, R"("status":200,"body":"not json at all")", shown(1086)},
        {"configuration: connection closed", kAuthConfig, R"("close":true)", shownWithCode(410, 12152)},
        {"configuration: connection reset", kAuthConfig, R"("reset":true)", shown(1434)},
        {"configuration: reply cut short", kAuthConfig, R"("truncateAfter":10)", shownWithCode(410, 12030)},
        {"configuration: 500 in HTML", kAuthConfig,
         R"("status":500,"body":"<html>oops</html>","contentType":"text/html")", shownWithCode(410, 500)},
        {"public key: connection closed", kPublicKey, R"("close":true)", shownWithCode(410, 12152)},
        {"public key: connection reset", kPublicKey, R"("reset":true)", shown(1434)},
        {"public key: 500 in HTML", kPublicKey, R"("status":500,"body":"<html>oops</html>","contentType":"text/html")",
         shownWithCode(410, 500)},
        {"login: connection closed", kLogin, R"("close":true)", shownWithCode(410, 12152)},
        {"login: connection reset", kLogin, R"("reset":true)", shown(1434)},
        {"login: reply cut short", kLogin, R"("truncateAfter":10)", shownWithCode(410, 12030)},
        {"login: 200 that is not JSON", kLogin, R"("status":200,"body":"<<<>>>","contentType":"text/html")",
         shown(208)},
        {"login: 200 without token or second factor", kLogin,
         R"("status":200,"body":"{\"code\":0,\"message\":\"OK\"}")", shown(208)},
        {"login: 500 in HTML", kLogin, R"("status":500,"body":"<html>oops</html>","contentType":"text/html")",
         shownWithCode(410, 500)},
    };
    rememberedSignIn();
    for (const StepFault& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(orchsim_->clearFaults());
        ASSERT_TRUE(orchsim_->addFault(faultJson(c))) << orchsim_->lastError();
        ASSERT_TRUE(orchsim_->clearJournal());
        auto login = openWindow();
        const std::string before = storedCredentials();
        ASSERT_EQ(login->presenter().view(), kViewPassword);
        pressLogin(*login);  // the remembered account
        ASSERT_TRUE(until([&] { return endedWithText(*login, kBoxPassword); }))
            << "no result; prompt: " << promptText(*login).toStdString();
        EXPECT_EQ(promptText(*login).toStdString(), c.text);
        EXPECT_FALSE(result_.has_value());
        EXPECT_FALSE(slowTimerRunning(*login));
        EXPECT_EQ(login->presenter().view(), kViewPassword);
        EXPECT_EQ(storedCredentials(), before) << "a failed login changed the store";
        EXPECT_FALSE(orchsim_->requestsTo(c.path).empty()) << "the faulted step was never reached";

        ASSERT_TRUE(orchsim_->clearFaults());
        pressLogin(*login);
        ASSERT_TRUE(until([&] { return result_.has_value(); })) << "second try: " << promptText(*login).toStdString();
        EXPECT_EQ(*result_, QDialog::Accepted);
    }
}

// The side requests of a login (privacy version, upgrade check, notice,
// error texts) dropped or answered with garbage: the login goes on, except
// for an upgrade check that fails, which ends the attempt with its failure.
TEST_F(LoginBadInputTest, FailedSideRequestsDoNotStopTheLogin)
{
    struct Case {
        const char* what;
        const char* method;
        const char* path;
        const char* fault;
        std::string text;  // empty: the login goes on to OK
    };
    // The error texts first: once fetched they are kept in the store.
    const Case cases[] = {
        {"error texts closed", "POST", "/s/mobile/error/resource/url", R"("close":true)", ""},
        {"error texts cut short", "POST", "/s/mobile/error/resource/url", R"("truncateAfter":3)", ""},
        {"privacy version closed", "GET", "/static/version/privacyversion.json", R"("close":true)", ""},
        {"privacy version not JSON", "GET", "/static/version/privacyversion.json",
         R"("status":200,"body":"<html>x</html>","contentType":"text/html")", ""},
        {"upgrade check closed", "POST", "/s/mobile/v1/upgrade", R"("close":true)", shownWithCode(410, 12152)},
        {"upgrade check 500 in HTML", "POST", "/s/mobile/v1/upgrade",
         R"("status":500,"body":"<html>x</html>","contentType":"text/html")", shownWithCode(410, 500)},
        {"upgrade check not JSON", "POST", "/s/mobile/v1/upgrade", R"("status":200,"body":"{{{")", ""},
        {"notice closed", "POST", "/api/mobile/v2/upgradeNotice", R"("close":true)", ""},
        {"notice not JSON", "POST", "/api/mobile/v2/upgradeNotice", R"("status":200,"body":"[1,2")", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(orchsim_->clearFaults());
        ASSERT_TRUE(orchsim_->addFault(std::string(R"({"method":")") + c.method + R"(","path":")" + c.path +
                                       R"(",)" + c.fault + "}"))
            << orchsim_->lastError();
        ASSERT_TRUE(orchsim_->clearJournal());
        ServerResult::ResetErrorTextsForTests();
        auto login = openWindow();
        if (login->presenter().view() != kViewPassword)
            continueWith(*login, QStringLiteral("demo"));
        signIn(*login, QStringLiteral("alice"), QStringLiteral("Secret123"));
        if (!c.text.empty()) {
            ASSERT_TRUE(until([&] { return endedWithText(*login, kBoxPassword); })) << promptText(*login).toStdString();
            EXPECT_EQ(promptText(*login).toStdString(), c.text);
            EXPECT_FALSE(result_.has_value());
            EXPECT_TRUE(orchsim_->requestsTo(kLogin).empty());
            ASSERT_TRUE(orchsim_->clearFaults());
            pressLogin(*login);
        }
        ASSERT_TRUE(until([&] { return result_.has_value(); })) << promptText(*login).toStdString();
        EXPECT_EQ(*result_, QDialog::Accepted);
        EXPECT_FALSE(orchsim_->requestsUnder(c.path).empty()) << "the side request was never made";
    }
}

// The automatic login of a start meets a server that drops the login: the
// text, the password view ready for a press of Login, the store untouched.
TEST_F(LoginBadInputTest, AutomaticLoginThatFailsLeavesTheWindowUsable)
{
    {
        auto login = openWindow();
        continueWith(*login, QStringLiteral("demo"));
        login->tick(kTickAutoLogin)->click();  // ticks remember password too
        signIn(*login, QStringLiteral("alice"), QStringLiteral("Secret123"));
        ASSERT_TRUE(until([&] { return result_.has_value(); })) << promptText(*login).toStdString();
        ASSERT_EQ(*result_, QDialog::Accepted);
    }
    ASSERT_TRUE(orchsim_->addFault(R"({"method":"POST","path":"/api/mobile/v2/auth","close":true})"));
    ASSERT_TRUE(orchsim_->clearJournal());
    const std::string before = storedCredentials();
    auto login = openWindow();
    ASSERT_TRUE(login->presenter().autoLoginApplies());
    ASSERT_TRUE(until([&] { return endedWithText(*login, kBoxPassword); })) << promptText(*login).toStdString();
    EXPECT_EQ(promptText(*login).toStdString(), shownWithCode(410, 12152));
    EXPECT_FALSE(orchsim_->requestsTo(kLogin).empty());
    EXPECT_EQ(login->presenter().view(), kViewPassword);
    EXPECT_TRUE(login->box(kBoxUser)->isEnabled());
    EXPECT_EQ(storedCredentials(), before);
    EXPECT_FALSE(result_.has_value());

    ASSERT_TRUE(orchsim_->clearFaults());
    pressLogin(*login);
    ASSERT_TRUE(until([&] { return result_.has_value(); })) << promptText(*login).toStdString();
    EXPECT_EQ(*result_, QDialog::Accepted);
}

// A configuration reply that is not JSON means "no sign-in method offered"
// (authentication mode 3): the window goes back to the customer ID and
// forgets the password and token, but keeps the user name and customer.
TEST_F(LoginBadInputTest, UnreadableConfigurationIsNoMethodOffered)
{
    rememberedSignIn();
    const std::string user = settings().readProtectedString("Username");
    const std::string customer = settings().readProtectedString("CustomerId");
    ASSERT_TRUE(orchsim_->addFault(R"({"method":"POST","path":"/api/mobile/auth/config","times":-1,
        "status":200,"body":"<html>portal</html>","contentType":"text/html"})"));
    auto login = openWindow();
    pressLogin(*login);
    ASSERT_TRUE(until([&] { return endedWithText(*login, kBoxCustomer); })) << promptText(*login).toStdString();
    EXPECT_EQ(promptText(*login).toStdString(), shown(1588));
    EXPECT_EQ(login->presenter().view(), kViewCustomer);
    EXPECT_EQ(settings().readProtectedString("Password"), "");
    EXPECT_EQ(settings().readProtectedString("AuthToken"), "");
    EXPECT_EQ(settings().readProtectedString("Username"), user);
    EXPECT_EQ(settings().readProtectedString("CustomerId"), customer);

    ASSERT_TRUE(orchsim_->clearFaults());
    continueWith(*login, QStringLiteral("demo"));
    signIn(*login, QStringLiteral("alice"), QStringLiteral("Secret123"));
    ASSERT_TRUE(until([&] { return result_.has_value(); })) << promptText(*login).toStdString();
    EXPECT_EQ(*result_, QDialog::Accepted);
}

}  // namespace login_bad_input
