// SPDX-License-Identifier: GPL-3.0-or-later
// Holding off suspend while playing, against stand-ins for the portal, GNOME's session manager and
// the power manager on a private session bus: each stand-in is its own connection owning its own
// name, answers as the row says and records every call it gets.

#include <memory>
#include <ostream>
#include <vector>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include "PrivateBus.h"
#include "TSuspendInhibitor.h"

// Failures name the texts, not their bytes.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kGnome = QStringLiteral("org.gnome.SessionManager");
const QString kPower = QStringLiteral("org.freedesktop.PowerManagement");
const QString kAppId = QStringLiteral("org.tunorra.Tunorra");
// The dash and the umlaut lie outside ASCII, so each comparison with this text also checks that it
// crosses the bus undamaged.
const QString kReason = QStringLiteral("Playing chapter 1 – Ähnlich.mp3");

enum TAnswer { anAbsent, anGrant, anRefuse, anLate, anSilent };

struct TCall {
    QString Interface;
    QString Member;
    QString Path;
    QVariantList Args; // a{sv} as a QVariantMap
};

class TStandIn : public QDBusVirtualObject {
public:
    TStandIn(const QString& address, const QString& service, TAnswer answer)
        : FBus(QDBusConnection::connectToBus(address, service)), FService(service), FAnswer(answer)
    {
        // Registered before the name is claimed, so no call addressed to the name can arrive while
        // there is nothing to handle it.
        FBus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath);
        Owned = FBus.registerService(service);
    }
    ~TStandIn() override
    {
        FBus.unregisterObject(QStringLiteral("/"));
        QDBusConnection::disconnectFromBus(FService);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        // Settle's round trips are answered here, ahead of the recording, so they never show up in
        // Calls or upset the exact counts.
        if (message.interface() == QLatin1String("org.tunorra.Test")) {
            bus.send(message.createReply());
            return true;
        }
        TCall call{message.interface(), message.member(), message.path(), {}};
        // Qt delivers a map as an undecoded QDBusArgument. It is unpacked here so that the tests
        // can look up options by key.
        for (const QVariant& arg : message.arguments())
            call.Args << (arg.userType() == qMetaTypeId<QDBusArgument>() ? QVariant(qdbus_cast<QVariantMap>(arg)) : arg);
        // Recorded before the answer is chosen, so refused, late and silent Inhibits count as
        // well.
        Calls.push_back(call);
        // Releases succeed with an empty reply whatever FAnswer says; the answer kind governs
        // Inhibit alone.
        if (message.member() != QLatin1String("Inhibit")) {
            bus.send(message.createReply());
            return true;
        }
        if (FAnswer == anRefuse)
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                              QStringLiteral("No such interface")));
        else if (FAnswer == anLate)
            FLate.push_back(message);
        else if (FAnswer == anGrant)
            bus.send(Grant(message));
        // True even when no reply was sent: on false QtDBus would answer with an error itself, and
        // a silent or late service would look like a refusing one.
        return true;
    }

    // Grants the Inhibits held back so far.
    void AnswerLate()
    {
        // A grant can make the player send another Inhibit. That one is held back in its turn and
        // needs a further AnswerLate.
        for (const QDBusMessage& message : FLate)
            FBus.send(Grant(message));
        FLate.clear();
    }
    int Count(const QString& member) const
    {
        int n = 0;
        for (const TCall& call : Calls)
            n += call.Member == member;
        return n;
    }
    // Null if there was no such call. The pointer goes into Calls, where the next recorded call
    // may move the elements, so copy the TCall before letting the event loop run.
    const TCall* Last(const QString& member) const
    {
        for (auto it = Calls.rbegin(); it != Calls.rend(); ++it)
            if (it->Member == member)
                return &*it;
        return nullptr;
    }
    // The request the portal makes for the token in the call's options, as xdg-desktop-portal names it.
    static QString RequestPath(const QDBusMessage& message)
    {
        // On a received message service() is the sender's unique name. Sender ":1.42" with token
        // "t1" gives ".../request/1_42/t1": the colon is dropped and the dot becomes an
        // underscore.
        const QString token = qdbus_cast<QVariantMap>(message.arguments().at(2)).value(QStringLiteral("handle_token")).toString();
        return QStringLiteral("/org/freedesktop/portal/desktop/request/")
            + message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_')) + QLatin1Char('/') + token;
    }
    const QString& Service() const { return FService; }
    // What the grants gave out: request paths, or cookies.
    std::vector<QVariant> Granted;
    // In order of arrival, without Settle's round trips.
    std::vector<TCall> Calls;
    // False when the name could not be claimed, for instance without a connection to the bus.
    bool Owned = false;

