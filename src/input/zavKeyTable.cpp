// The key table: for each of the 211 key codes its mapping name (accepted in
// configuration), its display name and the platform key symbol producing it.
#include "input/zavKeyTable.h"

#include "stdlib/YtStdlib.h"

namespace {

// Builds one table, indexed by key code, from a list of individually named keys and from loops
// over the regular groups: digits, letters, function keys, number pad and buttons. It is built at
// the first lookup and stays constant afterwards. Lookups by code index it directly, while lookups
// by symbol or name scan it from code 1, so 0 can mean that no key was found. An empty name and a
// symbol of -1 mark what a code does not have, and the scans have to refuse these values as input.
struct Named {
    int16_t code;
    const char* mapping;  // null: none
    const char* display;
    int32_t symbol;       // -1: none
};

// Codes 13 to 68 and 89 to 96 are missing here because build() makes them in its loops. Codes in
// neither place, such as 7 or 108, keep the defaults.
const Named kNamed[] = {
    {1, "Esc", "Esc", 0xF01B},        {2, "Tab", "Tab", -1},           {3, "Backspace", "Bspc", 0xF008},
    {4, "Enter", "CR", 0xF00D},       {5, "Shift", "Shift", -1},       {6, "Control", "Ctrl", -1},
    {8, "Space", "Spc", ' '},         {9, "Left", "Left", 0xF051},     {10, "Up", "Up", 0xF052},
    {11, "Right", "Right", 0xF053},   {12, "Down", "Down", 0xF054},    {69, "NumPadPlus", "NPPlus", '+'},
    {70, "NumPadMinus", "NPMin", -1}, {71, "NumPadEnter", "NUMPCR", -1}, {72, "RSK", "RSK", -1},
    {73, "LSK", "LSK", -1},           {74, "LS", "LS", -1},            {75, "RS", "RS", -1},
    {76, "Hash", "#", '#'},           {77, "Star", "*", '*'},          {78, "Ok", "Ok", -1},
    {79, "CLR", "Clr", -1},           {80, "VolUp", "VolUp", -1},      {81, "VolDown", "VolDwn", -1},
    {82, "Camera", "Cam", -1},        {83, "Mic", "Mic", -1},          {84, "Fn", "Fn", -1},
    {85, "Sym", "Sym", -1},           {86, "Accept", "Accept", -1},    {87, "End", "End", -1},
    {88, "HomePage", "HomePage", -1}, {97, "F11", "F11", -1},          {98, "F12", "F12", -1},
    {99, "Alt", "Alt", -1},           {100, nullptr, "R Ctrl", -1},    {101, nullptr, "R Alt", -1},
    {102, nullptr, "R Shift", -1},    {103, nullptr, "Backtick", -1},  {104, "Comma", "Comma", ','},
    {105, "Period", "Period", '.'},   {106, nullptr, "Slash", -1},     {107, nullptr, "Back Slash", -1},
    {110, nullptr, "L Brkt", -1},     {111, nullptr, "R Brkt", -1},    {112, nullptr, "Equals", '='},
    {113, "Minus", "Minus", '-'},     {118, nullptr, "Insert", -1},    {119, "Home", "Home", -1},
    {125, "At", "@", '@'},            {126, "Back", "Back", -1},       {127, "Menu", "Menu", -1},
    {128, "Search", "Search", -1},
};

// Texts have room for 11 characters and the terminating zero; "NumPadEnter" fills its entry
// exactly.
struct Table {
    char mapping[ZAV_KEY_TABLE_SIZE][12];
    char alias[ZAV_KEY_TABLE_SIZE][12];  // the second accepted spelling ("F01", "NumPad07", "a"), or empty
    char display[ZAV_KEY_TABLE_SIZE][12];
    int32_t symbol[ZAV_KEY_TABLE_SIZE];
};

// Cuts longer text to 11 characters, so a longer name would no longer match in full.
void put(char* out, const char* text) { strlcpy(out, text, 12); }

Table build() {
    // Zeroing leaves mapping and alias as empty strings, which the lookups take as no name.
    Table t{};
    // The defaults go in before the names, so codes without an entry show "###" and answer no
    // symbol.
    for (int c = 0; c < ZAV_KEY_TABLE_SIZE; c++) {
        put(t.display[c], "###");
        t.symbol[c] = -1;
    }
    for (const Named& n : kNamed) {
        if (n.mapping) put(t.mapping[n.code], n.mapping);
        put(t.display[n.code], n.display);
        t.symbol[n.code] = n.symbol;
    }
    char text[12];
    // For i = 7 this fills code 20 with "7" and symbol '7', and code 66 with "NumPad7", "NumPad07"
    // and "NP7". The number pad digits keep symbol -1, so a digit character leads to codes 13 to
    // 22.
    for (int i = 0; i < 10; i++) {
        text[0] = (char)('0' + i), text[1] = 0;
        put(t.mapping[13 + i], text);
        put(t.display[13 + i], text);
        t.symbol[13 + i] = '0' + i;
        YtSnprintf(text, sizeof text, "NumPad%d", i);
        put(t.mapping[59 + i], text);
        YtSnprintf(text, sizeof text, "NumPad0%d", i);
        put(t.alias[59 + i], text);
        YtSnprintf(text, sizeof text, "NP%d", i);
        put(t.display[59 + i], text);
    }
    // For i = 2 this fills code 25 with "C", alias "c" and symbol 'c'. The symbol is the small
    // letter, so the symbol 'A' finds no key.
    for (int i = 0; i < 26; i++) {
        text[0] = (char)('A' + i), text[1] = 0;
        put(t.mapping[23 + i], text);
        put(t.display[23 + i], text);
        text[0] = (char)('a' + i);
        put(t.alias[23 + i], text);
        t.symbol[23 + i] = 'a' + i;
    }
    for (int i = 1; i <= 10; i++) {
        YtSnprintf(text, sizeof text, "F%d", i);
        put(t.mapping[48 + i], text);
        put(t.display[48 + i], text);
        // "F10" has two digits already and gets no second spelling.
        if (i < 10) {
            YtSnprintf(text, sizeof text, "F0%d", i);
            put(t.alias[48 + i], text);
        }
    }
    for (int i = 1; i <= 8; i++) {
        YtSnprintf(text, sizeof text, "Button%d", i);
        put(t.mapping[88 + i], text);
        YtSnprintf(text, sizeof text, "Button0%d", i);
        put(t.alias[88 + i], text);
        YtSnprintf(text, sizeof text, "BT%d", i);
        put(t.display[88 + i], text);
    }
    return t;
}

// The language makes sure that the first call builds the table once, even when several threads
// arrive together.
const Table& table() {
    static const Table t = build();
    return t;
}

// Guards the array accesses by code, as the keyboard module has codes beyond this table.
bool inTable(int32_t code) { return code >= 0 && code < ZAV_KEY_TABLE_SIZE; }

}  // namespace

