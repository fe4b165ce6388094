#!/usr/bin/env python3
"""Generates the GL forwarding code from one table: the runtime's export list
(which names exist and in which order), the installed Khronos headers (the
prototypes) and the table below (what a pointer argument means).

Outputs (each a C++ fragment included by a hand-written unit):
  ops       opcodes shared by the client libraries and the renderer
  runtime   the runtime's GL wrappers and pointer table (src/gl)
  client    encoders of the client libraries (src/services/gl/client)
  renderer  decoders of the renderer (src/services/gl/renderer)

A function is generated on both sides unless it is listed in MANUAL; its
pointer arguments are described in POINTERS:
  ('in',  expr)   the application's bytes, expr bytes long, copied into the stream
  ('in?', expr)   the same, a null pointer allowed (passed on as null)
  ('out', expr)   expr bytes written back by the renderer (a round trip)
  ('str',)        a NUL-terminated text copied into the stream
expr is C over the function's scalar arguments (as int64_t) and the shared
helpers of zavGLParams.h; `st` is the encoding side's mirrored pixel-store state.
Scalar arguments that are object names are listed in NAMES: the renderer maps
the client's names onto its own ('bind' creates a name on first use).
"""
import re
import sys

POINTERS = {
    'glBindAttribLocation': {'name': ('str',)},
    'glGetAttribLocation': {'name': ('str',)},
    'glGetUniformLocation': {'name': ('str',)},
    'glBufferData': {'data': ('in?', 'size')},
    'glBufferSubData': {'data': ('in', 'size')},
    'glClipPlanef': {'eqn': ('in', '16')},
    'glClipPlanex': {'equation': ('in', '16')},
    'glCompressedTexImage2D': {'data': ('in?', 'imageSize')},
    'glCompressedTexSubImage2D': {'data': ('in', 'imageSize')},
    'glFogfv': {'params': ('in', 'zglCount(ZGL_FOG, pname) * 4')},
    'glFogxv': {'param': ('in', 'zglCount(ZGL_FOG, pname) * 4')},
    'glGetBooleanv': {'data': ('out', 'zglCount(ZGL_GET, pname)')},
    'glGetFixedv': {'params': ('out', 'zglCount(ZGL_GET, pname) * 4')},
    'glGetFloatv': {'data': ('out', 'zglCount(ZGL_GET, pname) * 4')},
    'glGetIntegerv': {'data': ('out', 'zglCount(ZGL_GET, pname) * 4')},
    'glGetBufferParameteriv': {'params': ('out', '4')},
    'glGetClipPlanef': {'equation': ('out', '16')},
    'glGetClipPlanex': {'equation': ('out', '16')},
    'glGetFramebufferAttachmentParameteriv': {'params': ('out', '4')},
    'glGetLightfv': {'params': ('out', 'zglCount(ZGL_LIGHT, pname) * 4')},
    'glGetLightxv': {'params': ('out', 'zglCount(ZGL_LIGHT, pname) * 4')},
    'glGetMaterialfv': {'params': ('out', 'zglCount(ZGL_MATERIAL, pname) * 4')},
    'glGetMaterialxv': {'params': ('out', 'zglCount(ZGL_MATERIAL, pname) * 4')},
    'glGetProgramInfoLog': {'length': ('out', '4'), 'infoLog': ('out', 'zglClamp(bufSize)')},
    'glGetShaderInfoLog': {'length': ('out', '4'), 'infoLog': ('out', 'zglClamp(bufSize)')},
    'glGetShaderSource': {'length': ('out', '4'), 'source': ('out', 'zglClamp(bufSize)')},
    'glGetActiveAttrib': {'length': ('out', '4'), 'size': ('out', '4'), 'type': ('out', '4'),
                          'name': ('out', 'zglClamp(bufSize)')},
    'glGetActiveUniform': {'length': ('out', '4'), 'size': ('out', '4'), 'type': ('out', '4'),
                           'name': ('out', 'zglClamp(bufSize)')},
    'glGetProgramiv': {'params': ('out', '4')},
    'glGetShaderiv': {'params': ('out', '4')},
    'glGetRenderbufferParameteriv': {'params': ('out', '4')},
    'glGetShaderPrecisionFormat': {'range': ('out', '8'), 'precision': ('out', '4')},
    'glGetTexEnvfv': {'params': ('out', 'zglCount(ZGL_TEXENV, pname) * 4')},
    'glGetTexEnviv': {'params': ('out', 'zglCount(ZGL_TEXENV, pname) * 4')},
    'glGetTexEnvxv': {'params': ('out', 'zglCount(ZGL_TEXENV, pname) * 4')},
    'glGetTexParameterfv': {'params': ('out', '4')},
    'glGetTexParameteriv': {'params': ('out', '4')},
    'glGetTexParameterxv': {'params': ('out', '4')},
    'glGetVertexAttribfv': {'params': ('out', '(pname == 0x8626 ? 16 : 4)')},
    'glGetVertexAttribiv': {'params': ('out', '(pname == 0x8626 ? 16 : 4)')},
    'glLightModelfv': {'params': ('in', 'zglCount(ZGL_LIGHTMODEL, pname) * 4')},
    'glLightModelxv': {'param': ('in', 'zglCount(ZGL_LIGHTMODEL, pname) * 4')},
    'glLightfv': {'params': ('in', 'zglCount(ZGL_LIGHT, pname) * 4')},
    'glLightxv': {'params': ('in', 'zglCount(ZGL_LIGHT, pname) * 4')},
    'glLoadMatrixf': {'m': ('in', '64')},
    'glLoadMatrixx': {'m': ('in', '64')},
    'glMultMatrixf': {'m': ('in', '64')},
    'glMultMatrixx': {'m': ('in', '64')},
    'glMaterialfv': {'params': ('in', 'zglCount(ZGL_MATERIAL, pname) * 4')},
    'glMaterialxv': {'param': ('in', 'zglCount(ZGL_MATERIAL, pname) * 4')},
    'glPointParameterfv': {'params': ('in', 'zglCount(ZGL_POINTPARAM, pname) * 4')},
    'glPointParameterxv': {'params': ('in', 'zglCount(ZGL_POINTPARAM, pname) * 4')},
    'glReadPixels': {'pixels': ('out', 'zglImageBytes(width, height, format, type, st->packAlignment)')},
    'glTexEnvfv': {'params': ('in', 'zglCount(ZGL_TEXENV, pname) * 4')},
    'glTexEnviv': {'params': ('in', 'zglCount(ZGL_TEXENV, pname) * 4')},
    'glTexEnvxv': {'params': ('in', 'zglCount(ZGL_TEXENV, pname) * 4')},
    'glTexImage2D': {'pixels': ('in?', 'zglImageBytes(width, height, format, type, st->unpackAlignment)')},
    'glTexSubImage2D': {'pixels': ('in', 'zglImageBytes(width, height, format, type, st->unpackAlignment)')},
    'glTexParameterfv': {'params': ('in', '4')},
    'glTexParameteriv': {'params': ('in', '4')},
    'glTexParameterxv': {'params': ('in', '4')},
    'glUniform1fv': {'value': ('in', 'count * 4')},
    'glUniform2fv': {'value': ('in', 'count * 8')},
    'glUniform3fv': {'value': ('in', 'count * 12')},
    'glUniform4fv': {'value': ('in', 'count * 16')},
    'glUniform1iv': {'value': ('in', 'count * 4')},
    'glUniform2iv': {'value': ('in', 'count * 8')},
    'glUniform3iv': {'value': ('in', 'count * 12')},
    'glUniform4iv': {'value': ('in', 'count * 16')},
    'glUniformMatrix2fv': {'value': ('in', 'count * 16')},
    'glUniformMatrix3fv': {'value': ('in', 'count * 36')},
    'glUniformMatrix4fv': {'value': ('in', 'count * 64')},
    'glVertexAttrib1fv': {'v': ('in', '4')},
    'glVertexAttrib2fv': {'v': ('in', '8')},
    'glVertexAttrib3fv': {'v': ('in', '12')},
    'glVertexAttrib4fv': {'v': ('in', '16')},
}

