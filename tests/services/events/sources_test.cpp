// The event service's source: chosen from its table by ZAV_EVENT_SOURCE, or
// the script source when ZAV_EVENT_SCRIPT names a script; a name that is not
// in the table, or a source that cannot run, gives one line and none runs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "services/events/zavEvents.h"

namespace {

struct Case {
    const char* name;
    const char* source;  // ZAV_EVENT_SOURCE, or null
    const char* script;  // ZAV_EVENT_SCRIPT: "valid", "missing" or null
    bool scripted;       // the script's event arrives
    const char* line;    // the one line on standard error, or "" for none
};

TEST(EventSources, ChosenFromTheTableWithOneLineForWhatCannotRun) {
    char valid[] = "/tmp/zavsourceXXXXXX";
    int fd = mkstemp(valid);
    ASSERT_GE(fd, 0);
    const char script[] = "0 exit\n";
    ASSERT_EQ(write(fd, script, strlen(script)), (ssize_t)strlen(script));
    close(fd);
    const char* missing = "/tmp/zav-no-such-script";
    const Case cases[] = {
        {"nothing asked: none", nullptr, nullptr, false, ""},
        {"a script named: script", nullptr, "valid", true, ""},
        {"none asked for beats a named script", "none", "valid", false, ""},
        {"script asked for by name", "script", "valid", true, ""},
        {"a named script that cannot be opened", nullptr, "missing", false,
         "events: backend script asked for in ZAV_EVENT_SCRIPT cannot run (cannot open /tmp/zav-no-such-script); "
         "none runs instead\n"},
        {"script asked for without a script", "script", nullptr, false,
         "events: backend script asked for in ZAV_EVENT_SOURCE cannot run (no script named by ZAV_EVENT_SCRIPT or the "
         "device profile); none runs instead\n"},
        {"an unknown source", "tape", "valid", false,
         "events: unknown backend \"tape\" in ZAV_EVENT_SOURCE (valid: none, script); none runs\n"},
    };
    for (const Case& c : cases) {
        if (c.source) setenv("ZAV_EVENT_SOURCE", c.source, 1);
        else unsetenv("ZAV_EVENT_SOURCE");
        if (c.script) setenv("ZAV_EVENT_SCRIPT", strcmp(c.script, "valid") == 0 ? valid : missing, 1);
        else unsetenv("ZAV_EVENT_SCRIPT");
        testing::internal::CaptureStderr();
        ASSERT_EQ(zavEvtInitialize(), 0) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.line) << c.name;
        zavEvtApplicationYielded();
        zavEvtEvent* e = nullptr;
        EXPECT_EQ(zavEvtGetEvent(&e, c.scripted ? 2000 : 30), 0) << c.name;
        EXPECT_EQ(e != nullptr, c.scripted) << c.name;
        if (e) {
            EXPECT_EQ(e->domain * 10 + e->code, ZAV_EVT_DOMAIN_NAVIGATOR * 10 + ZAV_NAV_EXIT) << c.name;
            zavEvtEventDestroy(e);
        }
        zavEvtShutdown();
    }
    unsetenv("ZAV_EVENT_SOURCE");
    unsetenv("ZAV_EVENT_SCRIPT");
    unlink(valid);
}

// A script read at start-up holds its clock until the application's first
// yield, except for entries written "start+N", which come while the image
// still loads.
TEST(EventSources, StartEntriesComeBeforeTheApplicationsFirstYield) {
    char path[] = "/tmp/zavsourceXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char script[] = "0 window thumbnail\nstart+0 exit\n";
    ASSERT_EQ(write(fd, script, strlen(script)), (ssize_t)strlen(script));
    close(fd);
    unsetenv("ZAV_EVENT_SOURCE");
    setenv("ZAV_EVENT_SCRIPT", path, 1);
    ASSERT_EQ(zavEvtInitialize(), 0);
    zavEvtEvent* e = nullptr;
    ASSERT_EQ(zavEvtGetEvent(&e, 2000), 0);
    ASSERT_NE(e, nullptr) << "the start+0 entry came before any yield";
    EXPECT_EQ(e->code, ZAV_NAV_EXIT);
    zavEvtEventDestroy(e);
    e = nullptr;
    EXPECT_EQ(zavEvtGetEvent(&e, 100), 0);
    EXPECT_EQ(e, nullptr) << "the application's clock has not started";
    zavEvtApplicationYielded();
    ASSERT_EQ(zavEvtGetEvent(&e, 2000), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, ZAV_NAV_WINDOW_STATE);
    zavEvtEventDestroy(e);
    zavEvtShutdown();
    unsetenv("ZAV_EVENT_SCRIPT");
    unlink(path);
}

}  // namespace
