/* Constants of the application interface: error codes, property ids,
 * callback ids, codecs and states, by module. */
#ifndef ZAV_SDK_CONSTANTS_H
#define ZAV_SDK_CONSTANTS_H

/* Numbers that applications compile in and the runtime must agree on, so changing a value breaks
   programs already built. A number means something only together with its module and its kind:
   1000 is an unsupported format for audio, a bad mode for files and a blocked call for sockets.
   Error code 1 is the argument error in each module here that names one, matching
   ZAV_ERROR_ARGUMENT in zavTypes.h. Most groups are plain ids with gaps in places, while the file
   lookup and access groups are bit masks to be combined. The key codes at the end are one enum
   with runs that code may index into. */
#define ZAV_AUDIO_CB_STOP                        2

/* Audio and video number their codecs separately: AAC is 3 here and 10 for video, AMR is 8 here
   and 6 for video. */
#define ZAV_AUDIO_CODEC_MIDI                     1
#define ZAV_AUDIO_CODEC_MP3                      2
#define ZAV_AUDIO_CODEC_AAC                      3
#define ZAV_AUDIO_CODEC_AACPLUS                  4
#define ZAV_AUDIO_CODEC_QCP                      5
#define ZAV_AUDIO_CODEC_PCM                      6
#define ZAV_AUDIO_CODEC_SPF                      7
#define ZAV_AUDIO_CODEC_AMR                      8

#define ZAV_AUDIO_ERROR_ARGUMENT                 1
/* The same value as ZAV_ERROR_NOT_AVAILABLE, which the types header lists among the errors common
   to the modules; from 1000 upwards each module gives codes its own meaning. */
#define ZAV_AUDIO_ERROR_NOT_READY                5
#define ZAV_AUDIO_ERROR_FILE                     6
#define ZAV_AUDIO_ERROR_UNSUPPORTED_FORMAT       1000
#define ZAV_AUDIO_ERROR_WRONG_STATE              1001

/* The states sort by name here, not by value: stopped is 0, playing 1 and paused 2. A nonzero
   state therefore does not mean that sound is playing. */
#define ZAV_AUDIO_PAUSED                         2

#define ZAV_AUDIO_PLAYING                        1

/* Ids 0 to 3 match the video properties, but the two lists part after that: 5 is the channel count
   here and the availability property for video, while 6 is availability here. */
#define ZAV_AUDIO_PROP_VOLUME                    0
#define ZAV_AUDIO_PROP_STATUS                    1
#define ZAV_AUDIO_PROP_POSITION                  2
#define ZAV_AUDIO_PROP_VOLUME_DEFAULT            3
#define ZAV_AUDIO_PROP_CHANNEL                   4
#define ZAV_AUDIO_PROP_NUM_CHANNELS              5
#define ZAV_AUDIO_PROP_AVAILABLE                 6

#define ZAV_AUDIO_STOPPED                        0

#define ZAV_CHANNEL_CB_END_SAMPLE                0
/* The mono and stereo generator ids are not neighbours: 2 lies between them and is the stop id,
   the same value as in the audio and video groups. */
#define ZAV_CHANNEL_CB_GEN_AUDIO                 1
#define ZAV_CHANNEL_CB_STOP                      2
#define ZAV_CHANNEL_CB_GEN_AUDIO_STEREO          3

#define ZAV_CHANNEL_PROP_PITCH                   0
#define ZAV_CHANNEL_PROP_RATE                    1
#define ZAV_CHANNEL_PROP_USER_VALUE              2
/* Volume is 3 for a channel but 0 for audio, sound and video, so a property id cannot be passed
   from one module to another. */
#define ZAV_CHANNEL_PROP_VOLUME                  3
#define ZAV_CHANNEL_PROP_STATUS                  4
#define ZAV_CHANNEL_PROP_PAUSED                  5

#define ZAV_CRYPTO_ERROR_ARGUMENT                1
#define ZAV_CRYPTO_ERROR_TOO_MANY                2
#define ZAV_CRYPTO_ERROR_INTERNAL                6
#define ZAV_CRYPTO_ERROR_VERIFY_FAILED           1001