namespace zavkeys {

const char* mappingName(int32_t code) { return inTable(code) && table().mapping[code][0] ? table().mapping[code] : nullptr; }

// Code 0 keeps its default "###", so it serves for codes outside the table and the result is never
// null.
const char* displayName(int32_t code) { return inTable(code) ? table().display[code] : table().display[0]; }

int32_t symbol(int32_t code) { return inTable(code) ? table().symbol[code] : -1; }

int32_t codeFromSymbol(int32_t sym) {
    // Without this, -1 would match the first key that has no symbol, code 2.
    if (sym < 0) return 0;
    for (int c = 1; c < ZAV_KEY_TABLE_SIZE; c++)
        if (table().symbol[c] == sym) return c;
    return 0;
}

// Only the spellings the table lists: a name such as "F00" or "Button9" that a
// looser reading of the digit forms would take is unknown.
int32_t codeFromMappingName(const char* name) {
    // An empty name would otherwise match the first code without a mapping name, code 7. The scan
    // skips empty aliases for the same reason.
    if (!name || !*name) return 0;
    for (int c = 1; c < ZAV_KEY_TABLE_SIZE; c++)
        if (YtStrcmp(table().mapping[c], name) == 0 || (table().alias[c][0] && YtStrcmp(table().alias[c], name) == 0))
            return c;
    return 0;
}

}  // namespace zavkeys
