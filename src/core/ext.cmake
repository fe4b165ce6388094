# The extension registry, the extension kit and the built-in extensions.
zav_module(ext SOURCES
  zavExt.cpp
  zavEdk.cpp
  zavExtLibrary.cpp
  zavExtVFS.cpp
  zavExtDebugHeap.cpp
  zavExtOSExec.cpp
  zavExtThread_register.cpp
  zavExtTest.cpp
  zavExtSoundRecord_register.cpp
  ../platform/qnx/zavExt_dl.cpp
  ../platform/qnx/zavOSExec_pps.cpp
  LIBS ${CMAKE_DL_LIBS}
)