#define ZAV_FILE_ERROR_ARGUMENT                  1
#define ZAV_FILE_ERROR_NO_SLOT                   2
#define ZAV_FILE_ERROR_MISSING                   4
#define ZAV_FILE_ERROR_NOT_READY                 5
#define ZAV_FILE_ERROR_IO                        6
#define ZAV_FILE_ERROR_READ_ONLY                 7
#define ZAV_FILE_ERROR_OTHER                     9
#define ZAV_FILE_ERROR_BAD_DRIVE                 10
#define ZAV_FILE_ERROR_BAD_PATH                  11
#define ZAV_FILE_ERROR_SHORT_WRITE               12
#define ZAV_FILE_ERROR_BAD_MODE                  1000
#define ZAV_FILE_ERROR_EXISTS                    1001
#define ZAV_FILE_ERROR_NOT_EMPTY                 1002
#define ZAV_FILE_ERROR_DENIED                    1003
#define ZAV_FILE_ERROR_END_OF_LIST               1004
#define ZAV_FILE_ERROR_END_OF_FILE               1005

/* Info ids start at 0, while the file property ids below start at 1; the two sets overlap, so 1 is
   either a directory test or the ROM drive property. */
#define ZAV_FILE_INFO_EXISTS                     0
#define ZAV_FILE_INFO_IS_DIRECTORY               1
#define ZAV_FILE_INFO_USER_FS_ONLY               2
#define ZAV_FILE_INFO_WRITABLE                   3
#define ZAV_FILE_INFO_SIZE                       4
#define ZAV_FILE_INFO_MODIFIED_TIME              5
#define ZAV_FILE_INFO_FREE_SPACE                 6
#define ZAV_FILE_INFO_DRIVE                      7
#define ZAV_FILE_INFO_DRIVE_SIZE                 8
#define ZAV_FILE_INFO_SYSTEM_PATH                9

#define ZAV_FILE_PROP_HAS_ROM_DRIVE              1
#define ZAV_FILE_PROP_RAM_DRIVE_SIZE             2
#define ZAV_FILE_PROP_RAM_DRIVE_FREE             3

#define ZAV_KEYBOARD_PROP_HAS_KEYPAD             0
#define ZAV_KEYBOARD_PROP_HAS_ALPHA              1
#define ZAV_KEYBOARD_PROP_HAS_DIRECTION          2
#define ZAV_KEYBOARD_PROP_DPAD_ROTATION          3
#define ZAV_KEYBOARD_PROP_GET_CHAR_ENABLED       4

#define ZAV_ORIENTATION_LOCK_FREE                0
#define ZAV_ORIENTATION_LOCK_PORTRAIT            1
#define ZAV_ORIENTATION_LOCK_LANDSCAPE           2
/* Each fixed lock is its plain lock plus 2: portrait 1 becomes 3, landscape 2 becomes 4. Keep that
   spacing if values are ever added. */
#define ZAV_ORIENTATION_LOCK_FIXED_PORTRAIT      3
#define ZAV_ORIENTATION_LOCK_FIXED_LANDSCAPE     4

#define ZAV_POINTER_PROP_AVAILABLE               0
#define ZAV_POINTER_PROP_MULTI_TOUCH_AVAILABLE   4

#define ZAV_SECURESTORAGE_ERROR_ARGUMENT         1
#define ZAV_SECURESTORAGE_ERROR_NOT_FOUND        4
#define ZAV_SECURESTORAGE_ERROR_IO               6
#define ZAV_SECURESTORAGE_ERROR_TOO_SMALL        1000
#define ZAV_SECURESTORAGE_ERROR_CORRUPT          1001

#define ZAV_SOCKET_CB_LOOKUP                     0
#define ZAV_SOCKET_CB_CONNECT                    1
#define ZAV_SOCKET_CB_ACCEPT                     2
#define ZAV_SOCKET_CB_READABLE                   3
#define ZAV_SOCKET_CB_WRITABLE                   4

#define ZAV_SOCKET_ERROR_NONE                    0
#define ZAV_SOCKET_ERROR_ARGUMENT                1
#define ZAV_SOCKET_ERROR_TOO_MANY                2
#define ZAV_SOCKET_ERROR_NOT_READY               5
#define ZAV_SOCKET_ERROR_UNSUPPORTED             7
#define ZAV_SOCKET_ERROR_WOULD_BLOCK             1000
#define ZAV_SOCKET_ERROR_IN_PROGRESS             1001
#define ZAV_SOCKET_ERROR_BUSY                    1002
#define ZAV_SOCKET_ERROR_NOT_SOCKET              1003
/* The codes jump from 1003 to 1005, so a table indexed by code minus 1000 needs an empty place at
   4. */
