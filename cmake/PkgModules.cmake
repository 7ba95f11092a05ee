# orbilume_pkg_check_modules(<prefix> [REQUIRED] [QUIET] [IMPORTED_TARGET [GLOBAL]] <module>...): the
# same as pkg_check_modules, but pkg-config is asked once per set of modules. A later call for the
# same modules under another prefix copies the first prefix's answers into its cache variables, so
# pkg_check_modules only finds the libraries and makes its target. Each check runs pkg-config some
# twenty times (0.4 s of a fresh configure); the x11 set alone is checked by a dozen test folders.
include_guard(GLOBAL)

# The cache variables a check sets for a prefix, and for each module when there are several.
set(_ORBILUME_PKG_SET_VARS FOUND LIBRARIES LIBRARY_DIRS LDFLAGS LDFLAGS_OTHER INCLUDE_DIRS CFLAGS
    CFLAGS_OTHER STATIC_LIBRARIES STATIC_LIBRARY_DIRS STATIC_LDFLAGS STATIC_LDFLAGS_OTHER
    STATIC_INCLUDE_DIRS STATIC_CFLAGS STATIC_CFLAGS_OTHER)
set(_ORBILUME_PKG_MODULE_VARS VERSION PREFIX INCLUDEDIR LIBDIR MODULE_NAME)

macro(orbilume_pkg_check_modules _orb_pkg_prefix)
  set(_orb_pkg_modules ${ARGN})
  list(REMOVE_ITEM _orb_pkg_modules REQUIRED QUIET IMPORTED_TARGET GLOBAL NO_CMAKE_PATH
       NO_CMAKE_ENVIRONMENT_PATH)
  string(REPLACE ";" " " _orb_pkg_key "${_orb_pkg_modules}")
  get_property(_orb_pkg_first GLOBAL PROPERTY "ORBILUME_PKG_FIRST ${_orb_pkg_key}")
  # Version conditions name the module with an operator: those are asked for as they stand.
  if(_orb_pkg_first AND NOT _orb_pkg_key MATCHES "[<>=]" AND NOT DEFINED __pkg_config_checked_${_orb_pkg_prefix})
    foreach(_orb_pkg_var ${_ORBILUME_PKG_SET_VARS} ${_ORBILUME_PKG_MODULE_VARS})
      if(DEFINED ${_orb_pkg_first}_${_orb_pkg_var})
        set(${_orb_pkg_prefix}_${_orb_pkg_var} "${${_orb_pkg_first}_${_orb_pkg_var}}" CACHE INTERNAL "")
      endif()
    endforeach()
    list(LENGTH _orb_pkg_modules _orb_pkg_count)
    if(_orb_pkg_count GREATER 1)
      foreach(_orb_pkg_module ${_orb_pkg_modules})
        foreach(_orb_pkg_var ${_ORBILUME_PKG_MODULE_VARS})
          if(DEFINED ${_orb_pkg_first}_${_orb_pkg_module}_${_orb_pkg_var})
            set(${_orb_pkg_prefix}_${_orb_pkg_module}_${_orb_pkg_var}
                "${${_orb_pkg_first}_${_orb_pkg_module}_${_orb_pkg_var}}" CACHE INTERNAL "")
          endif()
        endforeach()
      endforeach()
    endif()
    # As pkg_check_modules leaves a check it made, so that it takes the answers as its own.
    set(__pkg_config_checked_${_orb_pkg_prefix} ${PKG_CONFIG_VERSION} CACHE INTERNAL "")
    set(__pkg_config_arguments_${_orb_pkg_prefix} "${ARGN}" CACHE INTERNAL "")
  endif()
  pkg_check_modules(${_orb_pkg_prefix} ${ARGN})
  if(NOT _orb_pkg_first AND ${_orb_pkg_prefix}_FOUND)
    set_property(GLOBAL PROPERTY "ORBILUME_PKG_FIRST ${_orb_pkg_key}" ${_orb_pkg_prefix})
  endif()
endmacro()
