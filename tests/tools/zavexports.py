"""The runtime's export table as applications see it: names in table order
(sorted by name in byte order: EGL, then OpenGL ES, then the runtime's own
calls) and the attribute byte of each."""

EGL = """
    eglBindAPI eglBindTexImage eglChooseConfig eglCopyBuffers eglCreateContext
    eglCreatePbufferFromClientBuffer eglCreatePbufferSurface eglCreatePixmapSurface eglCreateWindowSurface
    eglDestroyContext eglDestroySurface eglGetConfigAttrib eglGetConfigs eglGetCurrentContext
    eglGetCurrentDisplay eglGetCurrentSurface eglGetDisplay eglGetError eglGetProcAddress eglInitialize
    eglMakeCurrent eglQueryAPI eglQueryContext eglQueryString eglQuerySurface eglReleaseTexImage
    eglReleaseThread eglSurfaceAttrib eglSwapBuffers eglSwapInterval eglTerminate eglWaitClient eglWaitGL
    eglWaitNative
""".split()

GL = """
    glActiveTexture glAlphaFunc glAlphaFuncx glAttachShader glBindAttribLocation glBindBuffer
    glBindFramebuffer glBindRenderbuffer glBindTexture glBlendColor glBlendEquation glBlendEquationSeparate
    glBlendFunc glBlendFuncSeparate glBufferData glBufferSubData glCheckFramebufferStatus glClear glClearColor
    glClearColorx glClearDepthf glClearDepthx glClearStencil glClientActiveTexture glClipPlanef glClipPlanex
    glColor4f glColor4ub glColor4x glColorMask glColorPointer glCompileShader glCompressedTexImage2D
    glCompressedTexSubImage2D glCopyTexImage2D glCopyTexSubImage2D glCreateProgram glCreateShader glCullFace
    glCurrentPaletteMatrixOES glDeleteBuffers glDeleteFramebuffers glDeleteProgram glDeleteRenderbuffers
    glDeleteShader glDeleteTextures glDepthFunc glDepthMask glDepthRangef glDepthRangex glDetachShader
    glDisable glDisableClientState glDisableVertexAttribArray glDrawArrays glDrawElements glEnable
    glEnableClientState glEnableVertexAttribArray glFinish glFlush glFogf glFogfv glFogx glFogxv
    glFramebufferRenderbuffer glFramebufferTexture2D glFrontFace glFrustumf glFrustumx glGenBuffers
    glGenFramebuffers glGenRenderbuffers glGenTextures glGenerateMipmap glGetActiveAttrib glGetActiveUniform
    glGetAttachedShaders glGetAttribLocation glGetBooleanv glGetBufferParameteriv glGetClipPlanef
    glGetClipPlanex glGetError glGetFixedv glGetFloatv glGetFramebufferAttachmentParameteriv glGetIntegerv
    glGetLightfv glGetLightxv glGetMaterialfv glGetMaterialxv glGetPointerv glGetProgramInfoLog glGetProgramiv
    glGetRenderbufferParameteriv glGetShaderInfoLog glGetShaderPrecisionFormat glGetShaderSource glGetShaderiv
    glGetString glGetTexEnvfv glGetTexEnviv glGetTexEnvxv glGetTexParameterfv glGetTexParameteriv
    glGetTexParameterxv glGetUniformLocation glGetUniformfv glGetUniformiv glGetVertexAttribPointerv
    glGetVertexAttribfv glGetVertexAttribiv glHint glIsBuffer glIsEnabled glIsFramebuffer glIsProgram
    glIsRenderbuffer glIsShader glIsTexture glLightModelf glLightModelfv glLightModelx glLightModelxv glLightf
    glLightfv glLightx glLightxv glLineWidth glLineWidthx glLinkProgram glLoadIdentity glLoadMatrixf
    glLoadMatrixx glLogicOp glMaterialf glMaterialfv glMaterialx glMaterialxv glMatrixIndexPointerOES
    glMatrixMode glMultMatrixf glMultMatrixx glMultiTexCoord4f glMultiTexCoord4x glNormal3f glNormal3x
    glNormalPointer glOrthof glOrthox glPixelStorei glPointParameterf glPointParameterfv glPointParameterx
    glPointParameterxv glPointSize glPointSizePointerOES glPointSizex glPolygonOffset glPolygonOffsetx
    glPopMatrix glPushMatrix glReadPixels glReleaseShaderCompiler glRenderbufferStorage glRotatef glRotatex
    glSampleCoverage glSampleCoveragex glScalef glScalex glScissor glShadeModel glShaderBinary glShaderSource
    glStencilFunc glStencilFuncSeparate glStencilMask glStencilMaskSeparate glStencilOp glStencilOpSeparate
    glTexCoordPointer glTexEnvf glTexEnvfv glTexEnvi glTexEnviv glTexEnvx glTexEnvxv glTexImage2D
    glTexParameterf glTexParameterfv glTexParameteri glTexParameteriv glTexParameterx glTexParameterxv
    glTexSubImage2D glTranslatef glTranslatex glUniform1f glUniform1fv glUniform1i glUniform1iv glUniform2f
    glUniform2fv glUniform2i glUniform2iv glUniform3f glUniform3fv glUniform3i glUniform3iv glUniform4f
    glUniform4fv glUniform4i glUniform4iv glUniformMatrix2fv glUniformMatrix3fv glUniformMatrix4fv
    glUseProgram glValidateProgram glVertexAttrib1f glVertexAttrib1fv glVertexAttrib2f glVertexAttrib2fv
    glVertexAttrib3f glVertexAttrib3fv glVertexAttrib4f glVertexAttrib4fv glVertexAttribPointer
    glVertexPointer glViewport glWeightPointerOES
""".split()

