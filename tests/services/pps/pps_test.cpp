// The publish/subscribe text encoding and the in-process store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "services/pps/zavPps.h"
#include "services/profile/zavProfile.h"
#include "debug/stderr_capture.h"

namespace {

// Checks the PPS text encoder, the decoder and the in-process store against exact texts and return
// codes. Two small holders tie an encoder or a decoder to a scope, so that it is freed even when
// an ASSERT leaves the test early. The store tests share one process-wide store, which their
// fixture resets before and after each test. They write text through handles and read back changes
// or answers; the prompt tests pass those answers through the decoder as well.
struct Encoder {
    Encoder() { zavPpsEncoderInit(&e); }
    ~Encoder() { zavPpsEncoderCleanup(&e); }
    std::string text() const {
        const char* b = zavPpsEncoderBuffer(&e);
        return b ? b : "<error>";
    }
    zavPpsEncoder e;
};

// Owns the decoder and destroys it at the end of the scope. A copy would destroy the same pointer
// twice, so keep it as a local and pass it by reference.
struct Decoder {
    Decoder() : d(zavPpsDecoderCreate()) {}
    ~Decoder() { zavPpsDecoderDestroy(d); }
    // The length is passed along, so the text's end does not depend on a zero byte.
    zavResult parse(const std::string& s) { return zavPpsDecoderParse(d, s.data(), s.size()); }
    zavPpsDecoder* d;
};

TEST(PpsEncoder, WritesObjectLinesAndAttributes) {
    Encoder enc;
    zavPpsEncoderStartObject(&enc.e, "@control");
    zavPpsEncoderAddString(&enc.e, "msg", "show");
    zavPpsEncoderAddInt(&enc.e, "count", -42);
    zavPpsEncoderAddBool(&enc.e, "on", 1);
    // A raw newline would end the attribute's line, so this value goes out as escaped JSON, while
    // the plain "show" above is written as it is after "::".
    zavPpsEncoderAddString(&enc.e, "multi", "a\nb\"c");
    zavPpsEncoderStartObject(&enc.e, "dat");
    zavPpsEncoderAddString(&enc.e, "k", "v");
    zavPpsEncoderStartArray(&enc.e, "list");
    // Array elements are added with a null name. Inside an object the same call is an error, as
    // the next test shows.
    zavPpsEncoderAddInt(&enc.e, nullptr, 1);
    zavPpsEncoderAddBool(&enc.e, nullptr, 0);
    zavPpsEncoderEndArray(&enc.e);
    zavPpsEncoderEndObject(&enc.e);
    // Raw JSON keeps its spacing, except that the newline becomes a blank. Together with the blank
    // that followed it, this gives the two blanks after "x": in the expected text.
    zavPpsEncoderAddJson(&enc.e, "raw", "{ \"x\":\n [1, 2] }");
    // The status of this last call speaks for the unchecked ones above, because an error sticks to
    // the encoder once it has happened.
    EXPECT_EQ(zavPpsEncoderEndObject(&enc.e), ZAV_OK);
    EXPECT_EQ(enc.text(),
              "@control\n"
              "msg::show\n"
              "count:n:-42\n"
              "on:b:true\n"
              "multi:json:\"a\\nb\\\"c\"\n"
              "dat:json:{\"k\":\"v\",\"list\":[1,false]}\n"
              "raw:json:{ \"x\":  [1, 2] }\n");
    EXPECT_EQ(zavPpsEncoderLength(&enc.e), enc.text().size());
}

TEST(PpsEncoder, MisuseIsAnErrorThatSticks) {
    // Each name clashes with the line syntax: a colon ends a name, a newline ends a line, and a
    // leading @ marks the object line. An empty name leaves nothing to look up.
    const char* badNames[] = {"", "a:b", "a\nb", "@x"};
    for (const char* name : badNames) {
        // A new encoder for every name, since the first error would make all later calls fail and
        // hide which name was refused.
        Encoder enc;
        EXPECT_EQ(zavPpsEncoderAddString(&enc.e, name, "v"), ZAV_FAIL) << name;
        // A correct call fails too after the error, and the buffer and length below give no
        // partial text.
        EXPECT_EQ(zavPpsEncoderAddString(&enc.e, "ok", "v"), ZAV_FAIL);
        EXPECT_EQ(zavPpsEncoderBuffer(&enc.e), nullptr);
        EXPECT_EQ(zavPpsEncoderLength(&enc.e), 0u);
    }
    Encoder a;
    // The JSON is checked when it is added, so an unclosed object is refused here and cannot spoil
    // the finished text.
    EXPECT_EQ(zavPpsEncoderAddJson(&a.e, "j", "{\"open\":"), ZAV_FAIL);
    Encoder b;
    zavPpsEncoderStartObject(&b.e, "o");
    // The innermost open container is an object, so ending an array does not match it.
    EXPECT_EQ(zavPpsEncoderEndArray(&b.e), ZAV_FAIL);
    Encoder c;
    zavPpsEncoderStartObject(&c.e, "o");
    EXPECT_EQ(zavPpsEncoderAddInt(&c.e, nullptr, 1), ZAV_FAIL);  // object members need names
    Encoder deep;
    // Fills the nesting to exactly the limit, so that the next start is the first one refused. The
    // reset then clears the error and the open arrays together: "fresh" is written as a top-level
    // line with nothing of the old text before it.
    for (int i = 0; i < ZAV_PPS_MAX_DEPTH; i++) ASSERT_EQ(zavPpsEncoderStartArray(&deep.e, "a"), ZAV_OK);
    EXPECT_EQ(zavPpsEncoderStartArray(&deep.e, "a"), ZAV_FAIL);
    zavPpsEncoderReset(&deep.e);
    EXPECT_EQ(zavPpsEncoderAddString(&deep.e, "fresh", "start"), ZAV_OK);
    EXPECT_EQ(deep.text(), "fresh::start\n");
}

TEST(PpsDecoder, ReadsTheDialogAnswerShape) {
    Decoder dec;
    ASSERT_EQ(dec.parse("@control\nres::show\nid::2\ndat:json:{\"resp_obj\":{\"selectedIndex\":1,"
                        "\"inputField\":\"h\\u00e9\\n\"}}\n"),
              ZAV_OK);
    EXPECT_STREQ(zavPpsDecoderObjectName(dec.d), "control");
    const char* s = nullptr;
    // "id::2" has the plain encoding, so its value is the string "2" although it looks like a
    // number.
    ASSERT_EQ(zavPpsDecoderGetString(dec.d, "id", &s), ZAV_OK);
    EXPECT_STREQ(s, "2");
    ASSERT_EQ(zavPpsDecoderPush(dec.d, "dat"), ZAV_OK);
    ASSERT_EQ(zavPpsDecoderPush(dec.d, "resp_obj"), ZAV_OK);
    int32_t v = -1;
    EXPECT_EQ(zavPpsDecoderGetInt(dec.d, "selectedIndex", &v), ZAV_OK);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(zavPpsDecoderGetString(dec.d, "inputField", &s), ZAV_OK);
    EXPECT_STREQ(s, "h\xc3\xa9\n");
    EXPECT_EQ(zavPpsDecoderGetInt(dec.d, "missing", &v), ZAV_FAIL);
    EXPECT_EQ(zavPpsDecoderGetString(dec.d, "selectedIndex", &s), ZAV_FAIL);  // types are kept
    // Two pushes were made, so two pops succeed and the third has no level left to leave.
    EXPECT_EQ(zavPpsDecoderPop(dec.d), ZAV_OK);
    EXPECT_EQ(zavPpsDecoderPop(dec.d), ZAV_OK);
    EXPECT_EQ(zavPpsDecoderPop(dec.d), ZAV_FAIL);  // already at the object
}

TEST(PpsDecoder, JsonEscapesBecomeUtf8) {
    const struct {
        const char* escaped;
        const char* utf8;
    } cases[] = {
        {"\\u00e9", "\xC3\xA9"},
        {"\\u20AC", "\xE2\x82\xAC"},
        // Surrogate pairs: the first and last of the supplementary planes, and one between.
        {"\\uD800\\uDC00", "\xF0\x90\x80\x80"},
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
        {"\\uDBFF\\uDFFF", "\xF4\x8F\xBF\xBF"},
        // Halves on their own are replaced; what follows is kept.
        {"\\ud83dx", "\xEF\xBF\xBDx"},
        {"\\ude00", "\xEF\xBF\xBD"},
        {"\\ud83d\\u0041", "\xEF\xBF\xBD" "A"},
        {"\\ud83d\\ud83d\\ude00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"\\ud83d\\udbff", "\xEF\xBF\xBD\xEF\xBF\xBD"},    // the last high half is no low half
        {"\\ud83d\\ue000", "\xEF\xBF\xBD\xEE\x80\x80"},    // nor the first code point after them
        {"\\udc00\\udc00", "\xEF\xBF\xBD\xEF\xBF\xBD"},    // a low half does not start a pair
        {"\\udbff\\udc00", "\xF4\x8F\xB0\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        Decoder dec;
        // The doubled backslashes in the table are single ones by now, so it is the decoder and
        // not the compiler that resolves the escapes.
        ASSERT_EQ(dec.parse(std::string("@o\ndat:json:{\"s\":\"") + c.escaped + "\"}\n"), ZAV_OK);
        ASSERT_EQ(zavPpsDecoderPush(dec.d, "dat"), ZAV_OK);
        const char* s = nullptr;
        ASSERT_EQ(zavPpsDecoderGetString(dec.d, "s", &s), ZAV_OK);
        EXPECT_EQ(std::string(s), c.utf8);
    }
}

TEST(PpsDecoder, EncodingsArraysAndRepeatedAttributes) {
    Decoder dec;
    // The text mixes a CR LF line end with plain ones, and deletes an attribute that was never
    // set; neither makes the parse fail.
    ASSERT_EQ(dec.parse("@o\r\nn:n:12.5\nb:b:false\nx:b64:QUJD\nlist:json:[\"a\",{\"label\":\"B\"}]\n"
                        "-gone\nn:n:7\n"),
              ZAV_OK);
    int32_t v = 0;
    EXPECT_EQ(zavPpsDecoderGetInt(dec.d, "n", &v), ZAV_OK);
    EXPECT_EQ(v, 7);  // the later line wins
    zavBool b = 1;
    EXPECT_EQ(zavPpsDecoderGetBool(dec.d, "b", &b), ZAV_OK);
    EXPECT_EQ(b, 0);
    const char* s = nullptr;
    EXPECT_EQ(zavPpsDecoderGetString(dec.d, "x", &s), ZAV_OK);
    // Base64 text is handed out as it stands in the line, without being decoded.
    EXPECT_STREQ(s, "QUJD");
    EXPECT_EQ(zavPpsDecoderType(dec.d, "list"), ZAV_PPS_ARRAY);
    ASSERT_EQ(zavPpsDecoderPush(dec.d, "list"), ZAV_OK);
    EXPECT_EQ(zavPpsDecoderLength(dec.d), 2);
    // Elements of an array are addressed by their index written as a decimal string, for the
    // getters as well as for a push.
    EXPECT_EQ(zavPpsDecoderGetString(dec.d, "0", &s), ZAV_OK);
    EXPECT_STREQ(s, "a");
    ASSERT_EQ(zavPpsDecoderPush(dec.d, "1"), ZAV_OK);
    EXPECT_EQ(zavPpsDecoderGetString(dec.d, "label", &s), ZAV_OK);
    EXPECT_STREQ(s, "B");
}

TEST(PpsDecoder, RejectsMalformedText) {
    const char* bad[] = {
        "name-without-colons\n",
        "n:n:12x\n",
        "n:n:\n",
        "b:b:yes\n",
        "j:json:{\"a\":}\n",
        "j:json:{\"a\":1} trailing\n",
        "j:json:\"unterminated\n",
        "j:json:[1,]\n",
        "j:json:\"bad \\q escape\"\n",
        ":x:y\n",
    };
    for (const char* text : bad) {
        // A new decoder for each text, so that no result can depend on what an earlier text left
        // behind.
        Decoder dec;
        EXPECT_EQ(dec.parse(text), ZAV_FAIL) << text;
    }
    // The brackets are balanced, so the depth of 100 is the only reason to refuse this text.
    std::string deep = "j:json:" + std::string(100, '[') + std::string(100, ']') + "\n";
    Decoder dec;
    EXPECT_EQ(dec.parse(deep), ZAV_FAIL);  // nesting is bounded
    // A null text is refused even with length zero, while the empty text on the next line is a
    // valid one. After it the object name is an empty string, not null, although this decoder has
    // just failed twice.
    EXPECT_EQ(zavPpsDecoderParse(dec.d, nullptr, 0), ZAV_FAIL);
    EXPECT_EQ(dec.parse(""), ZAV_OK);
    EXPECT_STREQ(zavPpsDecoderObjectName(dec.d), "");
}

TEST(PpsDecoder, EncoderOutputDecodesBack) {
    Encoder enc;
    zavPpsEncoderStartObject(&enc.e, "@round");
    // The tab, quotes, backslash and newline each need an escape on the way out, so a mismatch
    // between the two sides would show in this one string.
    zavPpsEncoderAddString(&enc.e, "text", "tab\there \"quoted\" back\\slash\nnext");
    zavPpsEncoderStartObject(&enc.e, "obj");
    // The largest int32_t, to show that the top of the range survives the trip through text.
    zavPpsEncoderAddInt(&enc.e, "big", 2147483647);
    // Ending "obj" completes its JSON line. "@round" is left open, and the text must still parse,
    // since its attributes are whole lines already.
    zavPpsEncoderEndObject(&enc.e);
    Decoder dec;
    ASSERT_EQ(dec.parse(enc.text()), ZAV_OK);
    const char* s = nullptr;
    ASSERT_EQ(zavPpsDecoderGetString(dec.d, "text", &s), ZAV_OK);
    EXPECT_STREQ(s, "tab\there \"quoted\" back\\slash\nnext");
    ASSERT_EQ(zavPpsDecoderPush(dec.d, "obj"), ZAV_OK);
    int32_t v = 0;
    EXPECT_EQ(zavPpsDecoderGetInt(dec.d, "big", &v), ZAV_OK);
    EXPECT_EQ(v, 2147483647);
}

// Both the store and the dialog policy are shared by the whole process. The reset keeps objects,
// handles and recorded invokes of one test away from the next, and the fixed policy makes dialog
// answers independent of the environment.
class PpsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        zavPpsReset();
        zavProfileSetDialogPolicy(ZAV_DIALOG_POLICY_CONTINUE);
    }
    void TearDown() override { zavPpsReset(); }
    // Makes a single read. No news (0) and an error (-1) both come back as an empty string, so
    // tests that must tell them apart call zavPpsRead themselves.
    static std::string readAll(int32_t fd) {
        char buf[1024];
        int32_t n = zavPpsRead(fd, buf, sizeof buf);
        return n > 0 ? std::string(buf, (size_t)n) : std::string();
    }
};

TEST_F(PpsStoreTest, PlainObjectsKeepTheirAttributesAndReportChanges) {
    // Without the create flag a missing object cannot be opened, and the relative path below is
    // refused even with it.
    EXPECT_EQ(zavPpsOpen("/pps/services/example/devices/main", ZAV_PPS_READ), -1);
    EXPECT_EQ(zavPpsOpen("relative/path", ZAV_PPS_READ | ZAV_PPS_CREATE), -1);
    int32_t w = zavPpsOpen("/pps/services/example/devices/main", ZAV_PPS_WRITE | ZAV_PPS_CREATE);
    ASSERT_GE(w, 0);
    // "?delta" is an option and not part of the object's name: this handle sees the writes made
    // through the other one, and each read reports only what changed since its last.
    int32_t r = zavPpsOpen("/pps/services/example/devices/main?delta", ZAV_PPS_READ);
    ASSERT_GE(r, 0);
    const char first[] = "@main\npath::/dev/snd/pcmPreferredp\nnumchans:n:2\n";
    EXPECT_EQ(zavPpsWrite(w, first, strlen(first)), (int32_t)strlen(first));
    EXPECT_EQ(readAll(r), "@main\npath::/dev/snd/pcmPreferredp\nnumchans:n:2\n");
    EXPECT_EQ(readAll(r), "");  // nothing changed since
    const char second[] = "numchans:n:6\n-path\n";
    zavPpsWrite(w, second, strlen(second));
    // Only the changed attribute is listed; the removal of "path" does not appear in the delta.
    EXPECT_EQ(readAll(r), "@main\nnumchans:n:6\n");
    EXPECT_EQ(zavPpsWrite(w, "bad line\n", 9), -1);
    zavPpsClose(r);
    char buf[4];
    // A closed handle gives -1, which differs from the 0 of an open handle with nothing to read.
    EXPECT_EQ(zavPpsRead(r, buf, sizeof buf), -1);
    zavPpsClose(w);
}

TEST_F(PpsStoreTest, FolderListingGivesChangedObjects) {
    const char* dir = "/pps/services/example/devices/";
    // Opened before any object exists, so the first read below is empty and every later change
    // counts as new.
    int32_t all = zavPpsOpen("/pps/services/example/devices/.all?delta", ZAV_PPS_READ);
    ASSERT_GE(all, 0);
    EXPECT_EQ(readAll(all), "");
    struct {
        const char* name;
        const char* text;
    } objects[] = {{"main", "path::/dev/snd/main\n"}, {"hdmi", "numchans:n:6\n"}, {"sub/deeper", "x::1\n"}};
    int32_t fds[3];
    for (int i = 0; i < 3; i++) {
        fds[i] = zavPpsOpen((std::string(dir) + objects[i].name).c_str(), ZAV_PPS_WRITE | ZAV_PPS_CREATE);
        ASSERT_GE(fds[i], 0);
        zavPpsWrite(fds[i], objects[i].text, strlen(objects[i].text));
    }
    // The objects come in name order, not in the order of writing, and "sub/deeper" is left out
    // because it lies in a folder below this one.
    EXPECT_EQ(readAll(all), "@hdmi\nnumchans:n:6\n@main\npath::/dev/snd/main\n");
    EXPECT_EQ(readAll(all), "");
    zavPpsWrite(fds[0], "path::/dev/snd/other\n", 21);
    // Only the object written since the last read is listed, so "hdmi" does not come again.
    EXPECT_EQ(readAll(all), "@main\npath::/dev/snd/other\n");
    EXPECT_EQ(zavPpsWrite(all, "x::1\n", 5), -1);
    for (int32_t fd : fds) zavPpsClose(fd);
    zavPpsClose(all);
}

TEST_F(PpsStoreTest, TheDeviceListsItsAudioDevices) {
    int32_t all = zavPpsOpen("/pps/services/audio/devices/.all?delta", ZAV_PPS_READ);
    ASSERT_GE(all, 0);
    // These three objects are there right after the reset without any write by the test, unlike
    // the empty example folder above.
    EXPECT_EQ(readAll(all), "@default\npath::speaker\n@hdmi\npath::hdmi\nnumchans:n:0\n@main\npath::speaker\n");
    EXPECT_EQ(readAll(all), "");
    zavPpsClose(all);
}

TEST_F(PpsStoreTest, HandlesAreLimitedAndReused) {
    int32_t fds[64];
    // All 64 handles fit on one and the same object; the limit is on open handles, so the next
    // open fails.
    for (int i = 0; i < 64; i++) ASSERT_GE(fds[i] = zavPpsOpen(ZAV_PPS_DIALOG_PATH, ZAV_PPS_READ), 0);
    EXPECT_EQ(zavPpsOpen(ZAV_PPS_DIALOG_PATH, ZAV_PPS_READ), -1);
    zavPpsClose(fds[10]);
    // The handle just closed is the only free one, so it must be the one returned.
    EXPECT_EQ(zavPpsOpen(ZAV_PPS_DIALOG_PATH, ZAV_PPS_READ), fds[10]);
    for (int32_t fd : fds) zavPpsClose(fd);
    char buf[4];
    EXPECT_EQ(zavPpsRead(-1, buf, 4), -1);
    EXPECT_EQ(zavPpsWrite(99, "x", 1), -1);
}

TEST_F(PpsStoreTest, AnswersLongerThanTheReadAreCut) {
    int32_t fd = zavPpsOpen("/pps/x", ZAV_PPS_CREATE | ZAV_PPS_WRITE);
    zavPpsWrite(fd, "a::0123456789\n", 14);
    char buf[8];
    // The whole answer would be "@x\n" and the 14 bytes written, 17 in all. The read stops at 8
    // and adds no zero byte, which is why the string below is built with a length. "@x" comes from
    // the path, as the text written has no object line.
    EXPECT_EQ(zavPpsRead(fd, buf, sizeof buf), 8);
    EXPECT_EQ(std::string(buf, 8), "@x\na::01");
    zavPpsClose(fd);
}

TEST_F(PpsStoreTest, NavigatorRecordsInvokeRequests) {
    StderrCapture cap;
    int32_t fd = zavPpsOpen(ZAV_PPS_NAVIGATOR_PATH, ZAV_PPS_READ | ZAV_PPS_WRITE);
    ASSERT_GE(fd, 0);
    const char req[] = "@control\nmsg::invoke\ndat::http://example.com/a?b=1;rm -rf /\n";
    EXPECT_EQ(zavPpsWrite(fd, req, strlen(req)), (int32_t)strlen(req));
    // An invoke without a target makes the write fail and is not recorded, so the count below
    // stays at 1.
    const char empty[] = "msg::invoke\ndat::\n";
    EXPECT_EQ(zavPpsWrite(fd, empty, strlen(empty)), -1);
    zavPpsClose(fd);
    ASSERT_EQ(zavPpsNavigatorInvokeCount(), 1);
    char url[64];
    ASSERT_EQ(zavPpsNavigatorInvoke(0, url, sizeof url), ZAV_OK);
    // The whole value is kept, including the colon, blanks and semicolon; only the first "::" of
    // the line separates name from value.
    EXPECT_STREQ(url, "http://example.com/a?b=1;rm -rf /");
    EXPECT_EQ(zavPpsNavigatorInvoke(1, url, sizeof url), ZAV_FAIL);
    EXPECT_NE(cap.text().find("navigator: invoke http://example.com/a?b=1;rm -rf /"), std::string::npos);
}

TEST_F(PpsStoreTest, PromptDialogsAnswerWithTheDefaultInput) {
    StderrCapture cap;
    int32_t fd = zavPpsOpen(ZAV_PPS_DIALOG_PATH, ZAV_PPS_READ | ZAV_PPS_WRITE);
    const char req[] =
        "@control\nmsg::show\nid::2\ndat:json:{ \"className\":\"qnx.dialog::PromptDialog\",\"desc_obj\":{ "
        "\"messageText\":\"Name?\", \"inputField\":\"Ann\",\"buttons\":[{ \"label\":\"Ok\" }, { \"label\":\"Cancel\" "
        "}],\"size\":\"small\",\"groupId\":\"1\" } }\n";
    ASSERT_EQ(zavPpsWrite(fd, req, strlen(req)), (int32_t)strlen(req));
    char buf[1024];
    int32_t n = zavPpsRead(fd, buf, sizeof buf);
    ASSERT_GT(n, 0);
    Decoder dec;
    ASSERT_EQ(dec.parse(std::string(buf, (size_t)n)), ZAV_OK);
    ASSERT_EQ(zavPpsDecoderPush(dec.d, "dat"), ZAV_OK);
    ASSERT_EQ(zavPpsDecoderPush(dec.d, "resp_obj"), ZAV_OK);
    const char* input = nullptr;
    int32_t index = -1;
    // The answer repeats the request's own inputField as the text entered, and index 0 stands for
    // the first button, "Ok".
    EXPECT_EQ(zavPpsDecoderGetString(dec.d, "inputField", &input), ZAV_OK);
    EXPECT_STREQ(input, "Ann");
    EXPECT_EQ(zavPpsDecoderGetInt(dec.d, "selectedIndex", &index), ZAV_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(zavPpsRead(fd, buf, sizeof buf), 0);  // one answer per request
    zavPpsClose(fd);
    EXPECT_NE(cap.text().find("[Ok] [Cancel] -> Ok"), std::string::npos) << cap.text();
}

// The reader of a prompt takes answers of at most 1024 bytes: a default (or
// profile text) whose answer would be longer is cut at a character boundary
// so the answer still decodes, and the cut is said.
TEST_F(PpsStoreTest, PromptAnswersFitWhatTheReaderTakes) {
    struct Case {
        const char* what;
        std::string input;  // JSON string content of the request's input field
        std::string decoded;
    };
    // Two cases are only marked here and built in the loop: a string of zero bytes stands for the
    // quotes, an empty one for the two-byte characters.
    const Case cases[] = {
        {"plain", std::string(1500, 'a'), std::string(1500, 'a')},
        {"quotes (two bytes each in the answer)", std::string(700 * 2, 0), std::string(700, '"')},
        {"two-byte characters", "", ""},
    };
    // Takes a copy, because the loop fills in the texts of the marked cases.
    for (Case c : cases) {
        if (c.input.empty()) {
            for (int i = 0; i < 900; i++) c.input += "\xc3\xa9", c.decoded += "\xc3\xa9";
        } else if (c.input[0] == 0) {
            c.input.clear();
            // Each quote is a backslash and a quote in the request, 1400 bytes for 700 characters.
            // The answer has to escape them again, so it would pass 1024 bytes although the
            // decoded text is shorter than that.
            for (int i = 0; i < 700; i++) c.input += "\\\"";
        }
        StderrCapture cap;
        int32_t fd = zavPpsOpen(ZAV_PPS_DIALOG_PATH, ZAV_PPS_READ | ZAV_PPS_WRITE);
        std::string req = "@control\nmsg::show\nid::2\ndat:json:{\"desc_obj\":{\"messageText\":\"Name?\",\"inputField\":\"" +
                          c.input + "\",\"buttons\":[{\"label\":\"Ok\"},{\"label\":\"Cancel\"}]}}\n";
        ASSERT_EQ(zavPpsWrite(fd, req.data(), req.size()), (int32_t)req.size()) << c.what;
        char buf[1024];
        int32_t n = zavPpsRead(fd, buf, sizeof buf);
        zavPpsClose(fd);
        ASSERT_GT(n, 0) << c.what;
        Decoder dec;
        ASSERT_EQ(dec.parse(std::string(buf, (size_t)n)), ZAV_OK) << c.what;
        ASSERT_EQ(zavPpsDecoderPush(dec.d, "dat"), ZAV_OK) << c.what;
        ASSERT_EQ(zavPpsDecoderPush(dec.d, "resp_obj"), ZAV_OK) << c.what;
        const char* input = nullptr;
        ASSERT_EQ(zavPpsDecoderGetString(dec.d, "inputField", &input), ZAV_OK) << c.what;
        std::string got(input);
        // Guards against cutting far too much. At two bytes for each quote, 1024 bytes hold at
        // most 512 of them, less the text around them, so 300 is a floor that all the cases can
        // meet.
        EXPECT_GT(got.size(), 300u) << c.what;
        EXPECT_LT(got.size(), c.decoded.size()) << c.what;
        EXPECT_EQ(c.decoded.compare(0, got.size(), got), 0) << c.what << ": not a prefix";
        EXPECT_NE(cap.text().find("answer cut to"), std::string::npos) << c.what << "\n" << cap.text();
    }
}

// A responder that answers later: the answer reaches the writer's next read;
// once the writer has closed, nothing is delivered, not even to whoever
// opens the same handle next.
zavPpsReplyTicket g_later[2];
// The user pointer carries a slot number, not an address, so the second request's ticket does not
// overwrite the first. Returning without writing an answer leaves the request open until the
// ticket is delivered.
int laterResponder(const char*, zavPpsDecoder*, zavPpsEncoder*, void* user) {
    g_later[(intptr_t)user] = zavPpsReplyLater();
    return 0;
}

TEST_F(PpsStoreTest, AnswersDeliveredLaterReachOnlyTheirWriter) {
    // Ticket 0 means that there is no request to answer.
    EXPECT_EQ(zavPpsReplyLater(), 0u);  // outside a responder
    zavPpsSetResponder("/pps/test/later", laterResponder, (void*)0);
    const char req[] = "@control\nmsg::show\n";
    int32_t fd = zavPpsOpen("/pps/test/later", ZAV_PPS_READ | ZAV_PPS_WRITE);
    ASSERT_EQ(zavPpsWrite(fd, req, strlen(req)), (int32_t)strlen(req));
    char buf[64];
    EXPECT_EQ(zavPpsRead(fd, buf, sizeof buf), 0);  // not answered yet
    ASSERT_NE(g_later[0], 0u);
    EXPECT_TRUE(zavPpsReplyWaiting(g_later[0]));
    ASSERT_EQ(zavPpsReplyDeliver(g_later[0], "@control\nres::show\n", 19), ZAV_OK);
    ASSERT_EQ(zavPpsRead(fd, buf, sizeof buf), 19);
    EXPECT_EQ(std::string(buf, 19), "@control\nres::show\n");

    // The writer closes before the answer; its handle is opened again by another.
    zavPpsSetResponder("/pps/test/later", laterResponder, (void*)1);
    // The responder has stored its ticket by the time the write returns; the close on the next
    // line then ends the wait for it.
    ASSERT_EQ(zavPpsWrite(fd, req, strlen(req)), (int32_t)strlen(req));
    zavPpsClose(fd);
    EXPECT_FALSE(zavPpsReplyWaiting(g_later[1]));
    // The new opener has the same handle number as the old writer, so a delivery matched by number
    // alone would reach the wrong one. The ticket has to tell them apart.
    int32_t other = zavPpsOpen("/pps/test/later", ZAV_PPS_READ | ZAV_PPS_WRITE);
    ASSERT_EQ(other, fd) << "the freed handle is the one reused";
    EXPECT_EQ(zavPpsReplyDeliver(g_later[1], "late", 4), ZAV_FAIL);
    EXPECT_FALSE(zavPpsReplyWaiting(g_later[1]));
    EXPECT_EQ(zavPpsRead(other, buf, sizeof buf), 0);
    zavPpsClose(other);
    // Removes the responder, so that it does not stay registered after this test.
    zavPpsSetResponder("/pps/test/later", nullptr, nullptr);
}

}  // namespace