NAMES = {
    'glBindTexture': {'texture': ('ZGL_NS_TEXTURE', 1)},
    'glBindBuffer': {'buffer': ('ZGL_NS_BUFFER', 1)},
    'glBindFramebuffer': {'framebuffer': ('ZGL_NS_FRAMEBUFFER', 1)},
    'glBindRenderbuffer': {'renderbuffer': ('ZGL_NS_RENDERBUFFER', 1)},
    'glIsTexture': {'texture': ('ZGL_NS_TEXTURE', 0)},
    'glIsBuffer': {'buffer': ('ZGL_NS_BUFFER', 0)},
    'glIsFramebuffer': {'framebuffer': ('ZGL_NS_FRAMEBUFFER', 0)},
    'glIsRenderbuffer': {'renderbuffer': ('ZGL_NS_RENDERBUFFER', 0)},
    'glIsProgram': {'program': ('ZGL_NS_PROGRAM', 0)},
    'glIsShader': {'shader': ('ZGL_NS_PROGRAM', 0)},
    'glFramebufferTexture2D': {'texture': ('ZGL_NS_TEXTURE', 0)},
    'glFramebufferRenderbuffer': {'renderbuffer': ('ZGL_NS_RENDERBUFFER', 0)},
}
# Every argument called program or shader names a program or shader object.
for _prog_fn in ('glAttachShader', 'glDetachShader', 'glBindAttribLocation', 'glCompileShader', 'glDeleteProgram',
                 'glDeleteShader', 'glGetActiveAttrib', 'glGetActiveUniform', 'glGetAttribLocation',
                 'glGetProgramInfoLog', 'glGetProgramiv', 'glGetShaderInfoLog', 'glGetShaderSource', 'glGetShaderiv',
                 'glGetUniformLocation', 'glLinkProgram', 'glUseProgram', 'glValidateProgram'):
    d = NAMES.setdefault(_prog_fn, {})
    d['program'] = ('ZGL_NS_PROGRAM', 0)
    d['shader'] = ('ZGL_NS_PROGRAM', 0)

