// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's animation setting: GNOME's through a stand-in settings portal on a private session
// bus, which answers as the row says and sends SettingChanged when told; KDE's through kdeglobals
// files in folders of the test's own, changed as KDE changes them.

#include <cctype>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "PrivateBus.h"
#include "TAnimationSetting.h"

namespace {

// Runs a TAnimationSetting against both of its sources and checks Animated() and the
// AnimatedChanged signals. TSettingsPortal plays the portal on a private bus over a connection of
// its own, while the setting listens on the one named "player"; TConfigFolders holds the
// kdeglobals files. The fixture's Start makes the setting and a spy on its signal, NextChange
// takes changes off that spy one by one, and Settle lets answers come in before a test checks that
// nothing more has happened.
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");

// A row's name as the test's: letters and digits, the rest "_".
const auto RowName = [](const auto& row) {
    // Names must still differ after this, or GoogleTest refuses them: "home 0.5" becomes home_0_5,
    // and so would "home 0 5".
    std::string name = row.param.Name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
};

// How the stand-in portal answers a read of the key.
enum TPortal {
    ptReadOne,    // version 2: ReadOne and Read
    ptReadOnly,   // before version 2: Read only, the value in a variant in a variant
    ptNotFound,   // no such key
    ptLate,       // holds each read back until told
    ptSilent,     // never answers
};

// Receives whole messages sent to the portal's path, so it can refuse a method, hold a call back
// or leave it unanswered. With an empty service name it is an ordinary client that can still send
// the signal.
class TSettingsPortal : public QDBusVirtualObject {
public:
    TSettingsPortal(const QString& address, TPortal kind, QVariant value, const QString& connection = QStringLiteral("portal"),
                    const QString& name = kPortal)
        : FBus(QDBusConnection::connectToBus(address, connection)), FConnection(connection), FKind(kind),
          FValue(std::move(value))
    {
        // The object is in place before the name is taken, so whoever asks as soon as the name
        // appears finds it there.
        FBus.registerVirtualObject(kPortalPath, this);
        Owned = name.isEmpty() || FBus.registerService(name);
    }
    // FBus still refers to the connection here, so it closes when that member goes, right after
    // this body. The bus then releases the portal's name, and that is the departure the setting
    // has to notice.
    ~TSettingsPortal() override
    {
        FBus.unregisterObject(kPortalPath);
        QDBusConnection::disconnectFromBus(FConnection);
    }

    QString introspect(const QString&) const override { return {}; }
    // False leaves the message to Qt as not handled. True means it is dealt with, even where no
    // reply went out and the caller goes on waiting.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != kSettings)
            return false;
        // Noted before the answer is chosen, so refused and unanswered calls count as well.
        Reads << message.member();
        const bool readOne = message.member() == QLatin1String("ReadOne");
        if (readOne && FKind == ptReadOnly) {
            bus.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method")));
        } else if (message.arguments().value(0) != kGroup || message.arguments().value(1) != kKey ||
                   FKind == ptNotFound) {
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                              QStringLiteral("Requested setting not found")));
        } else if (FKind == ptLate) {
            FLate.push_back(message);
        } else if (FKind != ptSilent) {
            bus.send(Answer(message, readOne));
        }
        return true;
    }

    void AnswerLate()
    {
        for (const QDBusMessage& message : FLate)
            FBus.send(Answer(message, message.member() == QLatin1String("ReadOne")));
        FLate.clear();
    }
    // Sends the signal only. FValue stays as it was, so a read answered later still gives the
    // value the portal was made with, which is what makes a late answer out of date.
    void Change(const QString& group, const QString& key, const QVariant& value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kSettings, QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        FBus.send(signal);
    }
    void Change(bool animated) { Change(kGroup, kKey, animated); }

    bool Owned = false;
    QStringList Reads;

private:
    // For false, ReadOne replies with a variant holding false, and Read with a variant holding a
    // variant holding false.
    QDBusMessage Answer(const QDBusMessage& message, bool readOne) const
    {
        const QVariant value = QVariant::fromValue(QDBusVariant(FValue));
        return message.createReply(readOne ? value : QVariant::fromValue(QDBusVariant(value)));
    }

    QDBusConnection FBus;
    QString FConnection;
    TPortal FKind;
    QVariant FValue;
    std::vector<QDBusMessage> FLate;
};

// A user's config folder and a system's, as XDG_CONFIG_HOME and XDG_CONFIG_DIRS would name them.
class TConfigFolders {
public:
    QString Home() const { return FHome.path(); }
    QString System() const { return FSystem.path(); }
    QStringList Both() const { return {Home(), System()}; }

