#pragma once
// The FTP settings the user gives for a save (kept on the application
// object for the rest of the run, never written to disk), and the texts
// derived from them: the port, the destination folder on the server, and
// settings read from an ftp:// address for the headless tools.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvan {

struct FtpSettings {
  std::string remoteFolder;  // "/a/b" when chosen in the browser, else as typed
  std::string server;        // name or address
  std::string portText;      // as typed
  std::string user;
  std::string password;
  std::int32_t port = 0;     // PortFromText(portText)
};

// The integer value of the text's leading decimal digits (after blanks and
// a sign); 0 for an empty text or one without digits.
std::int32_t PortFromText(std::string_view text);
// A port as an address or the settings dialog must give it: decimal digits
// only, 1 to 65535. None for anything else (a sign, a blank, a letter, 0,
// a number past 65535), which no connection should be tried with.
std::optional<std::uint16_t> PortOfText(std::string_view text);
// The port the FTP settings dialog takes: 0, the FTP default port, for an
// empty text or one of zeros (at most five digits), else PortOfText's.
std::optional<std::uint16_t> PortOrDefaultOfText(std::string_view text);
// The port a connection uses: the low 16 bits of `port`, 21 for 0.
std::uint16_t ConnectionPort(std::int32_t port);

// The folder on the server that a save writes to: a `typed` path that
// starts with "/" is taken from the server's root as it is (the browser
// gives such paths); any other is taken below `loginFolder`, the folder the
// server puts the user in. "." and ".." are resolved and empty parts
// dropped; the result starts with "/" and has no trailing "/" ("/" alone
// for the root).
std::string RemoteDestination(std::string_view loginFolder, std::string_view typed);

// Settings from "ftp://user:password@host:port/folder" (the scheme in any
// case; user, password, port and folder may be left out, an empty port
// after ":" is the default one; %XX escapes are decoded). The folder is
// taken as typed after the host's "/": "ftp://h/pub" saves to "pub" below
// the login folder, "ftp://h//srv" to "/srv". None for an address that
// is not one: another scheme, no host or one that is not a name or address
// (an IPv6 address goes in "[]"), an unclosed "[", a port that PortOfText
// refuses, a bad %XX escape, a user name or password holding a NUL.
std::optional<FtpSettings> FtpSettingsFromUrl(std::string_view url);

}  // namespace corvan