private:
    // Appends to Granted in the order of the grants, so Granted[n] belongs to the n-th grant,
    // counted from 0. Cookies run 7000, 7001 and so on, so releasing with the wrong one is
    // noticed.
    QDBusMessage Grant(const QDBusMessage& message)
    {
        QVariant given;
        if (FService == kPortal)
            given = QVariant::fromValue(QDBusObjectPath(RequestPath(message)));
        else
            given = uint(7000 + Granted.size());
        Granted.push_back(given);
        return message.createReply(given);
    }

    QDBusConnection FBus;
    QString FService;
    TAnswer FAnswer;
    std::vector<QDBusMessage> FLate;
};

class SuspendInhibitor : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(FBus.Address().isEmpty()) << "dbus-daemon did not start"; }
    void TearDown() override
    {
        // The inhibitor goes first, while its connection is still open. The connection name must
        // then be freed: connectToBus with a name in use returns the existing connection, which
        // would tie the next test to this test's daemon.
        FInhibitor.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("player"));
    }

    // The desktop's services, answering so: portal, GNOME, power manager.
    void Serve(TAnswer portal, TAnswer gnome, TAnswer power, int timeoutMs = 5000)
    {
        // This order fixes the indices 0, 1 and 2 that Portal(), Gnome(), Power() and
        // TChainRow::Holder rely on.
        const std::pair<QString, TAnswer> services[] = {{kPortal, portal}, {kGnome, gnome}, {kPower, power}};
        for (const auto& [name, answer] : services) {
            if (answer == anAbsent) {
                // A null entry keeps the later services at their index.
                FStandIns.push_back(nullptr);
                continue;
            }
            FStandIns.push_back(std::make_unique<TStandIn>(FBus.Address(), name, answer));
            ASSERT_TRUE(FStandIns.back()->Owned) << name.toStdString();
        }
        FInhibitor = std::make_unique<TSuspendInhibitor>(
            kAppId, QDBusConnection::connectToBus(FBus.Address(), QStringLiteral("player")), timeoutMs);
    }
    // Like the two below, valid only after Serve and only for a service that was not anAbsent, as
    // the entry is null otherwise.
    TStandIn& Portal() { return *FStandIns[0]; }
    TStandIn& Gnome() { return *FStandIns[1]; }
    TStandIn& Power() { return *FStandIns[2]; }

    // Every call the player sent so far has reached the stand-ins: a round trip to each after them,
    // on the player's connection, keeps its order.
    void Settle()
    {
        // Looks up the connection Serve opened under this name; it does not depend on FInhibitor,
        // so Settle also works after the inhibitor is gone.
        QDBusConnection player(QStringLiteral("player"));
        for (const auto& standIn : FStandIns) {
            if (!standIn)
                continue;
            QDBusPendingCallWatcher ping(player.asyncCall(QDBusMessage::createMethodCall(
                standIn->Service(), QStringLiteral("/"), QStringLiteral("org.tunorra.Test"), QStringLiteral("Sync"))));
            ASSERT_TRUE(QTest::qWaitFor([&] { return ping.isFinished(); }, 5000));
        }
        // The last calls' replies run their handlers, which may send more.
        QTest::qWait(20);
    }

    TPrivateBus FBus;
    std::vector<std::unique_ptr<TStandIn>> FStandIns;
    std::unique_ptr<TSuspendInhibitor> FInhibitor;
};

// Runs the event loop until the count is reached. It accepts more than asked for, so a surplus
// call does not end in a timeout here; the tests check exact counts after Settle.
bool WaitForCount(const TStandIn& standIn, const QString& member, int count)
{
    return QTest::qWaitFor([&] { return standIn.Count(member) >= count; }, 10000);
}

// Which service holds off suspend, given who is there and how each answers.
struct TChainRow {
    const char* Name;
    TAnswer Portal, Gnome, Power;
    // Also the index into FStandIns and into the test's table of release names.
    int Holder; // 0 portal, 1 GNOME, 2 power manager, -1 none
};

void PrintTo(const TChainRow& row, std::ostream* out)
{
    *out << row.Name;
}

class SuspendInhibitorChain : public SuspendInhibitor, public ::testing::WithParamInterface<TChainRow> {};