# Written by hand on both sides (client-side state, arrays, names, strings).
MANUAL = {
    'glGenBuffers', 'glGenFramebuffers', 'glGenRenderbuffers', 'glGenTextures', 'glDeleteBuffers',
    'glDeleteFramebuffers', 'glDeleteRenderbuffers', 'glDeleteTextures', 'glCreateShader', 'glCreateProgram',
    'glDrawArrays', 'glDrawElements', 'glVertexAttribPointer', 'glVertexPointer', 'glColorPointer',
    'glNormalPointer', 'glTexCoordPointer', 'glPointSizePointerOES', 'glGetPointerv', 'glGetVertexAttribPointerv',
    'glGetString', 'glShaderSource', 'glShaderBinary', 'glGetError', 'glFinish', 'glFlush', 'glGetAttachedShaders',
    'glGetUniformfv', 'glGetUniformiv', 'glPixelStorei', 'glEnableVertexAttribArray', 'glDisableVertexAttribArray',
    'glEnableClientState', 'glDisableClientState', 'glClientActiveTexture', 'glBindBuffer', 'glDeleteProgram',
    'glDeleteShader',
}
# Generated, with a hook the renderer runs after the call (to mirror state).
RENDERER_HOOKS = {'glBufferData', 'glBufferSubData', 'glGetIntegerv', 'glGetVertexAttribiv',
                  'glGetFramebufferAttachmentParameteriv', 'glGetFloatv'}

# Image sizes the renderer checks against the GL's own limits before calling
# it: the host's GL is not robust against absurd sizes (one far beyond its
# maximum texture size overran a stack buffer inside the driver).
SIZE_CHECKS = {
    'glTexImage2D': ('width', 'height'),
    'glTexSubImage2D': ('width', 'height'),
    'glCompressedTexImage2D': ('width', 'height'),
    'glCompressedTexSubImage2D': ('width', 'height'),
    'glCopyTexImage2D': ('width', 'height'),
    'glCopyTexSubImage2D': ('width', 'height'),
    'glRenderbufferStorage': ('width', 'height'),
    'glReadPixels': ('width', 'height'),
}

CLIENT_HOOKS = {
    'glBufferData': 'zglShadowBufferData(w, a_target, 0, a_size, a_data, true);',
    'glBufferSubData': 'zglShadowBufferData(w, a_target, a_offset, a_size, a_data, false);',
}

ALWAYS_UNAVAILABLE = {'glCurrentPaletteMatrixOES', 'glMatrixIndexPointerOES', 'glWeightPointerOES'}

SCALARS = {
    'GLenum': 'u', 'GLuint': 'u', 'GLbitfield': 'u', 'GLint': 'i', 'GLsizei': 'i', 'GLfixed': 'i', 'GLclampx': 'i',
    'GLfloat': 'f', 'GLclampf': 'f', 'GLboolean': 'b', 'GLubyte': 'b', 'GLintptr': 'i', 'GLsizeiptr': 'i',
    'GLshort': 'i', 'GLbyte': 'i', 'EGLint': 'i',
}