#define ZAV_SOCKET_ERROR_ADDRESS_IN_USE          1005
#define ZAV_SOCKET_ERROR_UNREACHABLE             1006
#define ZAV_SOCKET_ERROR_CONNECTION_LOST         1007
#define ZAV_SOCKET_ERROR_ALREADY_CONNECTED       1008
#define ZAV_SOCKET_ERROR_NOT_CONNECTED           1009
#define ZAV_SOCKET_ERROR_BROKEN_PIPE             1010
#define ZAV_SOCKET_ERROR_TIMED_OUT               1011
#define ZAV_SOCKET_ERROR_REFUSED                 1012
#define ZAV_SOCKET_ERROR_HOST_NOT_FOUND          1013

/* These are the interface's own option numbers, not those of the platform's socket headers, and
   need translating: keepalive is 2 here, while SO_KEEPALIVE is 9 on most Linux systems. */
#define ZAV_SOCKET_OPT_NODELAY                   1
#define ZAV_SOCKET_OPT_KEEPALIVE                 2
#define ZAV_SOCKET_OPT_BROADCAST                 3
#define ZAV_SOCKET_OPT_ADD_MEMBERSHIP            4
#define ZAV_SOCKET_OPT_DROP_MEMBERSHIP           5

#define ZAV_SOCKET_PROP_MAX_SOCKETS              0
#define ZAV_SOCKET_PROP_NETWORK_UP               1
#define ZAV_SOCKET_PROP_NETWORK_TYPE             2
#define ZAV_SOCKET_PROP_DOMAIN_NAME              3
#define ZAV_SOCKET_PROP_HOST_NAME                4

#define ZAV_SOUND_ERROR_ARGUMENT                 1
#define ZAV_SOUND_ERROR_NOT_READY                5

#define ZAV_SOUND_PROP_VOLUME                    0
#define ZAV_SOUND_PROP_OUTPUT_FREQ               1
#define ZAV_SOUND_PROP_DEFAULT_FREQ              2
#define ZAV_SOUND_PROP_NUM_CHANNELS              3
#define ZAV_SOUND_PROP_USED_CHANNELS             4
#define ZAV_SOUND_PROP_AVAILABLE                 5
#define ZAV_SOUND_PROP_VOLUME_DEFAULT            6
#define ZAV_SOUND_PROP_STEREO_ENABLED            7

#define ZAV_SURFACE_PROP_WIDTH                   0
#define ZAV_SURFACE_PROP_HEIGHT                  1
#define ZAV_SURFACE_PROP_PITCH                   2
#define ZAV_SURFACE_PROP_PIXEL_TYPE              3
#define ZAV_SURFACE_PROP_DEVICE_WIDTH            4
#define ZAV_SURFACE_PROP_DEVICE_HEIGHT           5
/* Pixel type comes before pitch here, the reverse of ids 2 and 3. Adding 4 works for width and
   height only: pitch 2 plus 4 gives 6, the device pixel type, and not the device pitch 7. */
#define ZAV_SURFACE_PROP_DEVICE_PIXEL_TYPE       6
#define ZAV_SURFACE_PROP_DEVICE_PITCH            7
#define ZAV_SURFACE_PROP_BLIT_DIRECTION          8
#define ZAV_SURFACE_PROP_DISPLAY                 9
#define ZAV_SURFACE_PROP_DISPLAY_COUNT           10
#define ZAV_SURFACE_PROP_DEVICE_BLIT_DIRECTION   11
#define ZAV_SURFACE_PROP_QUANTISED_WIDTH         12
#define ZAV_SURFACE_PROP_QUANTISED_HEIGHT        13
#define ZAV_SURFACE_PROP_ORIENTATION_LOCK        14

#define ZAV_VIDEO_CB_STOP                        2