TEST_P(SuspendInhibitorChain, HoldsWhilePlayingThroughTheFirstServiceThatGrants)
{
    const TChainRow& row = GetParam();
    Serve(row.Portal, row.Gnome, row.Power);
    // Indexed by Holder. The last two differ in the case of one letter, and Count and Last compare
    // exactly.
    const char* release[] = {"Close", "Uninhibit", "UnInhibit"};
    const TAnswer answers[] = {row.Portal, row.Gnome, row.Power};

    FInhibitor->SetPlaying(true, kReason);
    // Those before the holder were asked and refused; none after it was asked.
    for (int i = 0; i < 3; ++i)
        if (FStandIns[i] && (row.Holder < 0 || i <= row.Holder)) {
            ASSERT_TRUE(WaitForCount(*FStandIns[i], QStringLiteral("Inhibit"), 1)) << i;
        }
    Settle();
    for (int i = 0; i < 3; ++i) {
        if (!FStandIns[i])
            continue;
        // With Holder 1 the portal, if present, and GNOME have one Inhibit each and the power
        // manager none. With Holder -1 each service present has one.
        EXPECT_EQ(FStandIns[i]->Count(QStringLiteral("Inhibit")), (row.Holder < 0 || i <= row.Holder) ? 1 : 0) << i;
        // Nothing but Inhibits so far: a service that refused must not be sent a release.
        EXPECT_EQ(int(FStandIns[i]->Calls.size()), FStandIns[i]->Count(QStringLiteral("Inhibit"))) << i;
    }
    if (row.Holder < 0) {
        // With nothing granted, neither the stop nor the destruction may send anything, so each
        // refusing service stays at its single Inhibit.
        FInhibitor->SetPlaying(false, {});
        FInhibitor.reset();
        Settle();
        for (int i = 0; i < 3; ++i) {
            if (FStandIns[i]) {
                EXPECT_EQ(FStandIns[i]->Calls.size(), answers[i] == anRefuse ? 1u : 0u) << i;
            }
        }
        return;
    }
    TStandIn& holder = *FStandIns[row.Holder];
    // A copy, since Calls grows during the steps below.
    const TCall inhibit = *holder.Last(QStringLiteral("Inhibit"));
    switch (row.Holder) {
    case 0:
        EXPECT_EQ(inhibit.Interface, QStringLiteral("org.freedesktop.portal.Inhibit"));
        EXPECT_EQ(inhibit.Path, QStringLiteral("/org/freedesktop/portal/desktop"));
        // Ends the test on a wrong number, as the checks below index into Args.
        ASSERT_EQ(inhibit.Args.size(), 3);
        EXPECT_EQ(inhibit.Args[0], QString());
        EXPECT_EQ(inhibit.Args[1], 4u);
        EXPECT_EQ(inhibit.Args[2].toMap().value(QStringLiteral("reason")), kReason);
        break;
    case 1:
        EXPECT_EQ(inhibit.Interface, kGnome);
        EXPECT_EQ(inhibit.Path, QStringLiteral("/org/gnome/SessionManager"));
        EXPECT_EQ(inhibit.Args, (QVariantList{kAppId, 0u, kReason, 4u}));
        break;
    case 2:
        EXPECT_EQ(inhibit.Interface, QStringLiteral("org.freedesktop.PowerManagement.Inhibit"));
        EXPECT_EQ(inhibit.Path, QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"));
        EXPECT_EQ(inhibit.Args, (QVariantList{kAppId, kReason}));
        break;
    }
    // Each hold is released by its own handle or cookie: on a stop, and at the end of the object.
    const QString releaseName = QString::fromLatin1(release[row.Holder]);
    // Takes the grant's index from 0, so it waits for grant + 1 releases and checks the last one.
    // For grant 1 with GNOME that is the second Uninhibit, carrying cookie 7001. The portal is
    // released by a call on the request's own path, the others by the cookie as the only argument.
    auto expectReleased = [&](std::size_t grant) {
        ASSERT_TRUE(WaitForCount(holder, releaseName, int(grant) + 1));
        const TCall released = *holder.Last(releaseName);
        if (row.Holder == 0) {
            EXPECT_EQ(released.Interface, QStringLiteral("org.freedesktop.portal.Request"));
            EXPECT_EQ(released.Path, holder.Granted.at(grant).value<QDBusObjectPath>().path());
        } else {
            EXPECT_EQ(released.Path, inhibit.Path);
            EXPECT_EQ(released.Args, QVariantList{holder.Granted.at(grant)});
        }
    };
    FInhibitor->SetPlaying(false, {});
    expectReleased(0);
    FInhibitor->SetPlaying(true, kReason);
    ASSERT_TRUE(WaitForCount(holder, QStringLiteral("Inhibit"), 2));
    // Lets the second grant reach the inhibitor, so that its destruction releases a hold it knows
    // of.
    Settle();
    FInhibitor.reset();
    expectReleased(1);
    Settle();
    // Inhibit, release, Inhibit, release.
    EXPECT_EQ(holder.Calls.size(), 4u);
}

const TChainRow kChainRows[] = {
    {"Portal", anGrant, anGrant, anGrant, 0},
    {"NoPortalGnome", anAbsent, anGrant, anGrant, 1},
    {"PortalRefusesGnome", anRefuse, anGrant, anAbsent, 1},
    {"OnlyPowerManager", anAbsent, anAbsent, anGrant, 2},
    {"AllButPowerManagerRefuse", anRefuse, anRefuse, anGrant, 2},
    {"AllRefuse", anRefuse, anRefuse, anRefuse, -1},
    {"NoService", anAbsent, anAbsent, anAbsent, -1},
};

// The names become part of the test names, where GoogleTest wants them unique and without spaces
// or punctuation.
INSTANTIATE_TEST_SUITE_P(Services, SuspendInhibitorChain, ::testing::ValuesIn(kChainRows),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.Name); });