def parse_headers(paths):
    protos = {}
    rx = re.compile(r'^GL_API(?:CALL)?\s+(.+?)\s*GL_APIENTRY\s+(gl\w+)\s*\((.*)\);')
    for path in paths:
        for line in open(path):
            m = rx.match(line.strip())
            if not m:
                continue
            ret, name, args = m.group(1).strip(), m.group(2), m.group(3).strip()
            params = []
            if args and args != 'void':
                for a in args.split(','):
                    a = a.strip()
                    pm = re.match(r'^(.*?)(\w+)$', a)
                    ptype, pname = pm.group(1).strip(), pm.group(2)
                    params.append((ptype, pname))
            protos.setdefault(name, (ret, params))
    return protos


def parse_exports(path):
    names = []
    for line in open(path):
        m = re.match(r'ZAV_EXPORT\((\d+),\s*(\w+),', line)
        if m:
            names.append((int(m.group(1)), m.group(2)))
    return names


def decl(ret, name, params, attr=''):
    ps = ', '.join(f'{t} {n}' if not t.endswith('*') else f'{t}{n}' for t, n in params) or 'void'
    r = ret if ret.endswith('*') else ret + ' '
    return f'{r}{attr}{name}({ps})'


def is_ptr(t):
    return '*' in t


def has_float(params):
    return any(SCALARS.get(t) == 'f' for t, _ in params)


def gen_ops(gl, egl_ops):
    out = ['// Generated by zavGLGen.py: opcodes of the GL command stream.', '#pragma once', 'enum ZglOp {']
    for idx, name in gl:
        out.append(f'    ZGL_OP_{name} = {idx},')
    for i, name in enumerate(egl_ops):
        out.append(f'    ZGL_OP_{name} = {400 + i},')
    out.append(f'    ZGL_OP_COUNT = {400 + len(egl_ops)}')
    out.append('};')
    out.append('static const char* const kZglOpNames[] = {')
    table = {idx: name for idx, name in gl}
    for i, name in enumerate(egl_ops):
        table[400 + i] = name
    for i in range(400 + len(egl_ops)):
        out.append(f'    "{table.get(i, "")}",')
    out.append('};')
    return '\n'.join(out) + '\n'


def gen_runtime(gl, egl, protos):
    out = ['// Generated by zavGLGen.py: the pointer table, the binding and one wrapper per GL name.',
           '// Until the table is bound each pointer holds a stub that opens the libraries',
           '// (zavGLEnsureLoaded binds the table) and then calls through the pointer.']
    for _, name in gl:
        if name in ALWAYS_UNAVAILABLE:
            continue
        ret, params = protos[name]
        out.append(f'static {decl(ret, "zavGLLazy_" + name, params)};')
        out.append(f'static {decl(ret, "(*g_" + name + ")", params)} = zavGLLazy_{name};')
    for name in egl:
        out.append(f'PFN{name.upper()}PROC g_{name};')
    out.append('')
    out.append('static void zavGLBindTable(void* (*find)(const char*)) {')
    for _, name in gl:
        if name in ALWAYS_UNAVAILABLE:
            continue
        out.append(f'    g_{name} = (decltype(g_{name}))find("{name}");')
    for name in egl:
        out.append(f'    g_{name} = (decltype(g_{name}))find("{name}");')
    out.append('}')
    out.append('')
    out.append('static void zavGLBindEglTable(void* (*find)(const char*)) {')
    for name in egl:
        out.append(f'    g_{name} = (decltype(g_{name}))find("{name}");')
    out.append('}')
    out.append('')
    out.append('static void zavGLBindLazyTable() {')
    for _, name in gl:
        if name in ALWAYS_UNAVAILABLE:
            continue
        out.append(f'    g_{name} = zavGLLazy_{name};')
    out.append('}')
    out.append('')
    out.append('extern "C" {')
    for _, name in gl:
        if name in ALWAYS_UNAVAILABLE:
            continue
        ret, params = protos[name]
        attr = 'ZAV_SOFTFP ' if has_float(params) else ''
        args = ', '.join(n for _, n in params)
        body = f'return g_{name}({args});' if ret != 'void' else f'g_{name}({args});'
        out.append(f'{decl(ret, name, params, attr)} {{ {body} }}')
    out.append('}')
    for _, name in gl:
        if name in ALWAYS_UNAVAILABLE:
            continue
        ret, params = protos[name]
        args = ', '.join(n for _, n in params)
        body = f'return g_{name}({args});' if ret != 'void' else f'g_{name}({args});'
        # Libraries that were never opened (the module ended first) leave the
        # stub in place: it answers 0.
        if ret != 'void':
            body = f'return g_{name} != zavGLLazy_{name} ? g_{name}({args}) : ({ret})0;'
        else:
            body = f'if (g_{name} != zavGLLazy_{name}) g_{name}({args});'
        out.append(f'static {decl(ret, "zavGLLazy_" + name, params)} {{ zavGLEnsureLoaded(); {body} }}')
    return '\n'.join(out) + '\n'


