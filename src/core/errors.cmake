# Error reporting and the module record registry.
zav_module(core_error SOURCES
  zavGlobalsStatic.cpp
  zavError.cpp
  zavErrorModules.cpp
)
