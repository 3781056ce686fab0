// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Strings and exceptions of the component library we stand in for.
// String is UTF-8 bytes, kept byte for byte; convert to QString only at Qt's edge.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

using String = std::string;

// Every failure the program reports is one of these; the application's default
// error display shows Message().
class Exception : public std::exception {
public:
    explicit Exception(String message) : FMessage(std::move(message)) {}
    const String& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    String FMessage;
};

#define QUILLO_EXCEPTION(Name, Base) \
    class Name : public Base {       \
    public:                          \
        using Base::Base;            \
    }

QUILLO_EXCEPTION(EMCIDeviceError, Exception);
QUILLO_EXCEPTION(ERangeError, Exception);
QUILLO_EXCEPTION(EConvertError, Exception);
QUILLO_EXCEPTION(EInvalidOperation, Exception);
QUILLO_EXCEPTION(EOutOfResources, Exception);
QUILLO_EXCEPTION(EStreamError, Exception);
QUILLO_EXCEPTION(EFileStreamError, EStreamError);
QUILLO_EXCEPTION(EFCreateError, EFileStreamError);
QUILLO_EXCEPTION(EFOpenError, EFileStreamError);
QUILLO_EXCEPTION(EWriteError, EStreamError);
QUILLO_EXCEPTION(EReadError, EStreamError);

#undef QUILLO_EXCEPTION

// Message texts, used as they stand.
namespace SysConst {
inline constexpr const char* SFCreateError = "Cannot create file %s";
inline constexpr const char* SFOpenError = "Cannot open file %s";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SMemoTooLarge = "Text exceeds memo capacity";
inline constexpr const char* SInvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* SNoTimers = "Not enough timers available";
inline constexpr const char* SOutOfResources = "Out of system resources";
inline constexpr const char* SMCINotOpen = "No MCI device open";
inline constexpr const char* SMCIUnknownError = "Unknown error code";
} // namespace SysConst

// Replaces the first "%s" of format with arg; the only form the program's messages use.
String Format(std::string_view format, std::string_view arg);

String IntToStr(long long value);

// Number of UTF-8 characters in text (continuation bytes are not counted).
std::size_t Utf8Length(std::string_view text);

// The first count UTF-8 characters of text (all of it when shorter); never cuts a character.
String LeftStr(std::string_view text, std::size_t count);

// Decimal with optional sign in the signed 32-bit range, or hexadecimal after "$", "x", "X",
// "0x" or "0X" taken as 32 bits signed; leading spaces only, nothing after the digits.
// Raises EConvertError quoting text.
int StrToInt(const String& text);

// Where the part after the last byte of s found in delimiters starts: 0 when there is none.
std::size_t LastDelimiter(std::string_view delimiters, std::string_view s);

// The text after the last "/".
String ExtractFileName(const String& fileName);

// The folder part up to and including the last "/"; empty when there is none.
String ExtractFilePath(const String& fileName);

// The user's home folder: $HOME, else the password database's entry.
String GetHomePath();

// An XDG base folder, ending in "/": the variable's value when it is an absolute path, else the
// home folder and underHome (XdgBaseFolder("XDG_CACHE_HOME", ".cache")). Unset, empty and
// relative values are ignored, as the base-directory rules ask.
String XdgBaseFolder(const char* variable, const char* underHome);

// Makes folder and the folders missing above it with mode 0700, as the base-directory rules
// ask; nothing where they are. Failures are left to the file operation that follows.
void ForceDirectories(const String& folder);
