// The publish/subscribe service: an in-process store of objects addressed by
// path ("/pps/services/dialog/control"), spoken to in the PPS text encoding
// ("@object" then one "name:encoding:value" line per attribute), with the
// device's own responders behind the control objects the runtime uses.
#ifndef ZAV_SERVICES_PPS_H
#define ZAV_SERVICES_PPS_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

// ---- Encoder -------------------------------------------------------------
// Top level: StartObject("@name") writes the object line; attributes are
// "name::text", "name:n:number", "name:b:true", "name:json:...". Inside a
// JSON value (StartObject/StartArray on a plain name, or nested), members are
// written as JSON. Any misuse sets the error, which stays until Reset.
enum { ZAV_PPS_MAX_DEPTH = 32 };

typedef struct zavPpsEncoder {
    char* buffer;
    size_t length;
    size_t capacity;
    int32_t depth;                      // open JSON containers
    uint8_t kind[ZAV_PPS_MAX_DEPTH];    // 'o' object or 'a' array
    uint8_t members[ZAV_PPS_MAX_DEPTH]; // whether a member was written (comma needed)
    int32_t error;
} zavPpsEncoder;

void zavPpsEncoderInit(zavPpsEncoder* e);
void zavPpsEncoderReset(zavPpsEncoder* e);
void zavPpsEncoderCleanup(zavPpsEncoder* e);
zavResult zavPpsEncoderStartObject(zavPpsEncoder* e, const char* name);
zavResult zavPpsEncoderEndObject(zavPpsEncoder* e);
zavResult zavPpsEncoderStartArray(zavPpsEncoder* e, const char* name);
zavResult zavPpsEncoderEndArray(zavPpsEncoder* e);
zavResult zavPpsEncoderAddString(zavPpsEncoder* e, const char* name, const char* value);
zavResult zavPpsEncoderAddInt(zavPpsEncoder* e, const char* name, int64_t value);
zavResult zavPpsEncoderAddBool(zavPpsEncoder* e, const char* name, zavBool value);
// A value that is already JSON text (checked by parsing it).
zavResult zavPpsEncoderAddJson(zavPpsEncoder* e, const char* name, const char* json);
const char* zavPpsEncoderBuffer(const zavPpsEncoder* e);  // terminated; null after an error
size_t zavPpsEncoderLength(const zavPpsEncoder* e);

// ---- Decoder -------------------------------------------------------------
// Parses one or more objects into a tree; Push/Pop walk into JSON objects and
// arrays; the getters read members of the current node.
typedef enum zavPpsType {
    ZAV_PPS_NONE = 0,
    ZAV_PPS_OBJECT,
    ZAV_PPS_ARRAY,
    ZAV_PPS_STRING,
    ZAV_PPS_NUMBER,
    ZAV_PPS_BOOL,
    ZAV_PPS_NULL
} zavPpsType;

typedef struct zavPpsDecoder zavPpsDecoder;

zavPpsDecoder* zavPpsDecoderCreate(void);
void zavPpsDecoderDestroy(zavPpsDecoder* d);
// 0 on success; 1 for text that is not valid PPS (or JSON inside it).
zavResult zavPpsDecoderParse(zavPpsDecoder* d, const char* text, size_t length);
// Name of the (first) object, without "@"; empty when the text had none.
const char* zavPpsDecoderObjectName(const zavPpsDecoder* d);
// Moves into the object or array member name (or, inside an array, element
// "0", "1", ...); 1 when there is none.
zavResult zavPpsDecoderPush(zavPpsDecoder* d, const char* name);
zavResult zavPpsDecoderPop(zavPpsDecoder* d);
zavPpsType zavPpsDecoderType(const zavPpsDecoder* d, const char* name);
zavResult zavPpsDecoderGetInt(const zavPpsDecoder* d, const char* name, int32_t* out);
zavResult zavPpsDecoderGetString(const zavPpsDecoder* d, const char* name, const char** out);
zavResult zavPpsDecoderGetBool(const zavPpsDecoder* d, const char* name, zavBool* out);
int32_t zavPpsDecoderLength(const zavPpsDecoder* d);  // members of the current node
// Writes the tree as indented text (diagnostics).
void zavPpsDecoderDump(const zavPpsDecoder* d, char* out, size_t outSize);

