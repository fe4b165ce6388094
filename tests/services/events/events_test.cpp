// The event script parser.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "services/events/zavEvents.h"

namespace {

// Feeds event scripts to the parser as text and compares the entries, counts and messages that
// come back, then drives the running event service through its queue, its script and its shutdown.
// The parser tests go through parse(), which returns its result by value with room for 16 entries,
// so they share nothing. The service tests act on one service for the whole process, so each has
// to shut it down before it ends, or the next would start with what is left over.
struct Parsed {
    int count;
    zavEvtScriptEntry entries[16];
    char error[96];
};

Parsed parse(const std::string& text) {
    Parsed p;
    // Clears the whole result first, so a test that prints the error after a success, or looks at
    // an entry the parser did not fill, reads an empty string or zeros instead of stack contents.
    memset(&p, 0, sizeof(p));
    p.count = zavEvtScriptParse(text.data(), text.size(), p.entries, 16, p.error, sizeof(p.error));
    return p;
}

// The script is out of order on purpose (250 before 100) and mixes leading blanks, a CRLF ending,
// upper case, a comment, a blank line and a last line without a newline.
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
    // Seven commands give eight entries, because "300 orientation 90" becomes two at the same
    // time, codes 7 and 8, while orientation-check at 310 gives code 7 alone.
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

// The two clocks are not compared with each other: start+900 still comes before 10. Within each
// clock the times rise, so the order is start+20, start+900, 10, 50.
TEST(EventScript, StartTimesComeFirstEachClockInTimeOrder) {
    Parsed p = parse("50 exit\nstart+900 window thumbnail\n10 window fullscreen\nstart+20 window invisible\n");
    ASSERT_EQ(p.count, 4) << p.error;
    struct Want {
        int64_t time;
        int32_t fromStart, value;
    } want[] = {{20, 1, 2}, {900, 1, 1}, {10, 0, 0}, {50, 0, 0}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(p.entries[i].timeMs, want[i].time) << i;
        EXPECT_EQ(p.entries[i].fromStart, want[i].fromStart) << i;
        EXPECT_EQ(p.entries[i].event.value, want[i].value) << i;
    }
    // The number after "start+" has to be there and carry no sign of its own.
    EXPECT_EQ(parse("start+ exit\n").count, -1);
    EXPECT_EQ(parse("start+-1 exit\n").count, -1);
    EXPECT_EQ(parse("START+5 exit\n").entries[0].fromStart, 1) << "any case, as the commands";
}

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

TEST(EventScript, InputEntriesBecomeWindowSystemEventsAndForces) {
    // The lines are shuffled so that the button state shows when it is worked out. The release at
    // 30 is written first, but the press at 10 and the move at 20 must both report button 2 held,
    // and only the release reports 0.
    Parsed p = parse(
        "30 mouse up 7 8 2\n"
        "10 mouse down 5 6 2\n"
        "20 MOUSE move 6 7\n"
        "40 touch 9 down 1023 599\n"
        "50 key A up\n"
        "60 key 0xF01B down\n"
        "70 char 0x263A\n"
        "80 accel -0.5 0.0000019 1\n"
        "90 key 010 down\n");
    // Nine lines give ten entries, since char 0x263A becomes a key down (flags 0x41) and a key up
    // (0x40), both at 70 and in that order. The symbol 010 is read as octal and gives 8, which is
    // why 09 is refused as a symbol.
    ASSERT_EQ(p.count, 10) << p.error;
    // code: the window-system event type; value: buttons, touch id or key
    // flags; extra: x, y, key symbol.
    struct Want {
        int64_t time;
        int32_t domain, code, value, x, y, symbol;
    } want[] = {
        {10, 1, 6, 2, 5, 6, 0},          {20, 1, 6, 2, 6, 7, 0},          {30, 1, 6, 0, 7, 8, 0},
        {40, 1, 100, 9, 1023, 599, 0},   {50, 1, 7, 0x40, 0, 0, 'A'},     {60, 1, 7, 0x41, 0, 0, 0xF01B},
        {70, 1, 7, 0x41, 0, 0, 0x263A},  {70, 1, 7, 0x40, 0, 0, 0x263A},  {80, ZAV_EVT_DOMAIN_SCRIPT_FORCES, 0, 0, -500000, 1, 1000000},
        {90, 1, 7, 0x41, 0, 0, 8},
    };
    for (int i = 0; i < 10; i++) {
        const zavEvtEvent& e = p.entries[i].event;
        EXPECT_EQ(p.entries[i].timeMs, want[i].time) << i;
        EXPECT_EQ(e.domain, want[i].domain) << i;
        EXPECT_EQ(e.code, want[i].code) << i;
        EXPECT_EQ(e.value, want[i].value) << i << " (pointer: the buttons held, in time order)";
        EXPECT_EQ(e.extra[0], want[i].x) << i;
        EXPECT_EQ(e.extra[1], want[i].y) << i;
        EXPECT_EQ(e.extra[2], want[i].symbol) << i;
    }
    // Forces are carried in millionths of a g: -0.5 becomes -500000, and 0.0000019 would be 1.9
    // millionths, which is cut to 1 and not rounded to 2.
    EXPECT_EQ(p.entries[8].event.extra[1], 1) << "decimals past the sixth place are dropped";
}

TEST(EventScript, MalformedInputEntriesNameWhatWasExpected) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 touch 10 down 1 1", "line 1: touch needs an id from 0 to 9"},
        {"1 touch -1 down 1 1", "line 1: touch needs an id from 0 to 9"},
        {"1 touch 1 press 1 1", "line 1: touch needs down, move or up after the id"},
        {"1 touch 1 down 1", "line 1: expected x and y in window coordinates (0 to 32767)"},
        {"1 touch 1 down 1 32768", "line 1: expected x and y in window coordinates (0 to 32767)"},
        {"1 touch 1 down 1 -2", "line 1: expected x and y in window coordinates (0 to 32767)"},
        {"1 touch 1 down 1 2 3", "line 1: unexpected text after the command"},
        {"1 mouse click 1 2", "line 1: mouse needs down, move or up"},
        {"1 mouse down 1 2 9", "line 1: mouse button must be 1 to 8 (1 left, 2 right, 3 middle)"},
        {"1 mouse down 1 2 0", "line 1: mouse button must be 1 to 8 (1 left, 2 right, 3 middle)"},
        {"1 key ab down", "line 1: key needs a symbol: a number (decimal or 0x hex) or one character"},
        {"1 key 0x100000000 down", "line 1: key needs a symbol: a number (decimal or 0x hex) or one character"},
        {"1 key 09 down", "line 1: key needs a symbol: a number (decimal or 0x hex) or one character"},
        {"1 key a move", "line 1: key needs down or up after the symbol"},
        {"1 key a", "line 1: key needs down or up after the symbol"},
        {"1 char 0x110000", "line 1: char needs a code point from 0 to 0x10FFFF"},
        {"1 char x", "line 1: char needs a code point from 0 to 0x10FFFF"},
        {"1 accel 1 2", "line 1: accel needs x, y and z in g (decimals from -100 to 100)"},
        {"1 accel 1 2 100.5", "line 1: accel needs x, y and z in g (decimals from -100 to 100)"},
        {"1 accel 1 . 0", "line 1: accel needs x, y and z in g (decimals from -100 to 100)"},
        {"1 accel 1 2e3 0", "line 1: accel needs x, y and z in g (decimals from -100 to 100)"},
        {"1 accel 1 2 3 4", "line 1: unexpected text after the command"},
        {"1 exit\n2 touch 1 down 1 1 1 1 1 1 1 1", "line 2: unexpected text after the command"},
    };
    // Several cases sit one step outside a range, such as touch id 10, x or y 32768, button 9,
    // symbol 0x100000000 and code point 0x110000. The accepted neighbours are in
    // LimitsAtTheirExactEdges, so a changed limit needs both tables changed.
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_EQ(p.count, -1) << c.text;
        EXPECT_STREQ(p.error, c.error) << c.text;
    }
}

