// LIST lines as servers really send them: Unix "ls -l" forms (pyftpdlib,
// vsftpd, ProFTPD with and without a group column, names with blanks,
// links) and the DOS form, and the lines a hostile or broken server could
// send, which must not become folders or paths.

#include <gtest/gtest.h>

#include "save/FtpListParser.h"
#include "save/FtpSettings.h"

namespace corvan {
namespace {

TEST(FtpListParser, UnixAndDosLinesGiveNameKindAndSize) {
  struct Case {
    const char* line;
    const char* name;
    bool directory, link;
    std::uint64_t size;
  } cases[] = {
      // pyftpdlib
      {"drwxr-xr-x   2 saver    saver        4096 Dec 07 19:00 new folder", "new folder", true, false, 4096},
      {"-rw-r--r--   1 saver    saver     3145728 Jan 01  2020 d\xC3\xA9j\xC3\xA0 vu.bin", "d\xC3\xA9j\xC3\xA0 vu.bin",
       false, false, 3145728},
      // vsftpd (numeric owner and group)
      {"drwxr-xr-x    2 0        0            4096 Dec  7 19:00 pub", "pub", true, false, 4096},
      // no group column
      {"-rw-r--r-- 1 owner 12 Mar 3 10:10 a b  c", "a b  c", false, false, 12},
      {"lrwxrwxrwx   1 u g 7 Mar 03 10:10 link -> target", "link", false, true, 7},
      {"-rw-r--r--+  1 u g 5 Feb 29 23:59 acl", "acl", false, false, 5},
      {"01-31-21  09:15AM       <DIR>          Old Files", "Old Files", true, false, 0},
      {"02-01-2021  11:05PM             123456 data.bin", "data.bin", false, false, 123456},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto e = ParseFtpListLine(std::string(c.line) + "\r");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->name, c.name);
    EXPECT_EQ(e->directory, c.directory);
    EXPECT_EQ(e->link, c.link);
    EXPECT_EQ(e->size, c.size);
  }
}

TEST(FtpListParser, LinesThatNameNothingSafeAreLeftOut) {
  const char* lines[] = {
      "total 12",
      "",
      "drwxr-xr-x 2 u g 4096 Dec 07 19:00 .",
      "drwxr-xr-x 2 u g 4096 Dec 07 19:00 ..",
      "drwxr-xr-x 2 u g 4096 Dec 07 19:00 ",       // no name
      "drwxr-xr-x 2 u g 4096 Dec 07 19:00 a/b",    // would be two folders
      "drwxr-xr-x 2 u g 4096 Dec 07 19:00 a\x01z",  // control character
      "crw-rw-rw- 1 u g 1, 3 Dec 07 19:00 null",   // a device
      "drwxr-xr-x 2 u g 4096 Foo 07 19:00 x",      // no date
      "-rw-r--r-- 1 u g 99999999999999999999 Dec 07 19:00 x",  // size beyond 64 bits
      "12-31-99  01:00PM  notanumber x",
      "garbage",
  };
  for (const char* l : lines) EXPECT_FALSE(ParseFtpListLine(l).has_value()) << l;
  // A whole reply keeps the good lines, in order, whatever its line ends.
  const auto all = ParseFtpListing(
      "total 2\r\ndrwxr-xr-x 2 u g 1 Dec 07 19:00 b\r\n-rw-r--r-- 1 u g 2 Dec 07 19:00 ..\n"
      "-rw-r--r-- 1 u g 3 Dec 07 19:00 a");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "b");
  EXPECT_EQ(all[1].name, "a");
}

