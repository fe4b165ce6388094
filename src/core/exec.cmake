# Execution environment: the global lock, stack switching and call thunks,
# the runtime-call boundary hooks and fibres. The thunks, the fibre switch and
# the fast lock's exchange are ARM processor code; other hosts get a fibre
# switch of their own and stand-ins for the thunks.
set(ZAV_CORE_HOST_SOURCES)
if(NOT ZAV_ARM AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  set(ZAV_CORE_HOST_SOURCES host/zavFibre_x86_64.S)
endif()
zav_module(core
  SOURCES
    zavGlobalLock.cpp
    zavStackSwitch.cpp
    zavStackSwitchGetThunkAddress.cpp
    zavEntry.cpp
    zavFibre.cpp
    host/zavStackSwitch_host.cpp
    ${ZAV_CORE_HOST_SOURCES}
  ARM_SOURCES
    arm/zavGlobalLock_arm.S
    arm/zavStackSwitch_arm.S
    arm/zavFibre_arm.S
)