// ---- Store ---------------------------------------------------------------
enum { ZAV_PPS_READ = 1, ZAV_PPS_WRITE = 2, ZAV_PPS_CREATE = 4 };

// A responder answers what is written to its path. message is the decoded
// write; it may add an answer to reply (sent to the writer's next read).
// Returns 0 to accept the write, 1 to refuse it (the write then fails).
typedef int (*zavPpsResponder)(const char* path, zavPpsDecoder* message, zavPpsEncoder* reply, void* user);

// Opens an object; -1 when it does not exist (without ZAV_PPS_CREATE) or the
// path is not absolute. Control objects with a responder always exist.
// "<folder>/.all" opens every object directly in the folder for reading:
// each read gives the objects that changed since the handle last read them.
// Open options after "?" ("?delta") are accepted and do not change this.
int32_t zavPpsOpen(const char* path, int32_t flags);
// Writes PPS text; plain objects take the attributes into their state.
// Returns the byte count or -1.
int32_t zavPpsWrite(int32_t handle, const void* data, size_t length);
// Copies the next answer or, for plain objects, the object's state when it
// changed since this handle last read it. 0 when nothing is waiting, -1 for a
// bad handle. An answer longer than size is cut to size bytes.
int32_t zavPpsRead(int32_t handle, void* buffer, size_t size);
void zavPpsClose(int32_t handle);
// Replaces (or with null removes) the responder of path.
void zavPpsSetResponder(const char* path, zavPpsResponder responder, void* user);

// A responder that answers later (a dialog the user has to answer) takes a
// ticket for the writer's handle while it runs, adds nothing to reply, and
// delivers the answer with the ticket once it has it: it reaches the
// writer's next read like an immediate answer.
typedef uint64_t zavPpsReplyTicket;
// The ticket of the write being answered; 0 outside a responder.
zavPpsReplyTicket zavPpsReplyLater(void);
// 0 when delivered; 1 when the writer has closed its handle meanwhile.
zavResult zavPpsReplyDeliver(zavPpsReplyTicket ticket, const char* text, size_t length);
// Whether the writer still holds the handle the ticket answers.
zavBool zavPpsReplyWaiting(zavPpsReplyTicket ticket);
// Forgets every object and open handle and puts the built-in responders back.
void zavPpsReset(void);

// ---- Built-in responders -------------------------------------------------
#define ZAV_PPS_DIALOG_PATH "/pps/services/dialog/control"
#define ZAV_PPS_NAVIGATOR_PATH "/pps/services/navigator/control"

// Copies the index-th invoke request the navigator has received (oldest
// first) into out; 1 past the end. The url is only recorded, never opened or
// handed to a shell.
zavResult zavPpsNavigatorInvoke(int32_t index, char* out, size_t outSize);
int32_t zavPpsNavigatorInvokeCount(void);
// Virtual-keyboard requests (show 1, hide 0): recorded in order and reported
// on standard error, as this device has no on-screen keyboard.
void zavPpsNavigatorKeyboard(zavBool show);
// The index-th request (oldest first): 1 show, 0 hide, -1 past the end.
int32_t zavPpsNavigatorKeyboardRequest(int32_t index);
// Dialogs the headless responder has answered in this process.
int32_t zavPpsDialogCount(void);
// The headless dialog responder (installed on ZAV_PPS_DIALOG_PATH by
// default): the dialog's text goes to standard error and the device
// profile's policy picks the button; a prompt answers with the profile's
// prompt text, or else its default. A desktop backend that shows dialogs
// itself hands it the ones it does not show.
int zavPpsDialogPolicyResponder(const char* path, zavPpsDecoder* message, zavPpsEncoder* reply, void* user);
// Writes a dialog's answer: "res" show, the request's "id" and "dat" with
// "resp_obj" {"selectedIndex", and "inputField" when input is not null}.
// A dialog's reader takes answers of at most ZAV_PPS_DIALOG_ANSWER_MAX
// bytes: longer input is cut at a character boundary so the answer fits,
// and the cut is said on standard error. Replaces what reply held; returns
// the input bytes kept.
enum { ZAV_PPS_DIALOG_ANSWER_MAX = 1024 };
size_t zavPpsDialogAnswer(zavPpsEncoder* reply, const char* id, int32_t selectedIndex, const char* input);

ZAV_EXTERN_C_END

#endif