def wire_put(t, n):
    k = SCALARS[t]
    if k == 'f':
        return f'zglPutF(w, {n});'
    return f'zglPut(w, (uint32_t)({n}));'


def wire_get(t, n):
    k = SCALARS[t]
    if k == 'f':
        return f'{t} {n} = r.f32();'
    if k == 'u':
        return f'{t} {n} = ({t})r.u32();'
    if k == 'b':
        return f'{t} {n} = ({t})(r.u32() & 0xFF);'
    return f'{t} {n} = ({t})(int32_t)r.u32();'


def size_env(params):
    return ' '.join(f'int64_t {n} = (int64_t)a_{n}; (void){n};' for t, n in params if not is_ptr(t) and SCALARS[t] != 'f')


def gen_client(gl, protos):
    out = ['// Generated by zavGLGen.py: the client encoders.',
           'extern "C" void zglShadowBufferData(ZglEncoder* w, GLenum target, GLintptr offset, GLsizeiptr size, const void* data, bool whole);',
           'extern "C" {']
    for _, name in gl:
        if name in MANUAL or name in ALWAYS_UNAVAILABLE:
            continue
        ret, params = protos[name]
        ptrs = POINTERS.get(name, {})
        for t, n in params:
            if is_ptr(t) and n not in ptrs:
                raise SystemExit(f'zavGLGen: {name}: pointer argument {n} is not described')
        scal = [(t, n) for t, n in params if not is_ptr(t)]
        ins = [(t, n, ptrs[n]) for t, n in params if is_ptr(t) and ptrs[n][0] in ('in', 'in?', 'str')]
        outs = [(t, n, ptrs[n]) for t, n in params if is_ptr(t) and ptrs[n][0] == 'out']
        roundtrip = ret != 'void' or outs
        aparams = [(t, 'a_' + n) for t, n in params]
        body = ['    ZglEncoder* w = zglLock();', '    if (!w) {', '        zglUnlock(w);',
                f'        return{" (" + ret + ")0" if ret != "void" else ""};', '    }',
                '    const ZglPixelStore* st = zglPixelStore(w); (void)st;']
        env = size_env(params)
        blobs = []
        for t, n, use in ins:
            if use[0] == 'str':
                body.append(f'    int64_t n_{n} = a_{n} ? (int64_t)zglStrlen(a_{n}) + 1 : 0;')
            else:
                body.append(f'    int64_t n_{n}; {{ {env} n_{n} = {use[1]}; }}')
                body.append(f'    if (n_{n} < 0) n_{n} = 0;')
            blobs.append(f'n_{n}')
        outsizes = []
        for t, n, use in outs:
            body.append(f'    int64_t o_{n}; {{ {env} o_{n} = {use[1]}; }}')
            body.append(f'    if (o_{n} < 0) o_{n} = 0;')
            outsizes.append(f'o_{n}')
        bl = ', '.join(blobs) if blobs else ''
        body.append(f'    const int64_t blobs[] = {{ {bl}{", " if blobs else ""}-1 }};')
        body.append(f'    if (!zglBegin(w, ZGL_OP_{name}, {len(scal)}, blobs)) {{ zglUnlock(w); return{" (" + ret + ")0" if ret != "void" else ""}; }}')
        for t, n in scal:
            body.append('    ' + wire_put(t, 'a_' + n))
        for t, n, use in ins:
            nullok = 'true' if use[0] in ('in?',) else 'false'
            body.append(f'    zglPutBlob(w, a_{n}, n_{n}, {nullok});')
        for t, n, use in outs:
            body.append(f'    zglPut(w, (uint32_t)o_{n});')
        body.append('    zglEnd(w);')
        if name in CLIENT_HOOKS:
            body.append('    ' + CLIENT_HOOKS[name])
        if roundtrip:
            body.append('    ZglReply rep;')
            body.append('    if (!zglRoundTrip(w, &rep)) {')
            body.append('        zglUnlock(w);')
            body.append(f'        return{" (" + ret + ")0" if ret != "void" else ""};')
            body.append('    }')
            for t, n, use in outs:
                body.append(f'    zglReplyCopy(&rep, a_{n}, o_{n});')
            if ret != 'void':
                body.append(f'    {ret} result = ({ret})rep.value;')
                body.append('    zglUnlock(w);')
                body.append('    return result;')
            else:
                body.append('    zglUnlock(w);')
        else:
            body.append('    zglUnlock(w);')
        out.append(f'ZGL_EXPORT {decl(ret, name, aparams)} {{')
        out.extend(body)
        out.append('}')
    out.append('}')
    out.append('extern "C" void zglShadowBufferData(ZglEncoder* w, GLenum target, GLintptr offset, GLsizeiptr size, const void* data, bool whole);')
    return '\n'.join(out) + '\n'