TEST(FtpSettingsText, PortsDestinationsAndAddresses) {
  EXPECT_EQ(PortFromText(""), 0);
  EXPECT_EQ(PortFromText("2121"), 2121);
  EXPECT_EQ(PortFromText("21ab"), 21);
  EXPECT_EQ(PortFromText("99999999999"), 2147483647);
  EXPECT_EQ(ConnectionPort(0), 21);
  EXPECT_EQ(ConnectionPort(65536 + 2121), 2121);  // the low 16 bits, as typed text above 65535 gives

  // A browsed (absolute) path is not glued to the login folder; a typed
  // relative one goes below it, with a separator.
  EXPECT_EQ(RemoteDestination("/home/u", "/upload/x"), "/upload/x");
  EXPECT_EQ(RemoteDestination("/home/u", "inbox"), "/home/u/inbox");
  EXPECT_EQ(RemoteDestination("/home/u", ""), "/home/u");
  EXPECT_EQ(RemoteDestination("/", "/"), "/");
  EXPECT_EQ(RemoteDestination("/home/u", "a/../../b/./c//"), "/home/b/c");
  EXPECT_EQ(RemoteDestination("/", "/../.."), "/");
  EXPECT_EQ(RemoteDestination("/", "/in\r\nDELE x"), "/in__DELE x");

  const auto s = FtpSettingsFromUrl("ftp://us%40er:p%3Aw@127.0.0.1:2121/pub/out%20put");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->user, "us@er");
  EXPECT_EQ(s->password, "p:w");
  EXPECT_EQ(s->server, "127.0.0.1");
  EXPECT_EQ(s->port, 2121);
  EXPECT_EQ(s->remoteFolder, "pub/out put");
  EXPECT_EQ(FtpSettingsFromUrl("ftp://h//srv")->remoteFolder, "/srv");
  EXPECT_EQ(FtpSettingsFromUrl("ftp://h")->user, "anonymous");

  // Addresses taken, with the server and port they give (0: the default
  // port); the scheme is in any case, an empty port after ":" is the default.
  const struct {
    const char* url;
    const char* server;
    std::int32_t port;
  } taken[] = {{"ftp://h:1/", "h", 1},
               {"ftp://h:65535/", "h", 65535},
               {"ftp://[::1]:0021/", "::1", 21},
               {"ftp://h/", "h", 0},
               {"FTP://u:p@127.0.0.1:2121/d", "127.0.0.1", 2121},
               {"fTp://h/d", "h", 0},
               {"ftp://u:p@h:/d", "h", 0},
               {"ftp://[::1]:/d", "::1", 0},
               {"ftp://[::ffff:127.0.0.1]:21/d", "::ffff:127.0.0.1", 21}};
  for (const auto& t : taken) {
    const auto u = FtpSettingsFromUrl(t.url);
    ASSERT_TRUE(u.has_value()) << t.url;
    EXPECT_EQ(u->server, t.server) << t.url;
    EXPECT_EQ(u->port, t.port) << t.url;
  }
  // Refused: another scheme, an unclosed "[", no host, a bad escape, a host
  // no connection could take, a ":" of a host not in "[]", a NUL in the
  // login (it would cut the name the server is told). A port is 1 to 65535
  // in decimal digits: anything else after the ":" is no port, never its
  // low 16 bits or its leading digits, nor the default.
  for (const char* bad : {"http://h/", "ftp:/h/", "ftpx://h/", "ftp://u:p@/x", "ftp://h/%4", "ftp://[::1/d",
                          "ftp:///d", "ftp://u:%zz@h/d", "ftp://h%zz/d", "ftp://a b/", "ftp://::1/d",
                          "ftp://u:p@127.0.0.1:2121:2121/d", "ftp://u:p@127.0.0.1::2121/d", "ftp://h:21:/d",
                          "ftp://u%00x:p@h/d", "ftp://u:p%00x@h/d", "ftp://%00@h/d", "ftp://h:67657/d",
                          "ftp://h:65536/d", "ftp://h:2121x/d", "ftp://h:abc/d", "ftp://h:-1/d", "ftp://h:0/d",
                          "ftp://h:+21/d", "ftp://h: 21/d", "ftp://h:4294969417/d", "ftp://[::1]:70021/d",
                          "ftp://u:p@127.0.0.1:21x/d", "ftp://[::1]::21/d"})
    EXPECT_FALSE(FtpSettingsFromUrl(bad).has_value()) << bad;
  EXPECT_EQ(PortOfText("65535"), std::optional<std::uint16_t>(65535));
  for (const char* bad : {"", "0", "00000", "65536", "99999", "100000", "-1", "+1", " 1", "1 ", "1x"})
    EXPECT_FALSE(PortOfText(bad).has_value()) << bad;
  // The settings dialog's box: nothing or 0 is the default port.
  for (const char* text : {"", "0", "00000"}) EXPECT_EQ(PortOrDefaultOfText(text), std::optional<std::uint16_t>(0));
  EXPECT_EQ(PortOrDefaultOfText("02121"), std::optional<std::uint16_t>(2121));
  for (const char* bad : {"000000", "65536", "-0", " ", "0x"})
    EXPECT_FALSE(PortOrDefaultOfText(bad).has_value()) << bad;
}

}  // namespace
}  // namespace corvan