RUNTIME = """
    zavAccelerometerGetError zavAccelerometerGetErrorString zavAccelerometerGetInt zavAccelerometerGetX
    zavAccelerometerGetY zavAccelerometerGetZ zavAccelerometerStart zavAccelerometerStop zavAudioGetError
    zavAudioGetErrorString zavAudioGetInt zavAudioIsCodecSupported zavAudioIsPlaying zavAudioPause
    zavAudioPlay zavAudioPlayFromBuffer zavAudioRegister zavAudioResume zavAudioSetInt zavAudioStop
    zavAudioUnRegister zavCompressionDecomp zavCompressionDecompFinal zavCompressionDecompInit
    zavCompressionDecompRead zavCompressionGetError zavCompressionGetErrorString zavConfigGetError
    zavConfigGetErrorString zavConfigGetInt zavConfigGetIntHash zavConfigGetString zavConfigGetStringHash
    zavCryptoGetError zavCryptoGetErrorString zavCryptoRand zavCryptoSha1 zavCryptoSha1Final zavCryptoSha1Init
    zavCryptoSha1Update zavCryptoVerifyRsa zavDebugAssertShow zavDebugErrorShow zavDebugGetError
    zavDebugGetErrorString zavDebugGetInt zavDebugIsDebuggerPresent zavDebugOutputString zavDebugPrint
    zavDebugRegister zavDebugSetInt zavDebugTraceChannelSwitch zavDebugTraceClearFile zavDebugTraceFlush
    zavDebugTraceLine zavDebugUnRegister zavDeviceBacklightOn zavDeviceCheckPauseRequest
    zavDeviceCheckQuitRequest zavDeviceExecPushNext zavDeviceExit zavDeviceGetError zavDeviceGetErrorString
    zavDeviceGetInt zavDeviceGetString zavDeviceNetworkCheckStart zavDeviceNetworkCheckStop zavDeviceRegister
    zavDeviceRequestQuit zavDeviceSetInt zavDeviceUnRegister zavDeviceUnYield zavDeviceYield
    zavDeviceYieldUntilEvent zavExtGet zavExtGetError zavExtGetErrorString zavExtGetHash zavFileAddUserFileSys
    zavFileCheckExists zavFileClose zavFileDelete zavFileDeleteDirectory zavFileEOF zavFileFlush
    zavFileGetChar zavFileGetError zavFileGetErrorString zavFileGetFileInt zavFileGetFileString zavFileGetFree
    zavFileGetInt zavFileGetLastWriteTime zavFileGetSize zavFileListClose zavFileListDirectory zavFileListNext
    zavFileMakeDirectory zavFileOpen zavFileOpenFromMemory zavFilePutChar zavFileRead zavFileReadString
    zavFileRemoveUserFileSys zavFileRename zavFileSeek zavFileSetInt zavFileTell zavFileTruncate zavFileWrite
    zavFree zavFreeBase zavGLGetError zavGLGetErrorString zavGLGetInt zavGLGetNativeWindow zavGLRegister
    zavGLUnRegister zavGLUnavailable zavInetAton zavInetHtonl zavInetHtons zavInetLookup zavInetLookupCancel
    zavInetNtoa zavInetNtohl zavInetNtohs zavInetToString zavKeyboardAnyKey zavKeyboardClearState
    zavKeyboardGetChar zavKeyboardGetDisplayName zavKeyboardGetError zavKeyboardGetErrorString
    zavKeyboardGetInt zavKeyboardGetState zavKeyboardRegister zavKeyboardSetInt zavKeyboardUnRegister
    zavKeyboardUpdate zavMalloc zavMallocBase zavMemoryGetError zavMemoryGetErrorString zavMemoryGetInt
    zavMemoryGetUserMemMgr zavMemoryHeapAddress zavMemoryHeapCreate zavMemoryHeapDestroy zavMemorySetInt
    zavMemorySetUserMemMgr zavPointerGetError zavPointerGetErrorString zavPointerGetInt zavPointerGetState
    zavPointerGetTouchState zavPointerGetTouchX zavPointerGetTouchY zavPointerGetX zavPointerGetY
    zavPointerRegister zavPointerSetInt zavPointerUnRegister zavPointerUpdate zavRealloc zavReallocBase
    zavSecureStorageGet zavSecureStorageGetError zavSecureStorageGetErrorString zavSecureStoragePut
    zavSocketAccept zavSocketBind zavSocketClose zavSocketConnect zavSocketCreate zavSocketGetError
    zavSocketGetErrorString zavSocketGetInt zavSocketGetLocalName zavSocketGetPeerName zavSocketGetString
    zavSocketListen zavSocketReadable zavSocketRecv zavSocketRecvFrom zavSocketSend zavSocketSendTo
    zavSocketWritable zavSoundChannelGetInt zavSoundChannelPause zavSoundChannelPlay zavSoundChannelRegister
    zavSoundChannelResume zavSoundChannelSetInt zavSoundChannelStop zavSoundChannelUnRegister zavSoundGetError
    zavSoundGetErrorString zavSoundGetFreeChannel zavSoundGetInt zavSoundPauseAllChannels
    zavSoundResumeAllChannels zavSoundSetInt zavSoundStopAllChannels zavSurfaceConvertRGB zavSurfaceGetError
    zavSurfaceGetErrorString zavSurfaceGetInt zavSurfaceInvalidate zavSurfacePtr zavSurfaceRegister
    zavSurfaceSetDisplayID zavSurfaceSetInt zavSurfaceSetup zavSurfaceShow zavSurfaceUnRegister
    zavTimerCancelTimer zavTimerGetError zavTimerGetErrorString zavTimerGetInt zavTimerGetLocaltimeOffset
    zavTimerGetMs zavTimerGetUST zavTimerGetUTC zavTimerSetTimer zavVibraGetError zavVibraGetErrorString
    zavVibraGetInt zavVibraSetInt zavVibraStop zavVibraVibrate zavVideoGetError zavVideoGetErrorString
    zavVideoGetInt zavVideoIsCodecSupported zavVideoIsPlaying zavVideoPause zavVideoPlay
    zavVideoPlayFromBuffer zavVideoRegister zavVideoResume zavVideoSetInt zavVideoStop zavVideoUnRegister
""".split()