#define ZAV_VIDEO_CODEC_MP4                      1
#define ZAV_VIDEO_CODEC_3GPP                     2
#define ZAV_VIDEO_CODEC_JPEG                     3
#define ZAV_VIDEO_CODEC_H263                     4
#define ZAV_VIDEO_CODEC_H264_3GPP                5
#define ZAV_VIDEO_CODEC_AMR                      6
#define ZAV_VIDEO_CODEC_AAC_3GPP                 7
#define ZAV_VIDEO_CODEC_MPEG4                    8
#define ZAV_VIDEO_CODEC_H264                     9
#define ZAV_VIDEO_CODEC_AAC                      10
#define ZAV_VIDEO_CODEC_SWF                      11

#define ZAV_VIDEO_ERROR_ARGUMENT                 1
#define ZAV_VIDEO_ERROR_NOT_READY                5
#define ZAV_VIDEO_ERROR_FILE                     6
#define ZAV_VIDEO_ERROR_UNSUPPORTED              7
#define ZAV_VIDEO_ERROR_UNSUPPORTED_FORMAT       1000
#define ZAV_VIDEO_ERROR_WRONG_STATE              1001

#define ZAV_VIDEO_PROP_VOLUME                    0
#define ZAV_VIDEO_PROP_STATUS                    1
#define ZAV_VIDEO_PROP_POSITION                  2
#define ZAV_VIDEO_PROP_VOLUME_DEFAULT            3
#define ZAV_VIDEO_PROP_AVAILABLE                 5

/* File lookup flags and access values. */
#define ZAV_FS_LOOKUP_WRITE                      0x001
/* Lookup flags each hold one bit and are joined with OR; 0x008, 0x040 and 0x080 have no name. They
   are a different set from the access bits below, where 0x02 means open or create. */
#define ZAV_FS_LOOKUP_NO_USER_FS                 0x002
#define ZAV_FS_LOOKUP_PARENT_DIR                 0x004
#define ZAV_FS_LOOKUP_DIRECTORY                  0x010
#define ZAV_FS_LOOKUP_ANY_ENTRY                  0x020
#define ZAV_FS_LOOKUP_SILENT                     0x100
#define ZAV_FS_LOOKUP_NO_COPY                    0x200
/* The first three access bits say what happens to the file itself, and each mode below holds
   exactly one of them. The next three give the direction of transfer and appending. */
#define ZAV_FILE_ACCESS_MUST_EXIST               0x01
#define ZAV_FILE_ACCESS_OPEN_OR_CREATE           0x02
#define ZAV_FILE_ACCESS_CREATE_TRUNCATE          0x04
#define ZAV_FILE_ACCESS_READ                     0x08
#define ZAV_FILE_ACCESS_WRITE                    0x10
#define ZAV_FILE_ACCESS_APPEND                   0x20
/* The modes are sums of the access bits, written in decimal. Must exist 1 plus read 8 gives 9. */
#define ZAV_FILE_ACCESS_R                        9  /* "r" */
/* Create or truncate 4 plus write 16 gives 20, so opening with this mode discards earlier content. */
#define ZAV_FILE_ACCESS_W                        20 /* "w" */
/* Mode 9 with the write bit 16 added gives 25; the must-exist bit stays, so nothing is created or
   truncated. */
#define ZAV_FILE_ACCESS_R_PLUS                   25 /* "r+" */
/* Mode 20 with the read bit 8 added gives 28; truncation stays. */
#define ZAV_FILE_ACCESS_W_PLUS                   28 /* "w+" */
/* Open or create 2, write 16 and append 32 give 50; with the read bit 8 added the next mode is 58. */
#define ZAV_FILE_ACCESS_A                        50 /* "a" */
#define ZAV_FILE_ACCESS_A_PLUS                   58 /* "a+" */

/* Callback ids per device (register with the module's Register call). */
#define ZAV_DEVICE_CB_PAUSE                      0 /* delivered at once */
#define ZAV_DEVICE_CB_UNPAUSE                    1 /* delivered at once */
#define ZAV_DEVICE_CB_EXIT                       2
/* A count and not an id. It is larger than the last named id plus one, so do not work it out from
   this list. */