    // As an editor writes: in place.
    static void Write(const QString& folder, const QByteArray& text)
    {
        QFile file(folder + QStringLiteral("/kdeglobals"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // As KConfig saves: a new file renamed over the old one.
    static void Save(const QString& folder, const QByteArray& text)
    {
        QSaveFile file(folder + QStringLiteral("/kdeglobals"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        ASSERT_TRUE(file.commit());
    }

private:
    QTemporaryDir FHome;
    QTemporaryDir FSystem;
};

// Ends inside the [KDE] group with a newline, so a row can append another line to the same group.
// The other group and key are there to be passed over.
QByteArray Kde(const char* factor)
{
    return QByteArray("[General]\nColorScheme=Breeze\n\n[KDE]\nSingleClick=false\nAnimationDurationFactor=") + factor +
           "\n";
}

class AnimationSetting : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(FBus.Address().isEmpty()) << "dbus-daemon did not start"; }
    void TearDown() override
    {
        // The setting goes before its connection. connectToBus hands back an existing connection
        // of the same name, so without the disconnect the next test would talk to this test's bus.
        FSetting.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("player"));
    }

    TSettingsPortal& Serve(TPortal kind, QVariant value)
    {
        FPortal = std::make_unique<TSettingsPortal>(FBus.Address(), kind, std::move(value));
        EXPECT_TRUE(FPortal->Owned);
        return *FPortal;
    }
    TAnimationSetting& Start(QStringList folders = {}, int timeoutMs = 5000)
    {
        FSetting = std::make_unique<TAnimationSetting>(QDBusConnection::connectToBus(FBus.Address(), QStringLiteral("player")),
                                                      std::move(folders), timeoutMs);
        // The spy comes after the constructor, so what the setting learns while being made shows
        // in Animated() but not in FChanges.
        FChanges = std::make_unique<QSignalSpy>(FSetting.get(), &TAnimationSetting::AnimatedChanged);
        return *FSetting;
    }
    // The player's read has had its answer, or its time.
    void Settle()
    {
        QDBusConnection player(QStringLiteral("player"));
        // The bus itself answers the ping, so what it had already queued for this connection
        // arrives before the reply. The portal's answer takes its own way, hence the 50 ms more.
        QDBusPendingCallWatcher ping(player.asyncCall(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
            QStringLiteral("Ping"))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ping.isFinished(); }, 5000));
        QTest::qWait(50);
    }
    // Waits for the next AnimatedChanged; its value.
    std::optional<bool> NextChange()
    {
        // A change may have come in during an earlier wait, and wait() sees only new ones. On a
        // timeout, nullopt equals neither true nor false, so the caller's comparison fails. Taking
        // the entry out lets a later isEmpty() mean that no further change came.
        if (FChanges->isEmpty() && !FChanges->wait(5000))
            return std::nullopt;
        return FChanges->takeFirst().at(0).toBool();
    }

    TPrivateBus FBus;
    std::unique_ptr<TSettingsPortal> FPortal;
    std::unique_ptr<TAnimationSetting> FSetting;
    std::unique_ptr<QSignalSpy> FChanges;
};

struct TReadRow {
    const char* Name;
    TPortal Kind;
    QVariant Value;
    bool Animated;
    QStringList Reads;
};

// Without it GoogleTest would print the row's bytes. It is found through the argument's type, so
// it has to stay in the row's namespace.
void PrintTo(const TReadRow& row, std::ostream* out)
{
    *out << row.Name;
}

class AnimationSettingRead : public AnimationSetting, public ::testing::WithParamInterface<TReadRow> {};

TEST_P(AnimationSettingRead, ThePortalsWordDecides)
{
    const TReadRow& row = GetParam();
    Serve(row.Kind, row.Value);
    Start();
    // The setting starts out as true, so a row ending in true must give no signal, and one ending
    // in false exactly one, taken here.
    if (!row.Animated) {
        EXPECT_EQ(NextChange(), false) << row.Name;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return FPortal->Reads.size() >= row.Reads.size(); }, 5000)) << row.Name;
    Settle();
    EXPECT_EQ(FSetting->Animated(), row.Animated) << row.Name;
    EXPECT_EQ(FPortal->Reads, row.Reads) << row.Name;
    EXPECT_TRUE(FChanges->isEmpty()) << row.Name;
}