EGL_EXCEPTIONS = {
    0x64: """
    eglChooseConfig eglCreatePbufferFromClientBuffer
    """.split(),
    0x24: """
    eglSwapBuffers
    """.split(),
}

GL_EXCEPTIONS = {
    0x74: """
    glCheckFramebufferStatus glCreateProgram glCreateShader glGetAttribLocation glGetError glGetString
    glGetUniformLocation
    """.split(),
    0x71: """
    glIsBuffer glIsEnabled glIsFramebuffer glIsProgram glIsRenderbuffer glIsShader glIsTexture
    """.split(),
    0x60: """
    glCompressedTexImage2D glCompressedTexSubImage2D glCopyTexImage2D glCopyTexSubImage2D
    glFramebufferTexture2D glFrustumf glFrustumx glGetActiveAttrib glGetActiveUniform glMultiTexCoord4f
    glMultiTexCoord4x glOrthof glOrthox glReadPixels glShaderBinary glTexImage2D glTexSubImage2D glUniform4f
    glUniform4i glVertexAttrib4f glVertexAttribPointer
    """.split(),
}

RUNTIME_EXCEPTIONS = {
    0x00: """
    zavAccelerometerStop zavAudioStop zavDebugTraceClearFile zavDebugTraceFlush zavDeviceExit
    zavDeviceRequestQuit zavDeviceUnYield zavDeviceYieldUntilEvent zavFree zavInetLookupCancel
    zavSoundPauseAllChannels zavSoundResumeAllChannels zavSoundStopAllChannels zavVibraStop zavVideoStop
    """.split(),
    0x01: """
    zavAudioIsCodecSupported zavDeviceNetworkCheckStart zavDeviceNetworkCheckStop zavFileCheckExists
    zavFileEOF zavKeyboardAnyKey zavVideoIsCodecSupported
    """.split(),
    0x02: """
    zavKeyboardGetChar
    """.split(),
    0x08: """
    zavDeviceYield zavFileGetFileInt zavFileGetFree zavFileGetLastWriteTime
    """.split(),
    0x10: """
    zavDebugOutputString zavDebugPrint zavDebugTraceLine zavDeviceBacklightOn zavFreeBase
    zavKeyboardClearState zavSurfaceInvalidate
    """.split(),
    0x11: """
    zavAudioIsPlaying zavDebugIsDebuggerPresent zavDebugTraceChannelSwitch zavDeviceCheckPauseRequest
    zavDeviceCheckQuitRequest zavVideoIsPlaying
    """.split(),
    0x12: """
    zavInetHtons zavInetNtohs
    """.split(),
    0x14: """
    zavCryptoSha1Update zavDebugGetInt zavDebugSetInt zavDeviceGetInt zavDeviceGetString zavDeviceSetInt
    zavFileGetInt zavInetAton zavInetHtonl zavInetNtoa zavInetNtohl zavInetToString zavKeyboardGetDisplayName
    zavKeyboardGetInt zavKeyboardGetState zavMallocBase zavMemoryGetInt zavMemorySetInt zavPointerGetState
    zavPointerGetX zavPointerGetY zavReallocBase zavSoundChannelPause zavSoundChannelRegister
    zavSoundChannelResume zavSoundChannelSetInt zavSoundChannelStop zavSoundChannelUnRegister
    zavSoundGetFreeChannel zavSoundSetInt zavSurfaceConvertRGB zavSurfaceGetInt zavSurfacePtr zavVibraGetInt
    zavVibraSetInt zavVibraVibrate zavVideoGetInt
    """.split(),
    0x18: """
    zavTimerGetLocaltimeOffset zavTimerGetUTC
    """.split(),
    0x54: """
    zavTimerGetInt
    """.split(),
    0x58: """
    zavTimerGetMs zavTimerGetUST
    """.split(),
}


def table():
    """[(name, attribute)] in export order."""
    rows = []
    for names, default, exceptions in ((EGL, 0x74, EGL_EXCEPTIONS), (GL, 0x70, GL_EXCEPTIONS),
                                       (RUNTIME, 0x04, RUNTIME_EXCEPTIONS)):
        special = {n: a for a, ns in exceptions.items() for n in ns}
        rows += [(n, special.get(n, default)) for n in names]
    return rows