TEST_F(SuspendInhibitor, AsksOnceWhenPlayingStartsAndNothingWhileStopped)
{
    Serve(anGrant, anGrant, anGrant);
    FInhibitor->SetPlaying(false, kReason);
    Settle();
    EXPECT_TRUE(Portal().Calls.empty());

    // Three calls with no event loop between them, then a fourth once the request has arrived:
    // neither kind of repeat may ask again.
    for (int i = 0; i < 3; ++i)
        FInhibitor->SetPlaying(true, kReason);
    ASSERT_TRUE(WaitForCount(Portal(), QStringLiteral("Inhibit"), 1));
    FInhibitor->SetPlaying(true, kReason);
    Settle();
    EXPECT_EQ(Portal().Calls.size(), 1u);

    for (int i = 0; i < 3; ++i)
        FInhibitor->SetPlaying(false, {});
    ASSERT_TRUE(WaitForCount(Portal(), QStringLiteral("Close"), 1));
    Settle();
    // One Inhibit and one Close.
    EXPECT_EQ(Portal().Calls.size(), 2u);
    EXPECT_TRUE(Gnome().Calls.empty());
    EXPECT_TRUE(Power().Calls.empty());
    // Nothing held, nothing to release at the end.
    FInhibitor.reset();
    Settle();
    EXPECT_EQ(Portal().Calls.size(), 2u);
}

// States set while the portal's answer is on its way: what is asked and released once it comes.
struct TRaceRow {
    const char* Name;
    std::vector<std::pair<bool, const char*>> Meanwhile; // SetPlaying's arguments after the first Inhibit
    // Counts the first Inhibit too.
    int Inhibits;                                        // in all, once settled
    bool FirstClosed;                                    // the first request closed
    // The last grant is still unreleased when the test looks.
    bool HeldAtEnd;
};

void PrintTo(const TRaceRow& row, std::ostream* out)
{
    *out << row.Name;
}

class SuspendInhibitorRace : public SuspendInhibitor, public ::testing::WithParamInterface<TRaceRow> {};

TEST_P(SuspendInhibitorRace, AGrantThatCameLateIsReleasedWhenNoLongerWanted)
{
    const TRaceRow& row = GetParam();
    // GNOME and the power manager would grant, so moving on too early would show as a call to
    // GNOME.
    Serve(anLate, anGrant, anGrant);
    FInhibitor->SetPlaying(true, kReason);
    ASSERT_TRUE(WaitForCount(Portal(), QStringLiteral("Inhibit"), 1));
    for (const auto& [playing, reason] : row.Meanwhile)
        FInhibitor->SetPlaying(playing, QString::fromUtf8(reason));
    Settle();
    EXPECT_EQ(Portal().Calls.size(), 1u) << "nothing more before the answer";
    // Answers what is held back until nothing more is asked.
    for (int round = 0; round < 3; ++round) {
        // For AnotherFile the first round grants the old request, which is closed and followed by
        // a second Inhibit. The second round grants that one, and the third finds nothing held
        // back.
        Portal().AnswerLate();
        Settle();
    }
    EXPECT_EQ(Portal().Count(QStringLiteral("Inhibit")), row.Inhibits);
    const QString first = Portal().Granted.at(0).value<QDBusObjectPath>().path();
    int firstClosed = 0;
    // Matches the path as well, so closing a later request does not pass for closing the first.
    for (const TCall& call : Portal().Calls)
        firstClosed += call.Member == QLatin1String("Close") && call.Path == first;
    EXPECT_EQ(firstClosed, row.FirstClosed ? 1 : 0);
    // Every grant but one still held must be closed: AnotherFile has 2 Inhibits and 1 Close,
    // StoppedAndPlayingAgain 1 and 0.
    EXPECT_EQ(Portal().Count(QStringLiteral("Close")), row.Inhibits - (row.HeldAtEnd ? 1 : 0));
    if (row.Inhibits > 1) {
        EXPECT_EQ(Portal().Last(QStringLiteral("Inhibit"))->Args[2].toMap().value(QStringLiteral("reason")),
                  QStringLiteral("Playing b.mp3"));
    }
    EXPECT_TRUE(Gnome().Calls.empty());
}