TEST(EventScript, LimitsAtTheirExactEdges) {
    // "1 exit" and 250 blanks make exactly 256 characters, the longest line accepted; trailing
    // blanks count. The times are 31 and 32 digits long but both have the value 1, so it is the
    // length of the number that is limited here, not its size.
    const std::string pad256 = "1 exit" + std::string(250, ' '), time31 = std::string(30, '0') + "1",
                      time32 = std::string(31, '0') + "1";
    const struct {
        std::string text;
        const char* error;  // null: accepted
    } cases[] = {
        {pad256, nullptr},
        {pad256 + " ", "line 1: line too long"},
        {time31 + " exit", nullptr},
        {time32 + " exit", "line 1: expected a time in milliseconds"},
        {"1 touch 9 down 32767 32767", nullptr},
        {"1 touch 0 down 0 0", nullptr},
        {"1 accel 100 -100 100", nullptr},
        {"1 accel 100.000001 0 0", "line 1: accel needs x, y and z in g (decimals from -100 to 100)"},
        {"1 char 0x10FFFF", nullptr},
        {"1 mouse down 1 2 8", nullptr},
        {"1 key 0xFFFFFFFF down", nullptr},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.text);
        if (c.error) {
            EXPECT_EQ(p.count, -1) << c.text;
            EXPECT_STREQ(p.error, c.error) << c.text;
        } else {
            EXPECT_GE(p.count, 1) << c.text << ": " << p.error;
        }
    }
}