def gen_procs(gl, egl):
    out = ['// Generated by zavGLGen.py: the names eglGetProcAddress knows.',
           'static const struct { const char* name; void (*fn)(void); } kZglProcs[] = {']
    names = sorted([n for _, n in gl if n not in ALWAYS_UNAVAILABLE] + list(egl))
    for n in names:
        out.append(f'    {{"{n}", (void (*)(void))&{n}}},')
    out.append('};')
    return '\n'.join(out) + '\n'


def gen_renderer(gl, protos):
    out = ['// Generated by zavGLGen.py: host function table and decoders.', 'struct ZglHostGL {']
    for _, name in gl:
        if name in ALWAYS_UNAVAILABLE:
            continue
        ret, params = protos[name]
        out.append(f'    {decl(ret, "(*" + name + ")", params)};')
    out.append('};')
    out.append('static void zglLoadHost(ZglHostGL* gl, void* (*find)(const char*)) {')
    for _, name in gl:
        if name in ALWAYS_UNAVAILABLE:
            continue
        out.append(f'    gl->{name} = (decltype(gl->{name}))find("{name}");')
    out.append('}')
    header = '\n'.join(out) + '\n'
    out = ['// Generated by zavGLGen.py: the decoders.']
    for _, name in gl:
        if name in MANUAL or name in ALWAYS_UNAVAILABLE:
            continue
        ret, params = protos[name]
        ptrs = POINTERS.get(name, {})
        names = NAMES.get(name, {})
        scal = [(t, n) for t, n in params if not is_ptr(t)]
        ins = [(t, n, ptrs[n]) for t, n in params if is_ptr(t) and ptrs[n][0] in ('in', 'in?', 'str')]
        outs = [(t, n, ptrs[n]) for t, n in params if is_ptr(t) and ptrs[n][0] == 'out']
        out.append(f'static void zglDecode_{name}(ZglRenderer* R, ZglReader& r) {{')
        out.append('    const ZglPixelStore* st = zglPixelStore(R); (void)st;')
        for t, n in scal:
            out.append('    ' + wire_get(t, 'a_' + n).replace(f'{t} a_{n} =', f'{t} a_{n} ='))
        for t, n, use in ins:
            out.append(f'    ZglBlob b_{n} = r.blob();')
        for t, n, use in outs:
            out.append(f'    uint32_t o_{n} = r.u32();')
        out.append('    if (!r.ok()) return;')
        if name in SIZE_CHECKS:
            w, h = SIZE_CHECKS[name]
            out.append(f'    if (!zglSizeFits(R, a_{w}, a_{h})) {{ zglSetError(R, 0x0501); return; }}')
        env = size_env(params)
        for t, n, use in ins:
            if use[0] == 'str':
                out.append(f'    if (b_{n}.null || !zglIsText(b_{n})) {{ zglMalformed(R, "{name}: text"); return; }}')
            else:
                out.append(f'    int64_t n_{n}; {{ {env} n_{n} = {use[1]}; }}')
                nullok = use[0] == 'in?'
                out.append(f'    if (b_{n}.null) {{')
                if nullok:
                    out.append('        ;')
                else:
                    out.append(f'        zglSetError(R, 0x0501); return;')
                out.append(f'    }} else if (n_{n} < 0) {{ zglSetError(R, 0x0500); return; }} else if ((int64_t)b_{n}.size < n_{n}) {{ zglMalformed(R, "{name}: short data"); return; }}')
        for t, n, use in outs:
            out.append(f'    int64_t e_{n}; {{ {env} e_{n} = {use[1]}; }}')
            out.append(f'    if (e_{n} < 0) {{ zglSetError(R, 0x0500); return; }}')
            out.append(f'    if ((int64_t)o_{n} != e_{n}) {{ zglMalformed(R, "{name}: reply size"); return; }}')
            out.append(f'    void* p_{n} = zglReplyArea(R, o_{n});')
            out.append(f'    if (!p_{n}) {{ zglSetError(R, 0x0505); return; }}')
        for t, n in scal:
            if n in names:
                ns, bind = names[n]
                out.append(f'    a_{n} = zglMapName(R, {ns}, a_{n}, {bind});')
        args = []
        for t, n in params:
            if not is_ptr(t):
                args.append('a_' + n)
            elif n in ptrs and ptrs[n][0] == 'out':
                args.append(f'({t})p_{n}')
            else:
                args.append(f'b_{n}.null ? nullptr : ({t})zglBlobData(R, b_{n})')
        out.append(f'    if (!R->gl.{name}) {{ zglSetError(R, 0x0502); return; }}')
        call = f'R->gl.{name}({", ".join(args)})'
        if ret != 'void':
            out.append(f'    zglReplyValue(R, (uint32_t)({call}));')
        else:
            out.append(f'    {call};')
            if outs:
                out.append('    zglReplyValue(R, 0);')
        if name in RENDERER_HOOKS:
            out.append(f'    zglHook_{name}(R, {", ".join(a for a in args)});')
        out.append('}')
    out.append('static void zglDecodeGenerated(ZglRenderer* R, uint32_t op, ZglReader& r) {')
    out.append('    switch (op) {')
    for _, name in gl:
        if name in ALWAYS_UNAVAILABLE:
            continue
        if name in MANUAL:
            out.append(f'    case ZGL_OP_{name}: zglManual_{name}(R, r); break;')
        else:
            out.append(f'    case ZGL_OP_{name}: zglDecode_{name}(R, r); break;')
    out.append('    default: zglMalformed(R, "unknown command"); break;')
    out.append('    }')
    out.append('}')
    return header, '\n'.join(out) + '\n'


