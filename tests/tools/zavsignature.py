"""The export list's signature column from C prototypes: one letter per
argument (i integer word, p pointer, s text pointer, f float, d double,
l 64-bit integer) and one for the result (v none, r result code, h number
whose failure is -1, i integer, p pointer, s text, f, d, l)."""
import re

POINTER_TYPES = {'EGLClientBuffer', 'EGLConfig', 'EGLContext', 'EGLDisplay', 'EGLNativeDisplayType',
                 'EGLNativePixmapType', 'EGLNativeWindowType', 'EGLSurface', 'zavCallback',
                 'zavCompressionReadCallback', 'zavCryptoSha1Context',
                 '__eglMustCastToProperFunctionPointerType'}
TEXT_TYPES = {'const char *', 'const GLchar *'}
TEXT_RESULTS = {'const char *', 'char *', 'const GLubyte *'}
FLOAT_TYPES = {'float', 'GLfloat', 'GLclampf'}
DOUBLE_TYPES = {'double'}
WIDE_TYPES = {'int64_t', 'uint64_t', 'long long', 'unsigned long long'}
# Numbers whose failure value is -1 besides every GetInt.
MINUS_ONE = {'zavSoundGetFreeChannel', 'zavSocketRecv', 'zavSocketRecvFrom', 'zavSocketSend', 'zavSocketSendTo',
             'zavKeyboardGetChar'}


def arg_letter(t):
    if t in TEXT_TYPES:
        return 's'
    if '*' in t or '[' in t or t in POINTER_TYPES:
        return 'p'
    if t in FLOAT_TYPES:
        return 'f'
    if t in DOUBLE_TYPES:
        return 'd'
    if t in WIDE_TYPES:
        return 'l'
    return 'i'


def result_letter(name, t):
    if t == 'void':
        return 'v'
    if t == 'zavResult':
        return 'r'
    if t in TEXT_RESULTS:
        return 's'
    letter = arg_letter(t)
    if letter == 'i' and (name.endswith('GetInt') or name in MINUS_ONE):
        return 'h'
    return letter


def words_of(args):
    """Argument words under the base AAPCS: 64-bit values start at an even word."""
    n = 0
    for c in args:
        if c in 'dl':
            n += n & 1
            n += 2
        else:
            n += 1
    return n


def signature(name, result_type, arg_types):
    args = ''.join(arg_letter(t) for t in arg_types)
    return words_of(args), result_letter(name, result_type), args


def parse_list(text):
    """(index, name, attribute, words, result, args) of every row of the export list."""
    rows = re.findall(r'^ZAV_EXPORT\((\d+), (\w+), (0x[0-9A-F]{2}), (\d+), \'(\w)\', "(\w*)"\)', text, re.M)
    return [(int(i), n, int(a, 16), int(w), r, g) for i, n, a, w, r, g in rows]
