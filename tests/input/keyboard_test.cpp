// The keyboard: names, symbols, state bits between updates, abstract keys,
// characters, properties.
#include <string.h>

#include "input/inputTestSupport.h"
#include "services/pps/zavPps.h"

namespace {

using zavtest::Input;
using zavtest::Seen;

const uint32_t K = ZAV_ID_KEYBOARD;

// A code without a name still succeeds and gives "###". An abstract key such as 200 shows the name
// of the real key it is mapped to.
TEST_F(Input, KeyDisplayNamesFollowTheTable) {
    start();
    struct Case {
        int32_t key;
        const char* name;
    } cases[] = {
        {58, "F10"}, {60, "NP1"},      {90, "BT2"},  {150, "###"}, {0, "###"},   {-3, "###"},  {1, "Esc"},
        {76, "#"},   {107, "Back Slash"}, {4, "CR"}, {71, "NUMPCR"}, {200, "1"}, {210, "LSK"}, {128, "Search"},
    };
    for (const Case& c : cases) {
        char buffer[16];
        // Filling the buffer with x proves that the terminator comes from the call.
        memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(zavKeyboardGetDisplayName(buffer, c.key, 1), ZAV_OK) << c.key;
        EXPECT_STREQ(buffer, c.name) << c.key;
    }
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    zavKeyboardGetDisplayName(buffer, 1, 0);
    // Only three characters are written here, so the fourth is still the x from the fill.
    EXPECT_EQ(memcmp(buffer, "Escx", 4), 0) << "not terminated when asked not to";
}

// Names are case sensitive (f1 and esc are unknown), though a letter key may be named by a small
// or a capital letter. One leading zero is accepted, as in F05 or NumPad07, but a third digit is
// not. Anything unknown, empty or null gives 0, which stands for no key.
TEST(KeyTable, MappingNamesAreExactlyTheTablesSpellings) {
    struct Case {
        const char* name;
        int32_t code;
    } cases[] = {
        {"F05", 53},    {"NumPad07", 66}, {"F1", 49},     {"F10", 58},     {"F12", 98},    {"Button08", 96},
        {"Button1", 89}, {"a", 23},       {"Z", 48},      {"9", 22},       {"Alt", 99},    {"Minus", 113},
        {"Esc", 1},     {"At", 125},      {"F00", 0},     {"NumPad10", 0}, {"Button0", 0}, {"Button9", 0},
        {"F010", 0},    {"f1", 0},        {"esc", 0},     {"", 0},         {nullptr, 0},   {"NumPad007", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zavKeyboardCodeFromKeyMappingName(c.name), c.code) << (c.name ? c.name : "(null)");
}

// Letters are known by their small symbols only: 'a' is 23 and 'A' gives 0, unlike the mapping
// names above. Symbols outside the table, negative ones included, give 0.
TEST(KeyTable, PlatformSymbols) {
    struct Case {
        int32_t symbol, code;
    } cases[] = {
        {0xF01B, 1}, {0xF008, 3}, {0xF00D, 4},  {' ', 8},          {0xF051, 9},         {0xF054, 12},
        {'0', 13},   {'a', 23},   {'z', 48},    {'A', 0},          {'+', 69},           {'#', 76},
        {'=', 112},  {'@', 125},  {'-', 113},   {(int32_t)0x400000E1, 0}, {(int32_t)0x4000FFFF, 0}, {-1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(zavKeyboardNativeKeyTozavKey(c.symbol), c.code) << std::hex << c.symbol;
}

// Down is the state at the last update, while pressed and released record what happened since the
// update before it. A tap between two updates therefore sets both edges without down. Callbacks
// are raised per change and not per update, and repeated presses or releases raise none.
TEST_F(Input, AKeyTappedBetweenUpdatesReadsPressedAndReleasedButNotDown) {
    start();
    zavKeyboardUpdate();
    zavKeyboardSetKeyState(23, 1);
    zavKeyboardSetKeyState(23, 1);  // a repeat: no event
    zavKeyboardSetKeyState(23, 0);
    zavKeyboardSetKeyState(23, 0);
    EXPECT_EQ(zavKeyboardGetState(23), 0) << "nothing before the update";
    zavKeyboardUpdate();
    EXPECT_EQ(zavKeyboardGetState(23), ZAV_KEY_STATE_PRESSED | ZAV_KEY_STATE_RELEASED);
    EXPECT_EQ(zavKeyboardAnyKey(), 23);
    zavKeyboardSetKeyState(9, 1);
    zavKeyboardUpdate();
    EXPECT_EQ(zavKeyboardGetState(23), 0);
    EXPECT_EQ(zavKeyboardGetState(9), ZAV_KEY_STATE_DOWN | ZAV_KEY_STATE_PRESSED);
    // With no new event the pressed bit goes and down stays. zavKeyboardAnyKey then gives 0
    // although key 9 is still held: it answers with a newly pressed key, not a held one.
    zavKeyboardUpdate();
    EXPECT_EQ(zavKeyboardGetState(9), ZAV_KEY_STATE_DOWN);
    EXPECT_EQ(zavKeyboardAnyKey(), 0);
    std::vector<Seen> want = {{K, 0, {23, 1}}, {K, 0, {23, 0}}, {K, 0, {9, 1}}, {K, 0, {206, 1}}};
    EXPECT_EQ(delivered(), want) << "Left also raises the abstract left key";
}

// The table ends at 210, so 211 is the first code beyond it. Reading such a code gives 0 and error
// 1; setting one, or code 0, raises no callback.
TEST_F(Input, KeyCodesOutOfTheTableAreRefused) {
    start();
    for (int32_t key : {-1, -200, 211, 1000}) {
        EXPECT_EQ(zavKeyboardGetState(key), 0) << key;
        EXPECT_EQ(zavKeyboardGetError(), 1) << key;
    }
    for (int32_t key : {0, -1, 211}) zavKeyboardSetKeyState(key, 1);
    EXPECT_TRUE(delivered().empty());
}

// An abstract key can have a second real key, set under the same name with a 2 added. The mapping
// query answers with the first, here Space (8). F00 and Button9 name no key, so those mappings
// become 0, while the default table still gives 78 for key 208.
TEST_F(Input, AbstractKeysComeFromConfiguration) {
    start({{"KeyAbsGameA", "Space"}, {"KeyAbsGameA2", "Enter"}, {"KeyAbsOk", "F00"}, {"KeyAbsUp", "Button9"}});
    EXPECT_EQ(zavKeyboardGetAbstractGameKeyMapping(200), 8);
    EXPECT_EQ(zavKeyboardGetAbstractGameKeyMapping(208), 0);
    EXPECT_EQ(zavKeyboardGetAbstractGameKeyMapping(204), 0) << "Button9 is no key";
    EXPECT_EQ(zavKeyboardGetDefaultAbstractKeysMapping(208), 78);
    char buffer[16] = "";
    EXPECT_EQ(zavKeyboardGetDisplayName(buffer, 208, 1), ZAV_FAIL) << "Ok maps to nothing";
    // Enter (4) is only the second mapping of key 200, yet it raises that key just as the first
    // would.
    zavKeyboardSetKeyState(4, 1);
    zavKeyboardUpdate();
    EXPECT_EQ(zavKeyboardGetState(200), ZAV_KEY_STATE_DOWN | ZAV_KEY_STATE_PRESSED);
    zavKeyboardSetKeyState(8, 1);
    // Space is already down when Enter is let go, so key 200 stays down and shows both edges. The
    // callbacks do not merge the two keys: 200 is reported pressed twice, and released once while
    // Space still holds it.
    zavKeyboardSetKeyState(4, 0);
    zavKeyboardUpdate();
    EXPECT_EQ(zavKeyboardGetState(200), ZAV_KEY_STATE_DOWN | ZAV_KEY_STATE_PRESSED | ZAV_KEY_STATE_RELEASED);
    std::vector<Seen> want = {{K, 0, {4, 1}}, {K, 0, {200, 1}}, {K, 0, {8, 1}}, {K, 0, {200, 1}},
                              {K, 0, {4, 0}}, {K, 0, {200, 0}}};
    EXPECT_EQ(delivered(), want);
}

// Only LSK as the first mapping gives the layout 1, 0. RSK and an ordinary key such as Space both
// give 0, 1.
TEST_F(Input, SoftKeyLayoutFollowsTheFirstMappingOfTheASoftKey) {
    struct Case {
        const char* ask;
        int32_t first, second;
    } cases[] = {{"LSK", 1, 0}, {"RSK", 0, 1}, {"Space", 0, 1}};
    for (const Case& c : cases) {
        // The layout is set to values no case expects, so one left by the previous case cannot
        // pass.
        zavDeviceSetKeyboardLayout_internal(-1, -1);
        zavConfigSetString("zav", "KeyAbsASK", c.ask, 1);
        zavDeviceInit(ZAV_MODULE_KEYBOARD);
        int32_t first = 0, second = 0;
        zavDeviceGetKeyboardLayout_internal(&first, &second);
        EXPECT_EQ(first, c.first) << c.ask;
        EXPECT_EQ(second, c.second) << c.ask;
        zavDeviceTerminate(ZAV_MODULE_KEYBOARD);
    }
}

TEST_F(Input, CharactersQueueSixteenAndOnlyWhenEnabled) {
    start();
    zavKeyboardAddChar('x');
    EXPECT_EQ(zavKeyboardGetChar(), 0xFFFF) << "character input is off unless configured";
    // The setting is read when the module is initialised, so the modules are terminated before
    // starting again with it.
    zavDeviceTerminate(zavtest::kInputBits);
    start({{"KeyCharDisable", "0"}});
    // Adds 'a' to 'q', 17 characters for 16 places. The oldest, 'a', is dropped; after 'b' the 15
    // reads below take 'c' to 'q' and leave the queue empty.
    for (uint16_t c = 'a'; c < 'a' + 17; c++) zavKeyboardAddChar(c);
    // 0xFFFF is the answer of an empty queue, so it is not accepted as a character.
    zavKeyboardAddChar(0xFFFF);
    EXPECT_EQ(zavKeyboardGetChar(), 'b') << "the 17th dropped the first";
    for (int i = 0; i < 15; i++) zavKeyboardGetChar();
    EXPECT_EQ(zavKeyboardGetChar(), 0xFFFF);
    // One callback for each of the 17 characters, the dropped 'a' included, and none for 0xFFFF.
    EXPECT_EQ(delivered().size(), 17u);
}

TEST_F(Input, CharacterInputPropertyAsksForTheVirtualKeyboard) {
    start();
    // Requests are read by index, and -1 marks the end. The loop skips those already recorded, so
    // the checks below see only what this test asks for.
    int32_t before = 0;
    while (zavPpsNavigatorKeyboardRequest(before) != -1) before++;
    EXPECT_EQ(zavKeyboardGetInt(ZAV_KEYBOARD_PROP_GET_CHAR_ENABLED), 0);
    EXPECT_EQ(zavKeyboardSetInt(ZAV_KEYBOARD_PROP_GET_CHAR_ENABLED, 1), ZAV_OK);
    EXPECT_EQ(zavKeyboardSetInt(ZAV_KEYBOARD_PROP_GET_CHAR_ENABLED, 1), ZAV_OK);
    EXPECT_EQ(zavKeyboardSetInt(ZAV_KEYBOARD_PROP_GET_CHAR_ENABLED, 0), ZAV_OK);
    EXPECT_EQ(zavPpsNavigatorKeyboardRequest(before), 1);
    EXPECT_EQ(zavPpsNavigatorKeyboardRequest(before + 1), 0);
    EXPECT_EQ(zavPpsNavigatorKeyboardRequest(before + 2), -1) << "an unchanged value asks nothing";
    struct Case {
        int32_t property, value;
    } refused[] = {{4, 2}, {4, -1}, {0, 1}, {3, 0}, {5, 0}};
    // Property 4 takes neither 2 nor -1, and properties 0, 3 and 5 cannot be set with these
    // values. Each refusal records error 1.
    for (const Case& c : refused) {
        EXPECT_EQ(zavKeyboardSetInt(c.property, c.value), ZAV_FAIL) << c.property << " " << c.value;
        EXPECT_EQ(zavKeyboardGetError(), 1);
    }
    EXPECT_EQ(zavKeyboardGetInt(5), -1);
    EXPECT_EQ(zavKeyboardGetInt(-1), -1);
}

// The setting counts as yes or no: 5 reads back as 1.
TEST_F(Input, HardwarePropertiesAreOverriddenByConfiguration) {
    start({{"KeyHasDirnKeys", "5"}, {"KeyHasKeypad", "0"}});
    EXPECT_EQ(zavKeyboardGetInt(ZAV_KEYBOARD_PROP_HAS_DIRECTION), 1);
    EXPECT_EQ(zavKeyboardGetInt(ZAV_KEYBOARD_PROP_HAS_KEYPAD), 0);
    EXPECT_EQ(zavKeyboardGetInt(ZAV_KEYBOARD_PROP_HAS_ALPHA), 0);
    EXPECT_EQ(zavKeyboardGetInt(ZAV_KEYBOARD_PROP_DPAD_ROTATION), 0);
}

// An uninitialised module answers zavKeyboardGetChar with 0, not with the 0xFFFF of an empty
// queue, so the error code is what tells the two apart.
TEST_F(Input, QueriesOfAnUninitialisedKeyboardRecordError5) {
    start({{"DisableKeyboard", "1"}});
    zavDeviceTerminate(ZAV_MODULE_KEYBOARD);
    EXPECT_EQ(zavKeyboardGetState(1), 0);
    EXPECT_EQ(zavKeyboardGetError(), 5);
    EXPECT_EQ(zavKeyboardGetChar(), 0);
    EXPECT_EQ(zavKeyboardGetError(), 5);
}

TEST_F(Input, ClearReleasesWhatTheSnapshotHoldsDown) {
    start();
    zavKeyboardSetKeyState(13, 1);
    // The update puts the press into the snapshot, from which the clear works. Its callback is
    // then drained so that only the release remains to be compared.
    zavKeyboardUpdate();
    delivered();
    zavKeyboardClear(1);
    std::vector<Seen> want = {{K, 0, {13, 0}}};
    EXPECT_EQ(delivered(), want);
    // The clear changes the snapshot itself: the key reads 0 without another update.
    EXPECT_EQ(zavKeyboardGetState(13), 0);
}

}  // namespace