#define ZAV_DEVICE_CB_COUNT                      27
#define ZAV_SURFACE_CB_SHOW                      0 /* two zavSurfaceInfo: application surface, destination */
#define ZAV_SURFACE_CB_SIZE_CHANGED              1 /* zavSurfaceSizeEvent */
#define ZAV_SURFACE_CB_COUNT                     3
/* Ids start again at 0 for each device: a pointer button, a key and a surface show are all 0. The
   module whose Register call is used tells them apart. */
#define ZAV_POINTER_CB_BUTTON                    0 /* button, pressed, x, y */
#define ZAV_POINTER_CB_MOTION                    1 /* x, y */
#define ZAV_POINTER_CB_TOUCH                     2 /* slot, pressed, x, y */
#define ZAV_POINTER_CB_TOUCH_MOTION              3 /* slot, x, y */
#define ZAV_KEYBOARD_CB_KEY                      0 /* key code, pressed */
#define ZAV_KEYBOARD_CB_CHAR                     1 /* 16-bit character */
#define ZAV_DEBUG_CB_ERROR                       1
#define ZAV_GL_CB_SUSPEND                        0 /* before a suspend */
#define ZAV_GL_CB_RESUME                         1 /* after a resume */

/* Key codes (zavKey), 0 to 210; 200 to 210 are the abstract game keys,
 * mapped onto real keys by configuration. */