// What counts is the state when the answer arrives. StoppedAndPlayingAgain returns to the reason
// first sent, so the pending grant still fits and is kept. AnotherFileThenStopped ends stopped, so
// its second file is never asked for.
const TRaceRow kRaceRows[] = {
    {"Stopped", {{false, ""}}, 1, true, false},
    {"StoppedAndPlayingAgain", {{false, ""}, {true, "Playing chapter 1 – Ähnlich.mp3"}}, 1, false, true},
    {"AnotherFile", {{true, "Playing b.mp3"}}, 2, true, true},
    {"AnotherFileThenStopped", {{true, "Playing b.mp3"}, {false, ""}}, 1, true, false},
};

INSTANTIATE_TEST_SUITE_P(Meanwhile, SuspendInhibitorRace, ::testing::ValuesIn(kRaceRows),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.Name); });

TEST_F(SuspendInhibitor, APortalThatDoesNotAnswerInTimeIsClosedAndTheNextAsked)
{
    // The short timeout of 300 ms makes the silent portal give way to GNOME quickly.
    Serve(anSilent, anGrant, anAbsent, 300);
    FInhibitor->SetPlaying(true, kReason);
    ASSERT_TRUE(WaitForCount(Gnome(), QStringLiteral("Inhibit"), 1));
    ASSERT_TRUE(WaitForCount(Portal(), QStringLiteral("Close"), 1));
    // The request it would have made, had it answered.
    const TCall inhibit = *Portal().Last(QStringLiteral("Inhibit"));
    const QString token = inhibit.Args[2].toMap().value(QStringLiteral("handle_token")).toString();
    EXPECT_FALSE(token.isEmpty());
    // No reply ever named the request, so its path has to come from the token the player chose
    // itself. Only the end is compared, as the part before it depends on the connection's unique
    // name.
    EXPECT_TRUE(Portal().Last(QStringLiteral("Close"))->Path.endsWith(QLatin1Char('/') + token));
    FInhibitor->SetPlaying(false, {});
    ASSERT_TRUE(WaitForCount(Gnome(), QStringLiteral("Uninhibit"), 1));
}

// The private bus can start a portal on demand, which would leave a mark in its folder. A whole
// cycle of hold and release must pass without that mark appearing.
TEST_F(SuspendInhibitor, OnlyServicesAlreadyRunningAreAsked)
{
    Serve(anAbsent, anGrant, anAbsent);
    FInhibitor->SetPlaying(true, kReason);
    ASSERT_TRUE(WaitForCount(Gnome(), QStringLiteral("Inhibit"), 1));
    FInhibitor->SetPlaying(false, {});
    ASSERT_TRUE(WaitForCount(Gnome(), QStringLiteral("Uninhibit"), 1));
    EXPECT_FALSE(FBus.PortalStarted());
}

// Global because a Qt message handler is a plain function pointer, so the lambda below cannot
// capture anything.
std::vector<QString> gMessages;

TEST(SuspendInhibitorWithoutBus, DoesNothingSilentlyAndNeverWaits)
{
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    ASSERT_FALSE(none.isConnected());
    gMessages.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { gMessages.push_back(text); });
    QElapsedTimer took;
    {
        auto inhibitor = std::make_unique<TSuspendInhibitor>(kAppId, none);
        // Started after the construction, and read before the 50 ms wait, so the limit of 100 ms
        // covers just the three SetPlaying calls and the destruction.
        took.start();
        inhibitor->SetPlaying(true, kReason);
        inhibitor->SetPlaying(false, {});
        inhibitor->SetPlaying(true, kReason);
        const qint64 calls = took.elapsed();
        // Reports the state that was set, even though no service could grant a hold.
        EXPECT_TRUE(inhibitor->Playing());
        QTest::qWait(50);
        took.restart();
        inhibitor.reset();
        EXPECT_LT(calls + took.elapsed(), 100);
    }
    // Put back only once the inhibitor is destroyed, so warnings from its destructor are caught as
    // well.
    qInstallMessageHandler(previous);
    EXPECT_EQ(gMessages, std::vector<QString>());
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

} // namespace