EGL_OPS = ['eglInitialize', 'eglTerminate', 'eglChooseConfig', 'eglGetConfigs', 'eglGetConfigAttrib',
           'eglCreateContext', 'eglDestroyContext', 'eglCreateWindowSurface', 'eglCreatePbufferSurface',
           'eglDestroySurface', 'eglMakeCurrent', 'eglQueryContext', 'eglQuerySurface', 'eglQueryString',
           'eglSwapBuffers', 'eglSurfaceAttrib', 'eglBindTexImage', 'eglReleaseTexImage', 'eglWaitClient',
           'eglBindAPI', 'eglSwapInterval', 'zglUseContext', 'zglClientArray', 'zglFinish', 'zglResizeSurface']


def main():
    args = dict(a.split('=', 1) for a in sys.argv[1:])
    exports = parse_exports(args['exports'])
    protos = parse_headers([args['gles2'], args['gles1']])
    gl = [(i, n) for i, n in exports if n.startswith('gl')]
    egl = [n for _, n in exports if n.startswith('egl')]
    for _, n in gl:
        if n not in protos and n not in ALWAYS_UNAVAILABLE:
            raise SystemExit(f'zavGLGen: no prototype for {n}')
    if 'ops' in args:
        open(args['ops'], 'w').write(gen_ops(gl, EGL_OPS))
    if 'runtime' in args:
        open(args['runtime'], 'w').write(gen_runtime(gl, egl, protos))
    if 'client' in args:
        open(args['client'], 'w').write(gen_client(gl, protos))
    if 'procs' in args:
        open(args['procs'], 'w').write(gen_procs(gl, egl))
    if 'renderer' in args:
        header, body = gen_renderer(gl, protos)
        open(args['renderer_h'], 'w').write(header)
        open(args['renderer'], 'w').write(body)


if __name__ == '__main__':
    main()