typedef enum {
	/* Zero is kept for no key, so a cleared variable never names a real one. */
	ZAV_KEY_NONE = 0,
	ZAV_KEY_ESC = 1,
	ZAV_KEY_TAB = 2,
	ZAV_KEY_BACKSPACE = 3,
	ZAV_KEY_ENTER = 4,
	ZAV_KEY_SHIFT = 5,
	ZAV_KEY_CONTROL = 6,
	ZAV_KEY_SPACE = 8,
	/* Arrows run left, up, right, down, but the abstract ones at 204 run up, down, left, right. A
	   fixed offset between the two sets gives wrong directions: left 9 plus 195 is 204, abstract
	   up. */
	ZAV_KEY_LEFT = 9,
	ZAV_KEY_UP = 10,
	ZAV_KEY_RIGHT = 11,
	ZAV_KEY_DOWN = 12,
	/* Digits are consecutive, so digit n is ZAV_KEY_0 + n: 7 gives 20. The numeric pad has its own
	   run from 59. */
	ZAV_KEY_0 = 13,
	ZAV_KEY_1 = 14,
	ZAV_KEY_2 = 15,
	ZAV_KEY_3 = 16,
	ZAV_KEY_4 = 17,
	ZAV_KEY_5 = 18,
	ZAV_KEY_6 = 19,
	ZAV_KEY_7 = 20,
	ZAV_KEY_8 = 21,
	ZAV_KEY_9 = 22,
	/* Letters are consecutive from 23 to 48, so a capital letter c maps to ZAV_KEY_A + (c - 'A'):
	   'Z' gives 23 + 25 = 48. */
	ZAV_KEY_A = 23,
	ZAV_KEY_B = 24,
	ZAV_KEY_C = 25,
	ZAV_KEY_D = 26,
	ZAV_KEY_E = 27,
	ZAV_KEY_F = 28,
	ZAV_KEY_G = 29,
	ZAV_KEY_H = 30,
	ZAV_KEY_I = 31,
	ZAV_KEY_J = 32,
	ZAV_KEY_K = 33,
	ZAV_KEY_L = 34,
	ZAV_KEY_M = 35,
	ZAV_KEY_N = 36,
	ZAV_KEY_O = 37,
	ZAV_KEY_P = 38,
	ZAV_KEY_Q = 39,
	ZAV_KEY_R = 40,
	ZAV_KEY_S = 41,
	ZAV_KEY_T = 42,
	ZAV_KEY_U = 43,
	ZAV_KEY_V = 44,
	ZAV_KEY_W = 45,
	ZAV_KEY_X = 46,
	ZAV_KEY_Y = 47,
	ZAV_KEY_Z = 48,
	/* F1 to F10 are consecutive, but F11 and F12 are 97 and 98. F1 plus 10 would be 59, which is
	   keypad 0. */
	ZAV_KEY_F1 = 49,
	ZAV_KEY_F2 = 50,
	ZAV_KEY_F3 = 51,
	ZAV_KEY_F4 = 52,
	ZAV_KEY_F5 = 53,
	ZAV_KEY_F6 = 54,
	ZAV_KEY_F7 = 55,
	ZAV_KEY_F8 = 56,
	ZAV_KEY_F9 = 57,
	ZAV_KEY_F10 = 58,
	ZAV_KEY_NUMPAD0 = 59,
	ZAV_KEY_NUMPAD1 = 60,
	ZAV_KEY_NUMPAD2 = 61,
	ZAV_KEY_NUMPAD3 = 62,
	ZAV_KEY_NUMPAD4 = 63,
	ZAV_KEY_NUMPAD5 = 64,
	ZAV_KEY_NUMPAD6 = 65,
	ZAV_KEY_NUMPAD7 = 66,
	ZAV_KEY_NUMPAD8 = 67,
	ZAV_KEY_NUMPAD9 = 68,
	ZAV_KEY_NUMPADPLUS = 69,
	ZAV_KEY_NUMPADMINUS = 70,
	ZAV_KEY_NUMPADENTER = 71,
	ZAV_KEY_RSK = 72,
	ZAV_KEY_LSK = 73,
	ZAV_KEY_LS = 74,
	ZAV_KEY_RS = 75,
	ZAV_KEY_HASH = 76,
	ZAV_KEY_STAR = 77,
	ZAV_KEY_OK = 78,
	ZAV_KEY_CLR = 79,
	ZAV_KEY_VOLUP = 80,
	ZAV_KEY_VOLDOWN = 81,
	ZAV_KEY_CAMERA = 82,
	ZAV_KEY_MIC = 83,
	ZAV_KEY_FN = 84,
	ZAV_KEY_SYM = 85,
	ZAV_KEY_ACCEPT = 86,
	ZAV_KEY_END = 87,
	ZAV_KEY_HOMEPAGE = 88,
	ZAV_KEY_BUTTON1 = 89,
	ZAV_KEY_BUTTON2 = 90,
	ZAV_KEY_BUTTON3 = 91,
	ZAV_KEY_BUTTON4 = 92,
	ZAV_KEY_BUTTON5 = 93,
	ZAV_KEY_BUTTON6 = 94,
	ZAV_KEY_BUTTON7 = 95,
	ZAV_KEY_BUTTON8 = 96,
	ZAV_KEY_F11 = 97,
	ZAV_KEY_F12 = 98,
	ZAV_KEY_ALT = 99,
	ZAV_KEY_RCTRL = 100,
	ZAV_KEY_RALT = 101,
	ZAV_KEY_RSHIFT = 102,
	ZAV_KEY_BACKTICK = 103,
	ZAV_KEY_COMMA = 104,
	ZAV_KEY_PERIOD = 105,
	ZAV_KEY_SLASH = 106,
	ZAV_KEY_BACKSLASH = 107,
	/* Codes 108 and 109 are skipped, and further gaps follow before 118, 125 and 200. A loop over
	   all codes meets values without a name. */
	ZAV_KEY_LBRACKET = 110,
	ZAV_KEY_RBRACKET = 111,
	ZAV_KEY_EQUALS = 112,
	ZAV_KEY_MINUS = 113,
	ZAV_KEY_INSERT = 118,
	ZAV_KEY_HOME = 119,
	ZAV_KEY_AT = 125,
	ZAV_KEY_BACK = 126,
	ZAV_KEY_MENU = 127,
	ZAV_KEY_SEARCH = 128,
	ZAV_KEY_ABS_GAME_A = 200,
	ZAV_KEY_ABS_GAME_B = 201,
	ZAV_KEY_ABS_GAME_C = 202,
	ZAV_KEY_ABS_GAME_D = 203,
	ZAV_KEY_ABS_UP = 204,
	ZAV_KEY_ABS_DOWN = 205,
	ZAV_KEY_ABS_LEFT = 206,
	ZAV_KEY_ABS_RIGHT = 207,
	ZAV_KEY_ABS_OK = 208,
	ZAV_KEY_ABS_ASK = 209,
	ZAV_KEY_ABS_BSK = 210,
	/* One past the highest code, so an array with this many elements can be indexed by any key
	   code from 0 to 210. */
	ZAV_KEY_MAX = 211
} zavKey;

#endif