// Only a refused method leads on to Read; a key not found ends the asking with animations on. The
// string "false" is no boolean and leaves them on too.
INSTANTIATE_TEST_SUITE_P(
    Rows, AnimationSettingRead,
    ::testing::Values(
        TReadRow{"ReadOne says false", ptReadOne, false, false, {QStringLiteral("ReadOne")}},
        TReadRow{"ReadOne says true", ptReadOne, true, true, {QStringLiteral("ReadOne")}},
        TReadRow{"an old portal's Read says false", ptReadOnly, false, false,
                 {QStringLiteral("ReadOne"), QStringLiteral("Read")}},
        TReadRow{"an old portal's Read says true", ptReadOnly, true, true,
                 {QStringLiteral("ReadOne"), QStringLiteral("Read")}},
        TReadRow{"no such key", ptNotFound, false, true, {QStringLiteral("ReadOne")}},
        TReadRow{"not a boolean", ptReadOne, QStringLiteral("false"), true, {QStringLiteral("ReadOne")}}),
    RowName);

TEST_F(AnimationSetting, NoPortalMeansAnimationsOnAndNoneIsStarted)
{
    Start();
    Settle();
    EXPECT_TRUE(FSetting->Animated());
    EXPECT_FALSE(FBus.PortalStarted()) << "only a running portal is asked";
}

TEST_F(AnimationSetting, ASilentPortalHoldsNothingUp)
{
    Serve(ptSilent, false);
    QElapsedTimer clock;
    clock.start();
    Start({}, 300);
    // The limit lies below the 300 ms timeout, so a constructor that waited for the silent portal
    // would exceed it. The 500 ms further down run past the timeout, which must bring no change
    // either.
    EXPECT_LT(clock.elapsed(), 200) << "the read does not wait for its answer";
    EXPECT_TRUE(FSetting->Animated());
    QTest::qWait(500);
    EXPECT_TRUE(FSetting->Animated());
    EXPECT_TRUE(FChanges->isEmpty());
}

TEST_F(AnimationSetting, SettingChangedIsFollowedForTheKeyAndFromThePortalOnly)
{
    TSettingsPortal& portal = Serve(ptReadOne, false);
    Start();
    ASSERT_EQ(NextChange(), false);
    portal.Change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1u);
    portal.Change(kGroup, QStringLiteral("enable-hot-corners"), true);
    // The same signal from someone who is not the portal.
    TSettingsPortal stranger(FBus.Address(), ptReadOne, true, QStringLiteral("stranger"), QString());
    stranger.Change(true);
    Settle();
    EXPECT_FALSE(FSetting->Animated());
    EXPECT_TRUE(FChanges->isEmpty());
    portal.Change(true);
    EXPECT_EQ(NextChange(), true);
    portal.Change(true);
    portal.Change(false);
    EXPECT_EQ(NextChange(), false) << "a repeated value is no change";
    Settle();
    EXPECT_TRUE(FChanges->isEmpty());
}

TEST_F(AnimationSetting, AnAnswerOvertakenByAChangeIsStale)
{
    TSettingsPortal& portal = Serve(ptLate, false);
    Start();
    // The read must be under way before the signals go out, or they could not overtake it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !portal.Reads.isEmpty(); }, 5000));
    portal.Change(false);
    EXPECT_EQ(NextChange(), false);
    portal.Change(true);
    EXPECT_EQ(NextChange(), true);
    portal.AnswerLate();  // false, as it stood when asked
    Settle();
    EXPECT_TRUE(FSetting->Animated());
    EXPECT_TRUE(FChanges->isEmpty());
}

TEST_F(AnimationSetting, APortalThatComesLaterIsAskedAndOneThatLeavesTakesItsSayWithIt)
{
    Start();
    Settle();
    ASSERT_TRUE(FSetting->Animated());
    Serve(ptReadOne, false);
    EXPECT_EQ(NextChange(), false);
    FPortal.reset();
    EXPECT_EQ(NextChange(), true);
}

struct TKdeRow {
    const char* Name;
    QByteArray Home, System;  // kdeglobals in each; empty: no file
    bool Animated;
};

void PrintTo(const TKdeRow& row, std::ostream* out)
{
    *out << row.Name;
}

class AnimationSettingKde : public AnimationSetting, public ::testing::WithParamInterface<TKdeRow> {};

