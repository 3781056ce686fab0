// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <cstdlib>
#include <iostream>

#include <QCommandLineParser>

#include "OutsideName.h"
#include "TPlayer.h"
#include "TSleepTimer.h"

namespace {

// Qt's platform and widget options: the application object removes them from the
// arguments it is given, so they are no usage error.
const char* const QtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                      "qwindowgeometry", "qwindowicon", "qwindowtitle", "display",
                                      "geometry", "style", "stylesheet", "session", "qmljsdebugger"};
// These take no value and so stand apart from the list above: as a value option, "-reverse
// talk.mp3" would take the file name for its value.
const char* const QtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

} // namespace

// Parses everything first, then settles how to end: a usage error comes before --help, and --help
// before --version, so --help with two files prints the error and ends with 2. An early end
// returns with ExitCode set and the other fields at their defaults.
TCommandLine ReadCommandLine(const std::vector<String>& arguments, const String& workingFolder,
                             std::ostream& out, std::ostream& err)
{
    QCommandLineParser parser;
    // "-platform offscreen" as Qt spells its own options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral("Tunorra, an MP3 player that resumes where a bookmark was saved."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays the version and exits."));
    const QCommandLineOption resume(QStringLiteral("resume"),
                                    QStringLiteral("Plays FILE from where it was left, or without FILE the file played last."));
    parser.addOption(help);
    parser.addOption(version);
    const QCommandLineOption fromStart(QStringLiteral("from-start"),
                                       QStringLiteral("Plays FILE from its start; where it was left stays the way back."));
    const QCommandLineOption sleep(QStringLiteral("sleep"),
                                   QStringLiteral("Sets the sleep timer to MINUTES of playing (decimals allowed, 0 for off), "
                                                  "in the player running too."),
                                   QStringLiteral("MINUTES"));
    const QCommandLineOption speed(QStringLiteral("speed"),
                                   QStringLiteral("Plays at SPEED, 0.5 to 3 (1.5 is half as fast again), the voice's "
                                                  "pitch kept, in the player running too; kept for the book."),
                                   QStringLiteral("SPEED"));
    parser.addOption(resume);
    parser.addOption(fromStart);
    parser.addOption(sleep);
    parser.addOption(speed);
    for (const char* name : QtValueOptions) {
        // The value name is what makes the parser take the next argument: "-platform offscreen
        // talk.mp3" leaves talk.mp3 as the one file.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : QtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("An MP3 file to play from where it was left, or a bookmark (.bmk) to resume."),
                                 QStringLiteral("[FILE]"));

    // One entry for an argument, in the same order, so that an index into decoded is also one into
    // arguments; the search for the file's bytes relies on it.
    QStringList decoded;
    for (const String& argument : arguments)
        decoded << QString::fromLocal8Bit(argument.data(), static_cast<qsizetype>(argument.size()));
    // parse reports a failure by its return value, where process would print and end the program
    // itself, past out, err and ExitCode.
    const bool parsed = parser.parse(decoded);
    // Qt names the executable as it was started, or a placeholder before the application exists.
    QString usage = parser.helpText();
    usage.replace(0, usage.indexOf(u'\n'), QStringLiteral("Usage: quillo [options] [FILE]"));

    TCommandLine result;
    const QStringList files = parser.positionalArguments();
    const bool bothWays = parsed && parser.isSet(resume) && parser.isSet(fromStart);
    const bool startOfNothing = parsed && parser.isSet(fromStart) && files.isEmpty();
    // In the C locale, as a script writes it: 0.5, never 0,5. Bad when given and not in range.
    const auto decimal = [&](const QCommandLineOption& option, double least, double most, bool& bad) {
        bool isNumber = false;
        // An option not given yields 0 with bad left false; that 0 goes nowhere, as the fields are
        // set under isSet.
        const double value = parsed && parser.isSet(option) ? parser.value(option).toDouble(&isNumber) : 0;
        bad = parsed && parser.isSet(option) && !(isNumber && value >= least && value <= most);
        return value;
    };
    bool badSleep = false, badSpeed = false;
    const double minutes = decimal(sleep, 0, TSleepTimer::MaxMinutes, badSleep);
    const double speedGiven = decimal(speed, TPlayer::kMinSpeed, TPlayer::kMaxSpeed, badSpeed);
    if (!parsed || files.size() > 1 || bothWays || startOfNothing || badSleep || badSpeed) {
        // The first fault in this order is the one told: "--resume --from-start a.mp3 b.mp3"
        // speaks of the options, not of the two files.
        const QString why = !parsed        ? parser.errorText()
                            : bothWays     ? QStringLiteral("--resume and --from-start go separately.")
                            : startOfNothing ? QStringLiteral("--from-start needs a FILE.")
                            : badSleep ? QStringLiteral("--sleep takes minutes from 0 to %1, such as 30 or 0.5.")
                                             .arg(TSleepTimer::MaxMinutes)
                            : badSpeed ? QStringLiteral("--speed takes a speed from %1 to %2, such as 1.5.")
                                             .arg(TPlayer::kMinSpeed).arg(TPlayer::kMaxSpeed)
                                           : QStringLiteral("More than one file given.");
        err << "quillo: " << why.toStdString() << "\n" << usage.toStdString();
        result.ExitCode = 2;
    } else if (parser.isSet(help)) {
        out << usage.toStdString();
        result.ExitCode = 0;
    } else if (parser.isSet(version)) {
        out << "quillo " QUILLO_VERSION "\n";
        result.ExitCode = 0;
    }
    // Asks whether a status is set, not whether it is nonzero: the 0 of --help returns here too.
    if (result.ExitCode)
        return result;
    result.Platform = parser.value(QStringLiteral("platform")).toStdString();
    result.Resume = parser.isSet(resume);
    result.FromStart = parser.isSet(fromStart);
    // Set only when given, so that --sleep 0, which turns the timer off, differs from no --sleep
    // at all.
    if (parser.isSet(sleep))
        result.SleepMinutes = minutes;
    if (parser.isSet(speed))
        result.Speed = speedGiven;
    if (!files.isEmpty()) {
        // The bytes as given, not their decoding: a file name need not be valid UTF-8.
        for (std::size_t i = arguments.size(); i-- > 1;) {
            // The parser knows the decoded text alone, so the match is made there and the index
            // leads back to the bytes. The loop runs from the last argument down to 1, leaving out
            // the program at 0.
            if (decoded[static_cast<qsizetype>(i)] == files.front()) {
                result.FileName = arguments[i];
                break;
            }
        }
        // With /home/books as the working folder, talk.mp3 becomes /home/books/talk.mp3; the test
        // of its ending keeps the root folder from giving "//talk.mp3".
        if (!result.FileName.starts_with('/'))
            result.FileName = workingFolder + (workingFolder.ends_with('/') ? "" : "/") + result.FileName;
        if (const std::optional<String> fault = NameFault(result.FileName)) {
            err << "quillo: " << *fault << ".\n";
            // Drops the options read so far, so that this usage error too carries nothing but its
            // status.
            result = TCommandLine{};
            result.ExitCode = 2;
        }
    }
    return result;
}

bool NoDisplay(const TCommandLine& commandLine)
{
    // A variable set to an empty string counts as unset.
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    const char* asked = std::getenv("QT_QPA_PLATFORM");
    const String platform = !commandLine.Platform.empty() ? commandLine.Platform : asked ? asked : "";
    // The prefixes also take in longer names such as wayland-egl. With "offscreen" the answer is
    // false even when neither display variable is set.
    const bool needsServer = platform.empty() || platform.starts_with("xcb") || platform.starts_with("wayland");
    return needsServer && !set("DISPLAY") && !set("WAYLAND_DISPLAY");
}

TCommandLine ReadCommandLine(int argc, char** argv)
{
    // argv is copied and left as it was, so the application object still finds Qt's own options in
    // it.
    return ReadCommandLine(std::vector<String>(argv, argv + argc), WorkingFolder(), std::cout, std::cerr);
}