TEST(EventScript, StopsAtTheEntryLimitAndOverlongLines) {
    std::string many;
    // parse() has room for 16 entries, so the seventeenth line is the one that does not fit, and
    // the error names it instead of returning the first 16.
    for (int i = 0; i < 17; i++) many += "1 exit\n";
    Parsed p = parse(many);
    EXPECT_EQ(p.count, -1);
    EXPECT_STREQ(p.error, "line 17: too many events");
    // The text after # does not count towards the line's length: the line has 308 characters, over
    // the limit of 256. Without the # the same filler fails, and as too long rather than as an
    // argument to exit.
    p = parse("1 exit #" + std::string(300, 'x') + "\n");
    EXPECT_EQ(p.count, 1) << "a long comment is fine";
    p = parse("1 exit " + std::string(300, 'x') + "\n");
    EXPECT_STREQ(p.error, "line 1: line too long");
}

TEST(EventService, TimedWaitPushAndScriptedEvents) {
    ASSERT_EQ(zavEvtInitialize(), 0);
    zavEvtEvent* e = nullptr;
    // A time-out is not an error: the call returns 0 and the event stays null, so callers have to
    // test the pointer as well. After the shutdown below the same call returns -1.
    EXPECT_EQ(zavEvtGetEvent(&e, 5), 0);
    EXPECT_EQ(e, nullptr) << "time-out without an event";
    ASSERT_EQ(zavEvtPushEvent(zavEvtEventCreate(ZAV_EVT_DOMAIN_RUNTIME_WAKE, 0, 0)), 0);
    const char script[] = "0 window thumbnail\n20 exit\n";
    // A script loaded into the running service starts its clock without waiting for a yield,
    // unlike one read at start, so this test never calls zavEvtApplicationYielded.
    ASSERT_EQ(zavEvtScriptLoad(script, strlen(script)), 0);
    int32_t domains[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(zavEvtGetEvent(&e, 2000), 0);
        ASSERT_NE(e, nullptr);
        // Packs domain and code into one number: window thumbnail is domain 3, code 3, giving 33,
        // and exit is domain 3, code 2, giving 32.
        domains[i] = e->domain * 10 + e->code;
        zavEvtEventDestroy(e);
    }
    EXPECT_EQ(domains[0], ZAV_EVT_DOMAIN_RUNTIME_WAKE * 10) << "pushed first";
    EXPECT_EQ(domains[1], 33);
    EXPECT_EQ(domains[2], 32);
    zavEvtShutdown();
    EXPECT_EQ(zavEvtGetEvent(&e, 0), -1);
    // A refused push leaves the event with the caller, so it is kept in e and destroyed here.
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
    setenv("ZAV_EVENT_SCRIPT", path, 1);
    ASSERT_EQ(zavEvtInitialize(), 0);
    // The script was read during zavEvtInitialize, so the variable and the file can go at once,
    // and a failed assertion further down leaves neither behind.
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
    // The script must not start over on a second yield; if it did, the entry at 0 would be due
    // again at once and the next call would return it.
    zavEvtApplicationYielded();  // later yields change nothing
    EXPECT_EQ(zavEvtGetEvent(&e, 0), 0);
    EXPECT_EQ(e, nullptr);
    zavEvtShutdown();
}

}  // namespace