TEST_P(AnimationSettingKde, TheFirstFileThatSetsTheFactorDecides)
{
    const TKdeRow& row = GetParam();
    TConfigFolders folders;
    if (!row.Home.isEmpty())
        TConfigFolders::Write(folders.Home(), row.Home);
    if (!row.System.isEmpty())
        TConfigFolders::Write(folders.System(), row.System);
    // The files are written first, as the setting reads them while being made: Animated() is asked
    // with no event loop in between. No connection was made under this name, so no portal has a
    // say. FChanges stays null here, so NextChange cannot be used.
    FSetting = std::make_unique<TAnimationSetting>(QDBusConnection(QStringLiteral("no bus")), folders.Both());
    EXPECT_EQ(FSetting->Animated(), row.Animated) << row.Name;
}

// The first file holding the key decides even if its value is no number: "none" at home gives true
// in spite of the system's 0. A home file without the key passes the question on.
INSTANTIATE_TEST_SUITE_P(
    Rows, AnimationSettingKde,
    ::testing::Values(TKdeRow{"home 0", Kde("0"), {}, false},
                      TKdeRow{"home 0.5", Kde("0.5"), {}, true},
                      TKdeRow{"home 0 spaced", "[KDE]\nAnimationDurationFactor = 0\n", {}, false},
                      TKdeRow{"system 0", {}, Kde("0"), false},
                      TKdeRow{"home 1 over system 0", Kde("1"), Kde("0"), true},
                      TKdeRow{"home without the key, system 0", "[KDE]\nSingleClick=true\n", Kde("0"), false},
                      TKdeRow{"the last line in a file wins", Kde("0") + "AnimationDurationFactor=1\n", {}, true},
                      TKdeRow{"another group's key", "[General]\nAnimationDurationFactor=0\n[KDE]\n", {}, true},
                      TKdeRow{"a locked group and key", "[KDE][$i]\nAnimationDurationFactor[$i]=0\n", {}, false},
                      TKdeRow{"not a number", Kde("none"), Kde("0"), true},
                      TKdeRow{"no file", {}, {}, true}),
    RowName);

TEST_F(AnimationSetting, KdeGlobalsIsFollowedHoweverItIsWritten)
{
    TConfigFolders folders;
    Start(folders.Both());
    ASSERT_TRUE(FSetting->Animated());
    // Each step from here turns the value round, since a rewrite with the same outcome would give
    // no signal to wait for.
    TConfigFolders::Save(folders.System(), Kde("0"));
    EXPECT_EQ(NextChange(), false) << "a file that appears";
    TConfigFolders::Save(folders.Home(), Kde("1"));
    EXPECT_EQ(NextChange(), true) << "the user's, over the system's";
    TConfigFolders::Save(folders.Home(), Kde("0"));
    EXPECT_EQ(NextChange(), false) << "saved again, by renaming";
    TConfigFolders::Write(folders.Home(), Kde("0.25"));
    EXPECT_EQ(NextChange(), true) << "written in place";
    TConfigFolders::Write(folders.Home(), Kde("0"));
    EXPECT_EQ(NextChange(), false) << "and again";
    // Removing the user's file alone changes nothing, as the system's 0 then decides; the value
    // returns to true only with both gone.
    ASSERT_TRUE(QFile::remove(folders.Home() + QStringLiteral("/kdeglobals")));
    ASSERT_TRUE(QFile::remove(folders.System() + QStringLiteral("/kdeglobals")));
    EXPECT_EQ(NextChange(), true) << "gone";
}

TEST_F(AnimationSetting, AConfigFolderMadeLaterIsFollowed)
{
    TConfigFolders folders;
    const QString home = folders.Home() + QStringLiteral("/not/made");
    Start({home});
    ASSERT_TRUE(FSetting->Animated());
    ASSERT_TRUE(QDir().mkpath(home));
    // Saved before the event loop runs again, so the file may already be there when the setting
    // first learns of the folder.
    TConfigFolders::Save(home, Kde("0"));
    EXPECT_EQ(NextChange(), false);
}

TEST_F(AnimationSetting, EitherDesktopSayingNoIsANo)
{
    TConfigFolders folders;
    TConfigFolders::Write(folders.Home(), Kde("0"));
    TSettingsPortal& portal = Serve(ptReadOne, true);
    Start(folders.Both());
    Settle();
    EXPECT_FALSE(FSetting->Animated()) << "KDE's factor 0, GNOME's true";
    portal.Change(false);
    TConfigFolders::Write(folders.Home(), Kde("1"));
    Settle();
    // Settle waits on the bus only; a changed file needs time of its own to be noticed.
    QTest::qWait(200);
    EXPECT_FALSE(FSetting->Animated()) << "GNOME's false, KDE's factor 1";
    portal.Change(true);
    EXPECT_EQ(NextChange(), true);
}

} // namespace
