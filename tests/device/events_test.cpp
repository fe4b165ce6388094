// The event script parser.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "services/events/zavEvents.h"

namespace {

// The outcome of one parse: count is the number of entries, or -1 with the reason in error.
struct Parsed {
    int count;
    zavEvtScriptEntry entries[16];
    char error[96];
};

// Clearing the whole record leaves error as an empty string when the parser writes none. The limit
// of 16 passed below must match the size of entries.
Parsed parse(const std::string& text) {
    Parsed p;
    memset(&p, 0, sizeof(p));
    p.count = zavEvtScriptParse(text.data(), text.size(), p.entries, 16, p.error, sizeof(p.error));
    return p;
}

// Seven commands give eight entries, because "orientation 90" expands to codes 7 and 8, both at
// 300 ms and in that order; orientation-check gives code 7 alone. The line for 250 ms comes first
// in the text but third in the result. The input also mixes in upper case, a CR LF ending,
// comments, a blank line and a last line without a line feed.
TEST(EventScript, ParsesEveryCommandInTimeOrder) {
    Parsed p = parse(
        "# pause and resume, then leave\n"
        "  250 window fullscreen\r\n"
        "100 WINDOW thumbnail   # minimised\n"
        "\n"
        "120 window invisible\n"
        "300 orientation 90\n"
        "310 orientation-check 180\n"
        "320 sensor 270\n"
        "900 exit");
    ASSERT_EQ(p.count, 8) << p.error;
    struct Want {
        int64_t time;
        int32_t domain, code, value;
    } want[] = {
        {100, 3, 3, 1}, {120, 3, 3, 2}, {250, 3, 3, 0}, {300, 3, 7, 90},
        {300, 3, 8, 90}, {310, 3, 7, 180}, {320, 4, 1, 270}, {900, 3, 2, 0},
    };
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(p.entries[i].timeMs, want[i].time) << i;
        EXPECT_EQ(p.entries[i].event.domain, want[i].domain) << i;
        EXPECT_EQ(p.entries[i].event.code, want[i].code) << i;
        EXPECT_EQ(p.entries[i].event.value, want[i].value) << i;
    }
}

// Lines count from 1, and one bad line fails the whole script: in the second case the good first
// line does not save it. A time too large for the number type is reported like a missing one.
TEST(EventScript, RejectsMalformedLinesWithTheirNumber) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"exit\n", "line 1: expected a time in milliseconds"},
        {"10 exit\n-5 exit\n", "line 2: expected a time in milliseconds"},
        {"99999999999999999999 exit", "line 1: expected a time in milliseconds"},
        {"10\n", "line 1: expected a command"},
        {"10 jump\n", "line 1: unknown command"},
        {"10 exit now\n", "line 1: exit takes no argument"},
        {"10 window\n", "line 1: window needs fullscreen, thumbnail or invisible"},
        {"10 window tiny\n", "line 1: window needs fullscreen, thumbnail or invisible"},
        {"10 orientation 45\n", "line 1: angle must be 0, 90, 180 or 270"},
        {"10 sensor -90\n", "line 1: angle must be 0, 90, 180 or 270"},
        {"10 window thumbnail extra\n", "line 1: unexpected text after the command"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_EQ(p.count, -1) << c.text;
        EXPECT_STREQ(p.error, c.error) << c.text;
    }
}

TEST(EventScript, StopsAtTheEntryLimitAndOverlongLines) {
    std::string many;
    for (int i = 0; i < 17; i++) many += "1 exit\n";
    Parsed p = parse(many);
    EXPECT_EQ(p.count, -1);
    EXPECT_STREQ(p.error, "line 17: too many events");
    // The length limit applies to what is left once the comment is removed, so the same 300
    // characters pass after a '#' and fail without it.
    p = parse("1 exit #" + std::string(300, 'x') + "\n");
    EXPECT_EQ(p.count, 1) << "a long comment is fine";
    p = parse("1 exit " + std::string(300, 'x') + "\n");
    EXPECT_STREQ(p.error, "line 1: line too long");
}

TEST(EventService, TimedWaitPushAndScriptedEvents) {
    ASSERT_EQ(zavEvtInitialize(), 0);
    zavEvtEvent* e = nullptr;
    // A time-out also returns 0, so the caller has to look at the pointer to know whether an event
    // came.
    EXPECT_EQ(zavEvtGetEvent(&e, 5), 0);
    EXPECT_EQ(e, nullptr) << "time-out without an event";
    ASSERT_EQ(zavEvtPushEvent(zavEvtEventCreate(ZAV_EVT_DOMAIN_RUNTIME_WAKE, 0, 0)), 0);
    const char script[] = "0 window thumbnail\n20 exit\n";
    ASSERT_EQ(zavEvtScriptLoad(script, strlen(script)), 0);
    int32_t domains[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(zavEvtGetEvent(&e, 2000), 0);
        ASSERT_NE(e, nullptr);
        // Packs domain and code into one number, which works while codes stay below 10: window
        // state is 3 * 10 + 3 = 33 and exit is 32.
        domains[i] = e->domain * 10 + e->code;
        // An event handed out by zavEvtGetEvent belongs to the caller, who must destroy it.
        zavEvtEventDestroy(e);
    }
    EXPECT_EQ(domains[0], ZAV_EVT_DOMAIN_RUNTIME_WAKE * 10) << "pushed first";
    EXPECT_EQ(domains[1], 33);
    EXPECT_EQ(domains[2], 32);
    zavEvtShutdown();
    EXPECT_EQ(zavEvtGetEvent(&e, 0), -1);
    // A refused push leaves the event with the caller, so it is kept in e and destroyed below.
    EXPECT_NE(zavEvtPushEvent(e = zavEvtEventCreate(1, 0, 0)), 0);
    zavEvtEventDestroy(e);
}

TEST(EventService, AScriptReadAtStartWaitsForTheApplicationsFirstYield) {
    char path[] = "/tmp/zavscriptXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char script[] = "0 window thumbnail\n";
    ASSERT_EQ(write(fd, script, strlen(script)), (ssize_t)strlen(script));
    close(fd);
    // zavEvtInitialize looks at this variable, so it must be set before. Removing the variable and
    // the file straight afterwards shows that the script is read in full during initialisation,
    // not when its first event is due.
    setenv("ZAV_EVENT_SCRIPT", path, 1);
    ASSERT_EQ(zavEvtInitialize(), 0);
    unsetenv("ZAV_EVENT_SCRIPT");
    unlink(path);
    zavEvtEvent* e = nullptr;
    EXPECT_EQ(zavEvtGetEvent(&e, 40), 0);
    EXPECT_EQ(e, nullptr) << "held until the application yields, though due at once";
    zavEvtApplicationYielded();
    ASSERT_EQ(zavEvtGetEvent(&e, 2000), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, ZAV_NAV_WINDOW_STATE);
    zavEvtEventDestroy(e);
    zavEvtApplicationYielded();  // later yields change nothing
    EXPECT_EQ(zavEvtGetEvent(&e, 0), 0);
    EXPECT_EQ(e, nullptr);
    zavEvtShutdown();
}

}  // namespace
