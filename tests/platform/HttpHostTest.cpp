// Host texts of the HTTP transport: names, ports and what is refused.
#include "platform/Http.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpHost, NamesAndPortsAreSplitAndBadOnesRefused) {
    struct Case {
        const char* text;
        // Chooses the port when the text names none: 443 if secure, otherwise 80. A port in the
        // text wins over it, as in "localhost:8443".
        bool secure;
        bool ok;
        // The host as it is handed on: an IPv6 address loses its brackets, while a trailing dot
        // stays. In refused rows this field and the port are only fillers and are not compared.
        const char* host;
        unsigned port;
    } cases[] = {
        {"collect.example", true, true, "collect.example", 443},
        {"collect.example", false, true, "collect.example", 80},
        {"localhost:8443", true, true, "localhost", 8443},
        {"127.0.0.1:1", false, true, "127.0.0.1", 1},
        {"[::1]:65535", true, true, "::1", 65535},
        {"[::1]", false, true, "::1", 80},
        {"", true, false, "", 0},
        {":443", true, false, "", 0},
        {"host:", true, false, "", 0},
        {"host:0", true, false, "", 0},
        {"host:65536", true, false, "", 0},
        {"host:44x", true, false, "", 0},
        {"host:1:2", true, false, "", 0},
        {"user@host", true, false, "", 0},
        {"host/path", true, false, "", 0},
        {"two words", true, false, "", 0},
        {"[::1", true, false, "", 0},
        {"[host]:80", true, false, "", 0},
        {"-1", false, false, "", 0},
        {"host-.example", false, false, "", 0},
        {"a..b", false, false, "", 0},
        {"weather.example.", false, true, "weather.example.", 80},
        {"my-host_1.example:8080", false, true, "my-host_1.example", 8080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Values that no row expects, so the checks below can tell an output that was written from
        // one left alone. A refused text must leave both untouched, which lets a caller keep its
        // earlier host and port.
        std::string host = "unchanged";
        unsigned port = 7;
        EXPECT_EQ(platform::ParseHostAndPort(c.text, c.secure, host, port), c.ok);
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        } else {
            EXPECT_EQ(host, "unchanged");
            EXPECT_EQ(port, 7u);
        }
    }
}

}  // namespace
